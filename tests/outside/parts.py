"""The part clock of a paper answered part by part, as the examinee sees it (tests/outside/xexaminee.py)."""
import time

from practice_path import part_tiles
from xexaminee import WalkFailure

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


def warning_text(title):
    return "“" + title + "”的剩余作答时间已不足5分钟。"


def part_warning(s, title, part_seconds=60, timeout=20, after=None):
    """The part's five-minute warning as the watcher recorded it when it showed (it closes itself
    after 6 s, so it is not looked for later): shown while the part clock ran within the part's
    time, after the event `after` when given. The walk waits until it has closed. The event."""
    text = warning_text(title)
    since = after["t"] if after else -1
    e = s.wait_watched(f"the part warning of '{title}'",
                       lambda e: e["event"] == "message" and text in e["texts"] and e["t"] > since, timeout)
    left = e["clocks"].get(PART_CLOCK)
    print(f"part warning: {title} at {e['t']:.1f} s, part clock {left} s", flush=True)
    if left is None or not 0 < left <= min(part_seconds, 300):
        s.shot("part_warning_time")
        raise WalkFailure(f"the warning of '{title}' showed at the part clock {left} s, not within the part's "
                          f"{part_seconds} s; clocks: {e['clocks']}")
    s.wait_for("the part warning to close", lambda: not any(text in c[1] for c in s.controls()), 30)
    return e


def first_part_entered(s):
    """The first part of the one-minute parts paper entered: its clock shows (shot) within the
    minute, then its warning; the warning's event."""
    left = s.wait_for("the part clock", lambda: part_clock(s), 30)
    s.step("part clock")
    s.shot("part_clock")
    print("part clock:", left, flush=True)
    if left > 60:
        raise WalkFailure(f"the part clock shows {left} s of a one-minute part")
    return part_warning(s, "第一部分 单项选择题")


def check_locked(s, title):
    """The part is locked, as the screen shows it: a click on its first tile on the board is
    refused with the client's message (recorded by the watcher; it closes itself after 6 s), which
    the examinee answers while it shows."""
    refusal = "“" + title + "”已经作答，不能返回"
    tiles = part_tiles(s, title)
    if not tiles:
        raise WalkFailure("no tile of the part " + title + " on the board")
    _, x, y, w, h = tiles[0]
    since = time.time() - s.started
    s.click(x + w // 2, y + h // 2)
    s.wait_watched(f"the refusal to enter '{title}'",
                   lambda e: e["event"] == "message" and refusal in e["texts"] and e["t"] >= since, 30)
    s.step("locked part refused")
    if any(c[1] == refusal for c in s.controls()):
        s.shot("locked_part")
        try:
            s.click_control("确定", role="push button", exact=False, within="信息提示", timeout=5,
                            until=lambda: not any(c[1] == refusal for c in s.controls()))
        except WalkFailure:
            pass  # it closed by itself meanwhile; a box that stays fails below
    s.wait_for("the refusal to close", lambda: not any(c[1] == refusal for c in s.controls()), 30)
    print("locked on the screen:", title, flush=True)
