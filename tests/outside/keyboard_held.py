"""Keys of the on-screen keyboard clicked while another X client holds each press, as a window
manager does with its click-to-focus grab when it is slow to let the click through: the examinee
presses a key, lets it go and moves on to the next key before the holder releases the pointer. The
server then plays the held release with the pointer's new position, off the pressed key. Each
clicked digit must show in the admission edit before the next key is pressed.

usage: keyboard_held.py DISPLAY SHOTDIR PREFIX"""
import ctypes
import select
import sys
import time

import practice_path as pp
from keyboard_login import key_centre
from xexaminee import _T, _X, Screen, WalkFailure, run

_X.XGrabButton.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_int, ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong]
_X.XUngrabButton.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong]
_X.XAllowEvents.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_ulong]
_X.XPending.argtypes = [ctypes.c_void_p]
_X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_X.XConnectionNumber.argtypes = [ctypes.c_void_p]
BUTTON_PRESS, BUTTON_PRESS_MASK, GRAB_MODE_SYNC, GRAB_MODE_ASYNC, REPLAY_POINTER = 4, 1 << 2, 0, 1, 2


class PressHolder:
    """A second X client with a synchronous grab of button 1 on a top-level window: each press
    there freezes the pointer until release() lets it through, as a window manager's grab does."""

    def __init__(self, display, window):
        self.d = _X.XOpenDisplay(display.encode())
        if not self.d:
            raise WalkFailure("no display " + display)
        self.window = window
        _X.XGrabButton(self.d, 1, 0, window, 0, BUTTON_PRESS_MASK, GRAB_MODE_SYNC, GRAB_MODE_ASYNC, 0, 0)
        _X.XSync(self.d, 0)

    def wait_press(self, timeout=30.0):
        end = time.time() + timeout
        event = ctypes.create_string_buffer(192)
        while True:
            while _X.XPending(self.d):
                _X.XNextEvent(self.d, event)
                if ctypes.c_int.from_buffer(event).value == BUTTON_PRESS:
                    return
            left = end - time.time()
            if left <= 0:
                raise WalkFailure("the held press never reached the holder")
            select.select([_X.XConnectionNumber(self.d)], [], [], left)

    def release(self):
        _X.XAllowEvents(self.d, REPLAY_POINTER, 0)
        _X.XSync(self.d, 0)

    def close(self):
        _X.XUngrabButton(self.d, 1, 0, self.window)
        _X.XCloseDisplay(self.d)


def top_level_of(s, xid):
    """The child of the root that holds the window (a manager's frame, or the window itself)."""
    for top in s._children(s.root):
        if top == xid or s._client_below(top) == xid:
            return top
    raise WalkFailure("no top-level window holds the keyboard")


def admission_text(s):
    f = s.focused()
    return f[6] if f and f[0] == "text" else None


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=pp.FULL_SCREEN)
    s.control("登 录", role="push button", timeout=60)
    s.step("login window")
    s.click_control("键盘", role="push button", index=0)  # beside the admission number
    kb = s.wait_window("软键盘")
    s.wait_for("the focus in the admission edit", lambda: admission_text(s) == "", 20)
    s.step("on-screen keyboard")
    holder = PressHolder(sys.argv[1], top_level_of(s, kb.xid))
    strip = (kb.x + kb.width // 2, kb.y + 12)  # the title strip, on no key
    typed = ""
    for i, digit in enumerate(pp.ADMISSION):
        s.move(*key_centre(kb, digit))
        _T.XTestFakeButtonEvent(s.d, 1, 1, 0)
        _X.XFlush(s.d)
        holder.wait_press()
        _T.XTestFakeButtonEvent(s.d, 1, 0, 0)
        nxt = pp.ADMISSION[i + 1] if i + 1 < len(pp.ADMISSION) else None
        s.move(*(key_centre(kb, nxt) if nxt else strip))
        _X.XSync(s.d, 0)  # the release and the move are queued behind the held press
        holder.release()
        typed += digit
        s.wait_for(f"'{typed}' in the admission edit", lambda: admission_text(s) == typed, 20)
    holder.close()
    print("typed with every press held:", typed, flush=True)
    s.step("admission number clicked with the presses held")
    s.shot("keyboard_held")


if __name__ == "__main__":
    run(walk)
