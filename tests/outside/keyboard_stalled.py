"""Keys of the on-screen keyboard clicked in quick runs while the window manager stands still, as a
manager starved of the processor does: the manager (openbox, which names its process on the root
window) is stopped, the examinee clicks a run of digits at a typist's pace, and the manager goes
on. Every digit of each run must show in the admission edit, in order; a click the manager held
would come through at the pointer's last place, on another key.

usage: keyboard_stalled.py DISPLAY SHOTDIR PREFIX"""
import atexit
import ctypes
import os
import signal
import sys

import practice_path as pp
from keyboard_login import AdmissionEdit, key_centre
from xexaminee import _X, Screen, WalkFailure, run

RUNS = ("739", "2048", "51", "62738")  # the admission number, in runs
XA_CARDINAL = 6


def manager_pid(s):
    """The window manager's process as it names it on the root window; None where none does."""
    s._a["_OPENBOX_PID"] = _X.XInternAtom(s.d, b"_OPENBOX_PID", 0)
    raw = s._prop(s.root, "_OPENBOX_PID", XA_CARDINAL, 1)
    return ctypes.c_ulong.from_buffer_copy(raw[:ctypes.sizeof(ctypes.c_ulong)]).value if raw else None


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=pp.FULL_SCREEN)
    s.control("登 录", role="push button", timeout=60)
    s.step("login window")
    pid = manager_pid(s)
    if pid is None:
        raise WalkFailure("no window manager names its process on the root window")
    s.click_control("键盘", role="push button", index=0)  # beside the admission number
    kb = s.wait_window("软键盘")
    edit = AdmissionEdit(s)
    s.wait_for("the focus in the empty admission edit",
               lambda: (lambda f: f and f[0] == "text" and f[2:4] == edit.place and f[6] == "")(s.focused()), 20)
    s.step("on-screen keyboard")

    def go_on():
        os.kill(pid, signal.SIGCONT)

    atexit.register(go_on)  # never left stopped, whatever ends the walk
    typed = ""
    for digits in RUNS:
        os.kill(pid, signal.SIGSTOP)
        try:
            for digit in digits:
                s.click(*key_centre(kb, digit), settle=0)
            _X.XSync(s.d, 0)
        finally:
            go_on()
        want = typed + digits

        def shown():
            t = edit.text()
            # A wrong digit or one too many shows at once; a missing one only by the timeout.
            return t if t is not None and (t == want or len(t) >= len(want)) else None

        got = s.poll(shown, 20)
        if got != want:
            s.shot("stalled_lost")
            raise WalkFailure(f"clicked {digits} while the window manager stood still: the admission edit "
                              f"holds {edit.text()!r}, not {want!r}")
        typed = want
        print(f"run {digits}: the edit holds {typed}", flush=True)
    print("typed with the window manager standing still:", typed, flush=True)
    s.step("admission number clicked while the window manager stood still")
    s.shot("keyboard_stalled")


if __name__ == "__main__":
    run(walk)
