"""The part clock of a paper answered part by part, as the examinee sees it (tests/outside/xexaminee.py)."""

PART_CLOCK = "本部分剩余时间:"


def part_clock(s):
    """The part clock's seconds, from the label beside its caption; None while it does not show."""
    cs = s.controls("考生端")
    cap = next((c for c in cs if c[1] == PART_CLOCK and c[4] > 0), None)
    if cap is None:
        return None
    for c in cs:
        if c[0] == "label" and c[4] > 0 and abs(c[3] - cap[3]) < 12 and c[2] > cap[2] and len(c[1]) == 8 \
                and c[1][2] == ":" and c[1][5] == ":":
            h, m, sec = (int(x) for x in c[1].split(":"))
            return h * 3600 + m * 60 + sec
    return None


def part_warning(s, title, timeout=20):
    """Waits for the part's five-minute warning and for it to close by itself."""
    text = "“" + title + "”的剩余作答时间已不足5分钟。"
    s.control(text, timeout=timeout)
    s.step("part warning " + title)
    print("part warning:", title, flush=True)
    s.wait_for("the part warning to close", lambda: not any(c[1] == text for c in s.controls()), 20)
