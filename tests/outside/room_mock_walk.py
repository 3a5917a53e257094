"""The mock exam room from outside: the real client on the exam-room path against our invigilator
side, which says the session is a mock exam. Nothing is typed: the client logs in the examinee
seated at its machine and confirms by itself. The session takes no hand-in before the end of a
formal exam, but a mock exam is exempt: the hand-in button asks for the confirmation at once,
and the paper is handed in early.

usage: room_mock_walk.py DISPLAY SHOTDIR PREFIX ADMISSION CERTIFICATE PUSHES"""
import sys

from room_parts_walk import confirm_and_hand_in
from room_walk import wait_exam_window
from xexaminee import Screen, WalkFailure, run


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=["考生端"])
    # The client fills the login window and logs in by itself (often before a shot of it can be
    # taken), confirms the data and reads the rules: nothing is typed or clicked on the way.
    s.wait_for("the login window or a later one",
               lambda: any(c[1] in ("登 录", "确认无误", "我已阅读", "交  卷") for c in s.controls()) or None, 90)
    hand_in = wait_exam_window(s, timeout=180)
    print("exam window without typing", flush=True)

    # A formal exam of this session refuses a hand-in now; the mock exam asks for its confirmation.
    s.click(hand_in[0] + hand_in[2] // 2, hand_in[1] + hand_in[3] // 2)
    def asked():
        if any(c[0] == "push button" and c[1] == "继续答题" for c in s.controls()):
            return True
        if any("方可交卷" in c[1] for c in s.controls()):
            s.shot("mock_refused")
            raise WalkFailure("the mock exam's early hand-in was refused")
        return None
    s.wait_for("the hand-in confirmation", asked, 20)
    confirm_and_hand_in(s, hand_in)
    print("handed in early", flush=True)


if __name__ == "__main__":
    run(walk)
