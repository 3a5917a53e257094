#!/usr/bin/env python3
"""The client's hot keys desktop-wide, and its exam window kept on the screen, seen from outside
(tests/outside/xexaminee.py).

usage: desktop_keys.py DISPLAY SHOTDIR PREFIX MODE
MODE "kiosk": the client holds its quit key (Alt+F4) on the root window, so another X client
cannot grab it; on the exam window it also holds its activation key (Shift+F1). With xclock
holding the focus, the activation key brings the exam window back in front with the focus, and
the quit key ends the client; the key is free again afterwards.
MODE "crash": the client holds the quit key; it is killed (SIGKILL) and the key is free again.
MODE "openbox": the window manager's show-desktop key (Super+D) and a minimise hide the exam
window; it comes back by itself each time.
Prints one line for each thing seen, then OK."""
import ctypes
import os
import signal
import subprocess
import sys

from practice_path import FULL_SCREEN, to_the_exam
from xexaminee import Screen, WalkFailure, run, _X

s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=FULL_SCREEN)
MODE = sys.argv[4]

_ul, _ci, _cu = ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
_X.XGrabKey.argtypes = [ctypes.c_void_p, _ci, _cu, _ul, _ci, _ci, _ci]
_X.XUngrabKey.argtypes = [ctypes.c_void_p, _ci, _cu, _ul]
_X.XSetInputFocus.argtypes = [ctypes.c_void_p, _ul, _ci, _ul]
_X.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(_ul), ctypes.POINTER(_ci)]
_X.XRaiseWindow.argtypes = [ctypes.c_void_p, _ul]
_X.XQueryTree.restype = _ci

ShiftMask, Mod1Mask = 1, 8


class _XErrorEvent(ctypes.Structure):
    _fields_ = [("type", _ci), ("display", ctypes.c_void_p), ("resourceid", _ul), ("serial", _ul),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte), ("minor_code", ctypes.c_ubyte)]


_errors = []
_HANDLER = ctypes.CFUNCTYPE(_ci, ctypes.c_void_p, ctypes.POINTER(_XErrorEvent))(
    lambda d, e: _errors.append(e.contents.error_code) or 0)
_X.XSetErrorHandler(_HANDLER)
BadAccess = 10

# A second connection of the examinee's: its trial grabs must not disturb the one that drives.
_trial = _X.XOpenDisplay(sys.argv[1].encode())
_trial_root = _X.XDefaultRootWindow(_trial)


def grab_free(keysym, mods):
    """Whether another X client could grab the combination on the root window now (it is given
    back at once)."""
    kc = s._keycode(keysym)
    del _errors[:]
    _X.XGrabKey(_trial, kc, mods, _trial_root, 0, 1, 1)
    _X.XSync(_trial, 0)
    if BadAccess in _errors:
        return False
    _X.XUngrabKey(_trial, kc, mods, _trial_root)
    _X.XSync(_trial, 0)
    return True


def held(what, keysym, mods):
    s.wait_for(f"the client to hold {what}", lambda: not grab_free(keysym, mods), 30)
    print(f"{what} held by the client: yes", flush=True)


def freed(what, keysym, mods):
    s.wait_for(f"{what} to be free again", lambda: grab_free(keysym, mods), 30)
    print(f"{what} free again: yes", flush=True)


def focus():
    w, rev = _ul(), _ci()
    _X.XGetInputFocus(s.d, ctypes.byref(w), ctypes.byref(rev))
    return w.value


def top_of(w):
    """The root's child that holds w (the window itself where no manager frames it)."""
    while w:
        r, p = _ul(), _ul()
        kids = ctypes.POINTER(_ul)()
        n = _cu()
        if not _X.XQueryTree(s.d, w, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
            return None
        if kids:
            _X.XFree(kids)
        if p.value == s.root or p.value == 0:
            return w
        w = p.value
    return None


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
    exam = s.wait_window("考生端")
    held("the activation key Shift+F1", "F1", ShiftMask)
    clock = subprocess.Popen(["xclock", "-geometry", "300x300+100+100", "-display", sys.argv[1]])
    try:
        other = s.wait_window("xclock")
        _X.XRaiseWindow(s.d, other.xid)
        _X.XSetInputFocus(s.d, other.xid, 1, 0)  # RevertToPointerRoot, CurrentTime
        _X.XSync(s.d, 0)
        s.wait_for("xclock to have the focus", lambda: focus() == other.xid, 10)
        s.step("xclock has the focus")
        s.shot("xclock_focused")
        s.key("shift+F1")
        s.wait_for("the exam window to take the focus back", lambda: top_of(focus()) == top_of(exam.xid), 30)
        print("activation key with xclock focused: the exam window has the focus", flush=True)
        _X.XSetInputFocus(s.d, other.xid, 1, 0)
        _X.XSync(s.d, 0)
        s.wait_for("xclock to have the focus again", lambda: focus() == other.xid, 10)
        s.key("alt+F4")
        s.wait_gone("考生端", 60)
        print("quit key with xclock focused: the client is gone", flush=True)
        if clock.poll() is not None:
            raise WalkFailure("xclock ended: the quit key reached it")
        freed("the quit key Alt+F4", "F4", Mod1Mask)
    finally:
        clock.kill()
        clock.wait()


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
