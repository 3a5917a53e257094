#!/usr/bin/env python3
"""The exam room's desktop-wide keys pressed again and again, seen from outside: the real client
on the exam-room path against our invigilator side. With xclock holding the focus each time, the
examinee presses Ctrl+F12 twenty times, each held down until the client's "退出作答系统" dialog
has taken the focus (so the key goes up over the client's window) and the dialog closed by Escape
after; then Shift+F1 twenty times, each held until the exam window has the focus. Every press must
be obeyed. The presses are quick ones: the X server repeats no key while the walk waits for the
client (a held key's repeats are the desktop-wide keys' unit tests').

usage: room_key_presses.py DISPLAY SHOTDIR PREFIX ADMISSION CERTIFICATE PUSHES RESTART ANSWERS
Prints one line for each thing seen, then OK."""
import ctypes
import sys

from key_grabs import ControlMask, KeyGrabs, ShiftMask
from room_keys import quit_dialog
from room_walk import to_the_exam
from xexaminee import _MODIFIER, Screen, WalkFailure, _X, run

PRESSES = 20
_X.XAutoRepeatOff.argtypes = [ctypes.c_void_p]
_X.XAutoRepeatOn.argtypes = [ctypes.c_void_p]


def hold(s, combo, what, until, timeout=30):
    """Presses the combination and keeps it down until until() holds (the client took the focus
    meanwhile), then lets it go, as an examinee's quick press does. False when the client did
    nothing within timeout seconds."""
    parts = combo.split("+")
    mods = [s._keycode(_MODIFIER.get(m.lower(), m)) for m in parts[:-1]]
    kc = s._keycode(parts[-1])
    for m in mods:
        s._press(m, True)
    s._press(kc, True)
    try:
        return bool(s.poll(until, timeout))
    finally:
        s._press(kc, False)
        for m in reversed(mods):
            s._press(m, False)


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=["考生端"])
    grabs = KeyGrabs(s, sys.argv[1])
    to_the_exam(s, sys.argv[4], sys.argv[5])
    exam = s.wait_window("考生端")
    grabs.held("the quit key Ctrl+F12", "F12", ControlMask)
    grabs.held("the activation key Shift+F1", "F1", ShiftMask)
    _X.XAutoRepeatOff(s.d)
    _X.XSync(s.d, 0)
    try:
        with grabs.xclock() as (clock, other):
            for n in range(1, PRESSES + 1):
                grabs.give_focus(other)
                if not hold(s, "ctrl+F12", "the quit dialog", lambda: quit_dialog(s)):
                    s.shot("quit_key_ignored")
                    raise WalkFailure(f"Ctrl+F12 press {n} of {PRESSES} with xclock focused did nothing: "
                                      f"{n - 1} dialogs; windows: {s.describe()}")
                dialog = quit_dialog(s)
                s.wait_for("the quit dialog to take the focus",
                           lambda: grabs.top_of(grabs.focus()) == grabs.top_of(dialog.xid), 15)
                s.key("Escape")
                s.wait_for("the quit dialog to close", lambda: quit_dialog(s) is None, 15)
            print(f"Ctrl+F12 with xclock focused: {PRESSES} dialogs of {PRESSES} presses", flush=True)
            s.step("quit dialogs")

            back = lambda: grabs.top_of(grabs.focus()) == grabs.top_of(exam.xid)
            for n in range(1, PRESSES + 1):
                grabs.give_focus(other)
                if not hold(s, "shift+F1", "the exam window's focus", back):
                    s.shot("activation_key_ignored")
                    raise WalkFailure(f"Shift+F1 press {n} of {PRESSES} with xclock focused did nothing: "
                                      f"{n - 1} times the exam window came back; windows: {s.describe()}")
            print(f"Shift+F1 with xclock focused: the exam window back {PRESSES} times of {PRESSES} presses",
                  flush=True)
            if clock.poll() is not None:
                raise WalkFailure("xclock ended")
    finally:
        _X.XAutoRepeatOn(s.d)
        _X.XSync(s.d, 0)


if __name__ == "__main__":
    run(walk)
