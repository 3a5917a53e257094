#!/usr/bin/env python3
"""The exam room's hot keys desktop-wide, seen from outside: the real client on the exam-room path
against our invigilator side. On the exam window the client holds the quit key (Ctrl+F12) and the
window's activation key (Shift+F1) on the root window, so another X client cannot grab either.
With xclock holding the focus, Ctrl+F12 opens the invigilator's "退出作答系统" dialog on its
password field (Escape closes it), and Shift+F1 brings the exam window back with the focus.

usage: room_keys.py DISPLAY SHOTDIR PREFIX ADMISSION CERTIFICATE PUSHES RESTART ANSWERS
Prints one line for each thing seen, then OK."""
import sys

from key_grabs import ControlMask, KeyGrabs, ShiftMask
from room_walk import to_the_exam
from xexaminee import Screen, WalkFailure, run


def quit_dialog(s):
    return next((w for w in s.windows() if w.title.startswith("退出作答系统")), None)


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=["考生端"])
    grabs = KeyGrabs(s, sys.argv[1])
    to_the_exam(s, sys.argv[4], sys.argv[5])
    exam = s.wait_window("考生端")
    grabs.held("the quit key Ctrl+F12", "F12", ControlMask)
    grabs.held("the activation key Shift+F1", "F1", ShiftMask)
    with grabs.xclock() as (clock, other):
        grabs.key_with_xclock_focused(other, "ctrl+F12")
        s.wait_for("the quit dialog", lambda: quit_dialog(s), 30)
        print("quit key with xclock focused: 退出作答系统 open", flush=True)
        s.step("quit dialog")
        s.shot("quit_dialog")
        field = s.wait_for("the focus in the quit dialog", lambda: s.focused() or None, 10)
        print(f"quit dialog focus: {field[0]}", flush=True)
        if field[0] not in ("password text", "text"):
            raise WalkFailure(f"the quit dialog opened with the focus on {field[0]} '{field[1]}', not its password")
        s.key("Escape")
        s.wait_for("the quit dialog to close", lambda: quit_dialog(s) is None, 15)
        print("quit dialog closed by Escape", flush=True)
        grabs.held("the quit key Ctrl+F12", "F12", ControlMask)

        grabs.give_focus(other)
        s.key("shift+F1")
        s.wait_for("the exam window to take the focus back",
                   lambda: grabs.top_of(grabs.focus()) == grabs.top_of(exam.xid), 30)
        print("activation key with xclock focused: the exam window has the focus", flush=True)
        if clock.poll() is not None:
            raise WalkFailure("xclock ended")


if __name__ == "__main__":
    run(walk)
