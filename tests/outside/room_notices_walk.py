"""The invigilator's notices from outside, with nobody clicking: the real client on the exam-room
path against our invigilator side, seen only through the X server and the accessibility tree. Six
added times, a violation notice and its cancellation come in one write; the notices must show one
at a time (never two notice windows mapped at once), each counting down from the pushes, in the order the
pushes came, and none may be lost.

usage: room_notices_walk.py DISPLAY SHOTDIR PREFIX ADMISSION CERTIFICATE PUSHES
PUSHES: the invigilator side's control file (the pushes go through it)."""
import sys
import time

from room_walk import to_the_exam
from xexaminee import Screen, WalkFailure, run

NOTICE = "信息提示"  # the notice window's title
ADD_TIMES = 6
HINT = "携带手机"


def notice_text(texts):
    """The message of a notice window's labels (its title cell aside)."""
    rest = [t for t in texts if t != NOTICE]
    return rest[0].replace("\r", "").replace("\n", " ") if rest else ""


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=["考生端"])
    admission, certificate, pushes = sys.argv[4], sys.argv[5], sys.argv[6]
    to_the_exam(s, admission, certificate)
    s.step("exam window")
    lines = [f"305 stuno={admission} AddTime={10 + i} AddTimeCode=N{i}" for i in range(ADD_TIMES)]
    lines += [f"306 stuno={admission} RefreshType=1 HintMsg={HINT}", f"306 stuno={admission} RefreshType=2"]
    with open(pushes, "a") as f:
        f.write("\n".join(lines) + "\n")
    sent = time.time()
    since = sent - s.started - 0.5  # the watcher's times count from the walk's start
    print("pushed: 6 added times, 306/1, 306/2", flush=True)

    def notices():
        """The watcher's record of the notice windows since the pushes."""
        return [e for e in s.watched() if e["title"].startswith(NOTICE) and e["t"] >= since]

    # Nobody clicks: each notice closes at the end of its countdown (60 s for an added time, 30 s for
    # the two violation notices, counted from the pushes), and the next opens then.
    most = 0
    shot = False

    def all_closed():
        nonlocal most, shot
        showing = [w for w in s.windows() if w.title.startswith(NOTICE)]
        most = max(most, len(showing))
        if len(showing) > 1:
            s.shot("two_notices")
            raise WalkFailure(f"{len(showing)} notice windows at once: {s.describe()}")
        if showing and not shot:
            s.shot("first_notice")
            shot = True
        msgs = [e for e in notices() if e["event"] == "message"]
        return len(msgs) >= ADD_TIMES + 2 and not showing
    s.wait_for("every notice shown and closed", all_closed, ADD_TIMES * 70 + 2 * 40 + 60)
    s.step("every notice closed by itself")

    # The watcher's record: notice windows shown and closed, none over another, in order.
    events = notices()
    # At one look the watcher notes the new windows before the gone ones: closings count first.
    events.sort(key=lambda e: (e["t"], 0 if e["event"] == "closed" else 1))
    open_now = 0
    for e in events:
        if e["event"] == "shown":
            open_now += 1
            if open_now > 1:
                raise WalkFailure(f"two notice windows mapped at once at {e['t']:.1f} s")
        elif e["event"] == "closed":
            open_now -= 1
    texts = [notice_text(e["texts"]) for e in events if e["event"] == "message"]
    shown = [e["t"] for e in events if e["event"] == "shown"]
    for i, t in enumerate(texts):
        print(f"notice {i + 1}: {t}", flush=True)
    if len(texts) != ADD_TIMES + 2:
        raise WalkFailure(f"{len(texts)} notices seen, {ADD_TIMES + 2} pushed: {texts}")
    for t in texts[:ADD_TIMES]:
        if not (t.startswith("您已补时") and t.endswith("秒。")):
            raise WalkFailure(f"an added time's notice expected, not '{t}' (order {texts})")
    if texts[ADD_TIMES] != f"您已被违纪登记。 违纪类型：{HINT}" or texts[ADD_TIMES + 1] != "您的违纪登记已经被取消。":
        raise WalkFailure(f"the violation notices out of order: {texts}")
    # Each counts down from the pushes, as if they were nested: the first shows its whole countdown,
    # each after it what is left of its own, and 3 s at least to be read; so the exam window is free
    # within the longest countdown and 3 s for each notice, not after the sum of their countdowns.
    spans = [b - a for a, b in zip(shown, shown[1:])]
    print("shown after " + ", ".join(f"{t - since:.0f} s" for t in shown), flush=True)
    for i, span in enumerate(spans):
        want = 60 if i < ADD_TIMES else 30
        left = max(want - (shown[i] - since), 3)
        if span < left - 3:
            raise WalkFailure(f"notice {i + 1} gave way after {span:.0f} s of the {left:.0f} s it had left")
    closed = [e["t"] for e in events if e["event"] == "closed"]
    held = (max(closed) if closed else shown[-1]) - since
    bound = 60 + 3 * (ADD_TIMES + 2)
    # A figure, not a check: on a busy machine the boxes' one-second ticks come late. The rule itself
    # is checked in-process with the test's own clock, and the gaps between notices above.
    print(f"nobody clicking: the notices held the exam window {held:.0f} s (bound {bound} s)", flush=True)
    print(f"notices one at a time in arrival order; at most {most} at once", flush=True)


if __name__ == "__main__":
    run(walk)
