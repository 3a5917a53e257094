"""The timed-parts exam room from outside: the real client on the exam-room path against our
invigilator side, driven only through the X server. The first part's clock shows and runs out: the
part is locked and the next one entered by itself; the invigilator unlocks the first part with
more time than the part holds, and the examinee is told the seconds the part could take; the
session takes an early hand-in, so the hand-in asks for its confirmation and hands in.

usage: room_parts_walk.py DISPLAY SHOTDIR PREFIX ADMISSION CERTIFICATE PUSHES
PUSHES: the invigilator side's control file (the unlock is pushed through it)."""
import sys

import parts
from room_walk import to_the_exam, wait_handed_in
from xexaminee import Screen, WalkFailure, run


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=["考生端"])
    admission, certificate, pushes = sys.argv[4], sys.argv[5], sys.argv[6]
    s.allow("part warning")  # the first part's shows as soon as the exam window does
    hand_in = to_the_exam(s, admission, certificate)

    warned = parts.first_part_entered(s)
    # The minute runs out: the first part is locked, the second entered by itself.
    second = parts.part_warning(s, "第二部分 判断题", timeout=90, after=warned)
    s.step("second part entered by itself")
    s.shot("second_part")
    over = warned["t"] + warned["clocks"][parts.PART_CLOCK] - 2
    if second["t"] < over:
        raise WalkFailure(f"the second part began at {second['t']:.1f} s, before the first part's time was "
                          f"over ({over:.1f} s)")
    parts.check_locked(s, "第一部分 单项选择题")
    print("moved on: first part locked at its time", flush=True)

    # The invigilator unlocks the first part with 100 s; the part holds one minute.
    with open(pushes, "a") as f:
        f.write(f"308 stuno={admission} AddTime=100 AddTimeCode=UNL1 UnlockGroupID=0\n")
    told = "您的“第一部分 单项选择题”已解锁，同时补时60秒，可以进入作答。"
    s.control(told, timeout=20)
    s.step("part unlocked")
    s.shot("part_unlocked")
    print("unlocked: 60 s", flush=True)
    close_notice(s, told)

    # An early hand-in is taken here: the hand-in asks for its confirmation, and hands in.
    s.click(hand_in[0] + hand_in[2] // 2, hand_in[1] + hand_in[3] // 2)
    confirm_and_hand_in(s, hand_in)


def confirm_and_hand_in(s, hand_in):
    """From the hand-in confirmation (asked for by the hand-in button) to the handed-in view."""
    s.control("继续答题", role="push button", timeout=20)
    s.step("hand-in confirmation")
    s.shot("handin_confirmation")
    print("hand-in confirmation", flush=True)
    go = [c for c in s.controls() if c[0] == "push button" and c[1] == "交  卷" and c[4] > 0
          and (c[2], c[3]) != (hand_in[0], hand_in[1])]
    if not go:
        raise WalkFailure("no hand-in button in the confirmation")
    s.click(go[0][2] + go[0][4] // 2, go[0][3] + go[0][5] // 2)

    def handed_in():
        for c in s.controls():
            if c[0] == "push button" and c[1].startswith("确定") and c[4] > 0:
                s.click(c[2] + c[4] // 2, c[3] + c[5] // 2)  # a notice on the way
                return None
        return any(c[1] == "请保持座位安静，听从监考员安排。" for c in s.controls())
    wait_handed_in(s, handed_in)
    s.step("hand-in view")
    s.shot("handed_in")
    print("handed in", flush=True)


def close_notice(s, text):
    """Presses the notice's button (its caption counts down) until the notice is gone."""
    def pressed():
        cs = s.controls()
        if not any(c[1] == text for c in cs):
            return True
        b = next((c for c in cs if c[0] == "push button" and c[1].startswith("确定") and c[4] > 0), None)
        if b:
            s.click(b[2] + b[4] // 2, b[3] + b[5] // 2)
        return None
    s.wait_for("the notice to close", pressed, 20)


if __name__ == "__main__":
    run(walk)
