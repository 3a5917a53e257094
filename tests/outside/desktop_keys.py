#!/usr/bin/env python3
"""The client's hot keys desktop-wide, and its exam window kept on the screen, seen from outside
(tests/outside/xexaminee.py).

usage: desktop_keys.py DISPLAY SHOTDIR PREFIX MODE
MODE "kiosk": the client holds its quit key (Alt+F4) on the root window, so another X client
cannot grab it; the exam window's activation key (Shift+F1) is the exam room's, and stays free in
the practice. With xclock holding the focus, the quit key ends the client; the key is free again
afterwards.
MODE "crash": the client holds the quit key; it is killed (SIGKILL) and the key is free again.
MODE "openbox": the window manager's show-desktop key (Super+D) and a minimise hide the exam
window; it comes back by itself each time.
Prints one line for each thing seen, then OK."""
import ctypes
import os
import signal
import sys

from practice_path import FULL_SCREEN, to_the_exam
from key_grabs import KeyGrabs, Mod1Mask, ShiftMask
from xexaminee import Screen, WalkFailure, run, _X

s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=FULL_SCREEN)
MODE = sys.argv[4]

grabs = KeyGrabs(s, sys.argv[1])
held, freed = grabs.held, grabs.freed
_trial = grabs.trial
_ul, _ci = ctypes.c_ulong, ctypes.c_int


def client_pid():
    win = s.wait_window("考生端")
    s._a["_NET_WM_PID"] = _X.XInternAtom(s.d, b"_NET_WM_PID", 0)
    raw = s._prop(win.xid, "_NET_WM_PID", 6)  # CARDINAL
    if not raw:
        raise WalkFailure("the client's window names no process")
    return int.from_bytes(raw[:4], sys.byteorder)


def seat_screen():
    s.wait_for("the seat screen", lambda: [c for c in s.controls() if c[0] == "label" and "系统版本" in c[1]], 60)


def kiosk():
    seat_screen()
    held("the quit key Alt+F4", "F4", Mod1Mask)
    to_the_exam(s, shoot=False)
    s.wait_window("考生端")
    # The activation key is the exam room's: the practice leaves it to the desktop.
    grabs.free_now("the activation key Shift+F1", "F1", ShiftMask)
    with grabs.xclock() as (clock, other):
        grabs.key_with_xclock_focused(other, "alt+F4")
        s.wait_gone("考生端", 60)
        print("quit key with xclock focused: the client is gone", flush=True)
        if clock.poll() is not None:
            raise WalkFailure("xclock ended: the quit key reached it")
        freed("the quit key Alt+F4", "F4", Mod1Mask)


def crash():
    seat_screen()
    held("the quit key Alt+F4", "F4", Mod1Mask)
    pid = client_pid()
    os.kill(pid, signal.SIGKILL)
    print("client killed", flush=True)
    freed("the quit key Alt+F4", "F4", Mod1Mask)


def showing_desktop():
    raw = s._prop(s.root, "_NET_SHOWING_DESKTOP", 6)
    return bool(raw) and int.from_bytes(raw[:4], sys.byteorder) != 0


class _XPropertyEvent(ctypes.Structure):
    _fields_ = [("type", _ci), ("serial", _ul), ("send_event", _ci), ("display", ctypes.c_void_p),
                ("window", _ul), ("atom", _ul), ("time", _ul), ("state", _ci)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", _ci), ("xproperty", _XPropertyEvent), ("pad", ctypes.c_long * 24)]


_X.XSelectInput.argtypes = [ctypes.c_void_p, _ul, ctypes.c_long]
_X.XPending.argtypes = [ctypes.c_void_p]
_X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
PropertyChangeMask, PropertyNotify = 1 << 22, 28


class PropertyWatch:
    """Counts the changes of one property of one window, told by the X server as they happen, so
    a change undone at once is not missed."""

    def __init__(self, window, name):
        self.window = window
        self.atom = _X.XInternAtom(_trial, name.encode(), 0)
        self.changes = 0
        _X.XSelectInput(_trial, window, PropertyChangeMask)
        _X.XSync(_trial, 0)

    def count(self):
        ev = _XEvent()
        while _X.XPending(_trial):
            _X.XNextEvent(_trial, ctypes.byref(ev))
            if ev.type == PropertyNotify and ev.xproperty.window == self.window and ev.xproperty.atom == self.atom:
                self.changes += 1
        return self.changes

    def stop(self):
        _X.XSelectInput(_trial, self.window, 0)
        _X.XSync(_trial, 0)
        self.count()


def openbox():
    s._a["_NET_SHOWING_DESKTOP"] = _X.XInternAtom(s.d, b"_NET_SHOWING_DESKTOP", 0)
    seat_screen()
    to_the_exam(s, shoot=False)
    exam = s.wait_window("考生端")
    watch = PropertyWatch(s.root, "_NET_SHOWING_DESKTOP")
    s.key("super+d")
    # Shown (the desktop), then left again: the exam window is back.
    s.wait_for("the exam window back from the show-desktop key",
               lambda: watch.count() >= 2 and not showing_desktop() and s.find("考生端") is not None, 30)
    watch.stop()
    print("exam window after the show-desktop key: on screen", flush=True)
    s.step("after show desktop")
    s.shot("after_show_desktop")
    watch = PropertyWatch(exam.xid, "WM_STATE")
    s.iconify(exam)
    # Iconic, then normal again.
    s.wait_for("the exam window back from a minimise", lambda: watch.count() >= 2 and s.find("考生端") is not None and
               s._prop(exam.xid, "WM_STATE", s._a["WM_STATE"], 2)[0] == 1, 30)
    watch.stop()
    print("exam window after minimising: on screen", flush=True)
    s.step("after minimise")


run({"kiosk": kiosk, "crash": crash, "openbox": openbox}[MODE])
