"""What a keyboard-only examinee checks after each key (xexaminee.py): the X server sends the keys
to a client window, and the focused control shows its mark on the screen (the amber frame,
#FFB000, drawn without smoothing, or the control's own in that colour).

    from focus_marks import FocusMarks
    marks = FocusMarks(s)                 # s: an xexaminee Screen
    f = marks.check("calculator open")    # the focused() tuple, or WalkFailure with a shot
    stops = marks.round_trip("rules")     # Tab round a window's chain, every stop checked"""
import ctypes
import time

from xexaminee import _X, WalkFailure, _XImage

_X.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
_X.XQueryTree.restype = ctypes.c_int

ITEMS = ("list item", "table cell", "tree item", "page tab")


class FocusMarks:
    def __init__(self, s):
        self.s = s

    def x_focus_window(self):
        """The top-level client window the X server sends the keys to, or None (none, the root, or
        the pointer's window)."""
        s = self.s
        w, revert = ctypes.c_ulong(), ctypes.c_int()
        _X.XGetInputFocus(s.d, ctypes.byref(w), ctypes.byref(revert))
        win = w.value
        if win in (0, 1) or win == s.root:
            return None
        tops = {x.xid: x for x in s.windows()}
        for _ in range(8):  # up to the root's child
            if win in tops:
                return tops[win]
            parent = self._parent(win)
            if not parent or parent == s.root:
                break
            win = parent
        return tops.get(win)

    def _parent(self, w):
        r, p = ctypes.c_ulong(), ctypes.c_ulong()
        kids = ctypes.POINTER(ctypes.c_ulong)()
        n = ctypes.c_uint()
        if not _X.XQueryTree(self.s.d, w, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
            return None
        if kids:
            _X.XFree(kids)
        return p.value

    def screen_area(self, x, y, w, h):
        p = _X.XGetImage(self.s.d, self.s.root, x, y, w, h, 0xFFFFFFFF, 2)
        if not p:
            raise WalkFailure("the screen cannot be read")
        img = ctypes.cast(p, ctypes.POINTER(_XImage)).contents
        bpl = img.bytes_per_line
        rows = ctypes.string_at(img.data, bpl * h)
        img.destroy_image(p)
        return [rows[r * bpl: r * bpl + w * 4] for r in range(h)]

    def mark_pixels(self, f):
        """How many pixels of the focus mark's colour lie on the part of the control that is on
        the screen."""
        s = self.s
        x, y, w, h = f[2:6]
        x0, y0 = max(0, x - 1), max(0, y - 1)
        x1, y1 = min(s.width, x + w + 1), min(s.height, y + h + 1)
        if x1 - x0 < 4 or y1 - y0 < 4:
            return 0
        return sum(row.count(b"\x00\xb0\xff") for row in self.screen_area(x0, y0, x1 - x0, y1 - y0))

    def marked_control(self, f):
        """The control that carries the mark of f: an item's list, else f itself."""
        if f[0] not in ITEMS:
            return f
        x, y, w, h = f[2:6]
        around = [c for c in self.s.controls() if c[0] in ("list", "table", "tree", "page tab list") and
                  c[2] <= x + 1 and c[3] <= y + 1 and c[2] + c[4] >= x + w - 1 and c[3] + c[5] >= y + h - 1]
        return min(around, key=lambda c: c[4] * c[5]) if around else f

    def check(self, where, settle=5.0):
        """The keys go to a client window and the focused control shows its mark; the control."""
        s = self.s
        end = time.time() + settle * s.pace
        while True:
            win = self.x_focus_window()
            f = s.focused() if win is not None else None
            m = self.marked_control(f) if f else None
            marked = self.mark_pixels(m) if f else 0
            need = (min(m[4], s.width) + min(m[5], s.height)) // 4 if f else 0
            if win is not None and f and marked >= need:
                print(f"mark: {where}: {f[0]} '{f[1]}' in '{win.title}' ({marked} px)", flush=True)
                return f
            if time.time() >= end:
                break
            time.sleep(0.2)
        s.shot("focus_" + where.replace(" ", "_"))
        if win is None:
            raise WalkFailure(f"{where}: the keys go to no client window; windows: {s.describe()}")
        raise WalkFailure(f"{where}: the focused control {f} shows no mark ({marked} of {need} px)")

    def round_trip(self, where, limit=16):
        """Tab from the focused control round the window's chain until a stop comes again (the
        control focused first may be none: a window's own focus), each stop checked; the stops
        as (role, name)."""
        f = self.check(where)
        stops, places = [f[:2]], [f[2:6]]
        for n in range(limit):
            self.s.key("Tab")
            f = self.check(f"{where} Tab {n + 1}")
            if f[2:6] in places:
                return stops
            stops.append(f[:2])
            places.append(f[2:6])
        raise WalkFailure(f"Tab does not come round in {where}: {stops}")
