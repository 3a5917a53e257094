"""What another X client sees of the client's desktop-wide keys: whether it could grab a
combination on the root window (tried on a connection of its own and given back at once), and
the X server's input focus, for walks that hand the focus to another program (xclock) and press
the client's hot keys there."""
import contextlib
import ctypes
import subprocess
import sys
import time

from xexaminee import WalkFailure, _X

_ul, _ci, _cu = ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
_X.XGrabKey.argtypes = [ctypes.c_void_p, _ci, _cu, _ul, _ci, _ci, _ci]
_X.XUngrabKey.argtypes = [ctypes.c_void_p, _ci, _cu, _ul]
_X.XSetInputFocus.argtypes = [ctypes.c_void_p, _ul, _ci, _ul]
_X.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(_ul), ctypes.POINTER(_ci)]
_X.XRaiseWindow.argtypes = [ctypes.c_void_p, _ul]
_X.XQueryTree.restype = _ci

ShiftMask, LockMask, ControlMask, Mod1Mask = 1, 2, 4, 8
BadAccess = 10


class _XErrorEvent(ctypes.Structure):
    _fields_ = [("type", _ci), ("display", ctypes.c_void_p), ("resourceid", _ul), ("serial", _ul),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte), ("minor_code", ctypes.c_ubyte)]


_errors = []
_HANDLER = ctypes.CFUNCTYPE(_ci, ctypes.c_void_p, ctypes.POINTER(_XErrorEvent))(
    lambda d, e: _errors.append(e.contents.error_code) or 0)
_X.XSetErrorHandler(_HANDLER)


class KeyGrabs:
    def __init__(self, s, display):
        self.s = s
        # A second connection of the examinee's: its trial grabs must not disturb the one that drives.
        self.trial = _X.XOpenDisplay(display.encode())
        self.trial_root = _X.XDefaultRootWindow(self.trial)
        self.display = display

    def grab_free(self, keysym, mods):
        """Whether another X client could grab the combination on the root window now (it is given
        back at once)."""
        kc = self.s._keycode(keysym)
        del _errors[:]
        _X.XGrabKey(self.trial, kc, mods, self.trial_root, 0, 1, 1)
        _X.XSync(self.trial, 0)
        if BadAccess in _errors:
            return False
        _X.XUngrabKey(self.trial, kc, mods, self.trial_root)
        _X.XSync(self.trial, 0)
        return True

    def held(self, what, keysym, mods):
        self.s.wait_for(f"the client to hold {what}", lambda: not self.grab_free(keysym, mods), 30)
        print(f"{what} held by the client: yes", flush=True)

    def freed(self, what, keysym, mods):
        self.s.wait_for(f"{what} to be free again", lambda: self.grab_free(keysym, mods), 30)
        print(f"{what} free again: yes", flush=True)

    def free_now(self, what, keysym, mods):
        """The client does not hold it: another X client can grab it (and gives it back)."""
        if not self.grab_free(keysym, mods):
            raise WalkFailure(f"{what} is held by the client")
        print(f"{what} free: yes", flush=True)

    def focus(self):
        w, rev = _ul(), _ci()
        _X.XGetInputFocus(self.s.d, ctypes.byref(w), ctypes.byref(rev))
        return w.value

    def top_of(self, w):
        """The root's child that holds w (the window itself where no manager frames it)."""
        s = self.s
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

    @contextlib.contextmanager
    def xclock(self):
        """xclock on the display while the block runs (killed after it): its process and its window."""
        clock = subprocess.Popen(["xclock", "-geometry", "300x300+100+100", "-display", self.display])
        try:
            yield clock, self.s.wait_window("xclock")
        finally:
            clock.kill()
            clock.wait()

    def key_with_xclock_focused(self, other, key):
        """Gives xclock the focus, shoots the screen so, and presses the client's key there."""
        self.give_focus(other)
        self.s.step("xclock has the focus")
        self.s.shot("xclock_focused")
        self.s.key(key)

    def give_focus(self, other, what="xclock"):
        """Raises the other program's window and gives it the keyboard focus; waits until the X
        server says it has it."""
        _X.XRaiseWindow(self.s.d, other.xid)
        _X.XSetInputFocus(self.s.d, other.xid, 1, 0)  # RevertToPointerRoot, CurrentTime
        _X.XSync(self.s.d, 0)
        self.s.wait_for(f"{what} to have the focus", lambda: self.focus() == other.xid, 10)
