#!/usr/bin/env python3
"""An examinee at the X server: drives a client that runs as a separate process with the pointer
and the keys through XTest (libXtst), and reads the screen as a person sees it: the top-level
windows' titles and geometry, pixels, and whole-screen shots of the root window.

Works with no window manager (a kiosk) and under one that reparents its clients into frames
(openbox): client windows are found by walking the tree below the root (a client is the window
that carries WM_STATE, or a mapped child of the root where no manager sets it), and their
geometry is given in root coordinates.

Every step checks the geometry: each mapped client window lies within the screen, and the windows
named full screen cover it. A failure names the window (title) and its geometry. Every control
found by name must lie on the screen, and a button must not be covered by a label of its window.
Under QT_SCALE_FACTOR the controls' places are turned into screen pixels (the client lowers a
factor that leaves less than 1024x768 device-independent pixels). `focused()` gives the control
with the keyboard focus and `tab_to()` reaches a control by Tab alone.

    from xexaminee import Screen
    s = Screen(display, shot_dir, full_screen=["考生端"])
    s.step("login")                       # prints the step and checks the geometry
    w = s.wait_window("计算器")            # a Window(title, x, y, width, height, xid)
    s.click(w.x + 10, w.y + 20); s.type_text("123"); s.key("Return"); s.key("ctrl+shift+F6")
    s.shot("calculator")                  # <shot_dir>/<prefix>calculator_<W>x<H>.png
    b = s.control("登 录", role="push button") # a control as assistive technology sees it (AT-SPI)
    s.click_control("登 录")

Controls are found through the accessibility bus (AT-SPI over D-Bus; the client runs with Qt's
accessibility bridge on) by accessible name and role, with their extents on the screen; where no
bus is there, `controls_available()` is False and walks fall back to points relative to a
window's corner.

The client shows some messages by itself, whatever the examinee is doing (MESSAGES: the waiting
window's reminder when its countdown has begun, a part's five-minute warning, ...). Every wait
answers those the walk allows at that step (`allow`, `forbid`) as an examinee would and fails on one
it does not allow, with its text; `act` does again what such a message took. A watcher process
records every window the client maps, with the texts and the clocks on the screen when a message
shows (`watched`, `wait_watched`), so a message that closes itself is seen when it shows, not
looked for later.

Only the X protocol is used; nothing calls into the client's process."""
import atexit
import ctypes
import ctypes.util
import json
import math
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from collections import namedtuple

_X = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
_T = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
_vp, _ul, _ci, _cu = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
_X.XOpenDisplay.restype = _vp
_X.XOpenDisplay.argtypes = [ctypes.c_char_p]
_X.XCloseDisplay.argtypes = [_vp]
_X.XDefaultRootWindow.restype = _ul
_X.XDefaultRootWindow.argtypes = [_vp]
_X.XGetImage.restype = _vp
_X.XGetImage.argtypes = [_vp, _ul, _ci, _ci, _cu, _cu, _ul, _ci]
_X.XFlush.argtypes = [_vp]
_X.XSync.argtypes = [_vp, _ci]
_X.XKeysymToKeycode.restype = ctypes.c_ubyte
_X.XKeysymToKeycode.argtypes = [_vp, _ul]
_X.XStringToKeysym.restype = _ul
_X.XStringToKeysym.argtypes = [ctypes.c_char_p]
_X.XkbKeycodeToKeysym.restype = _ul
_X.XkbKeycodeToKeysym.argtypes = [_vp, ctypes.c_ubyte, _ci, _ci]
_X.XInternAtom.restype = _ul
_X.XInternAtom.argtypes = [_vp, ctypes.c_char_p, _ci]
_X.XQueryTree.argtypes = [_vp, _ul, ctypes.POINTER(_ul), ctypes.POINTER(_ul), ctypes.POINTER(ctypes.POINTER(_ul)),
                          ctypes.POINTER(_cu)]
_X.XGetWindowProperty.argtypes = [_vp, _ul, _ul, ctypes.c_long, ctypes.c_long, _ci, _ul, ctypes.POINTER(_ul),
                                  ctypes.POINTER(_ci), ctypes.POINTER(_ul), ctypes.POINTER(_ul),
                                  ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
_X.XTranslateCoordinates.argtypes = [_vp, _ul, _ul, _ci, _ci, ctypes.POINTER(_ci), ctypes.POINTER(_ci),
                                     ctypes.POINTER(_ul)]
_X.XFree.argtypes = [_vp]
_X.XSetErrorHandler.restype = _vp
_X.XIconifyWindow.argtypes = [_vp, _ul, _ci]
_T.XTestFakeMotionEvent.argtypes = [_vp, _ci, _ci, _ci, _ul]
_T.XTestFakeButtonEvent.argtypes = [_vp, _cu, _ci, _ul]
_T.XTestFakeKeyEvent.argtypes = [_vp, _cu, _ci, _ul]


def highest_fitting_scale(width, height):
    """The highest scale the client keeps (platform/system/screen_scale.cpp): the higher of the
    quarter step and the highest scale that leaves whole pixels both ways, never below 1."""
    quarter = int(min(width / 1024, height / 768) * 4 + 1e-9) / 4
    g = math.gcd(width, height)
    a, b = width // g, height // g
    k = max(-(-1024 // a), -(-768 // b))
    return max(1.0, quarter, g / k)


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", _ci), ("y", _ci), ("width", _ci), ("height", _ci), ("border_width", _ci), ("depth", _ci),
                ("visual", _vp), ("root", _ul), ("c_class", _ci), ("bit_gravity", _ci), ("win_gravity", _ci),
                ("backing_store", _ci), ("backing_planes", _ul), ("backing_pixel", _ul), ("save_under", _ci),
                ("colormap", _ul), ("map_installed", _ci), ("map_state", _ci), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", _ci), ("screen", _vp)]


_X.XGetWindowAttributes.argtypes = [_vp, _ul, ctypes.POINTER(_XWindowAttributes)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", _ci), ("height", _ci), ("xoffset", _ci), ("format", _ci),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", _ci), ("bitmap_unit", _ci),
                ("bitmap_bit_order", _ci), ("bitmap_pad", _ci), ("depth", _ci), ("bytes_per_line", _ci),
                ("bits_per_pixel", _ci), ("red_mask", _ul), ("green_mask", _ul), ("blue_mask", _ul),
                ("obdata", _vp), ("create_image", _vp),
                # XDestroyImage is a macro: images are freed through their own function table
                ("destroy_image", ctypes.CFUNCTYPE(_ci, _vp))]


# Windows vanish while the tree is walked (a dialog closes): such errors are expected, not fatal.
_ERROR_HANDLER = ctypes.CFUNCTYPE(_ci, _vp, _vp)(lambda d, e: 0)
_X.XSetErrorHandler(_ERROR_HANDLER)

# What a window is to the examinee: its title, where it is on the screen (root coordinates of its
# client area), its size, and its X id. `override` marks pop-ups the manager does not frame.
Window = namedtuple("Window", "title x y width height xid override")

_SHIFTED = set('~!@#$%^&*()_+{}|:"<>?') | set("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
_KEYSYM_OF = {" ": "space", "\n": "Return", "\t": "Tab", "-": "minus", "=": "equal", ".": "period", ",": "comma",
              "/": "slash", ";": "semicolon", "'": "apostrophe", "[": "bracketleft", "]": "bracketright",
              "\\": "backslash", "`": "grave", "~": "asciitilde", "!": "exclam", "@": "at", "#": "numbersign",
              "$": "dollar", "%": "percent", "^": "asciicircum", "&": "ampersand", "*": "asterisk",
              "(": "parenleft", ")": "parenright", "_": "underscore", "+": "plus", "{": "braceleft",
              "}": "braceright", "|": "bar", ":": "colon", '"': "quotedbl", "<": "less", ">": "greater",
              "?": "question"}
_MODIFIER = {"ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}


class WalkFailure(Exception):
    """The walk cannot go on: a window did not come, or the geometry check failed."""


# The messages the client shows by itself, whatever the examinee is doing at that moment, by name:
# how the examinee knows one (a text of its window) and how an examinee answers it ("press" its
# button, or "wait" until it closes by itself). A walk allows those its step may rightly meet
# (Screen.allow); one it does not allow fails the walk with its text.
READ_REMINDER = "考试已经开始倒计时，请尽快阅读考场规则并点击“我已阅读”按钮，进入作答界面。"
MESSAGES = {
    # The waiting window's countdown runs in real time: a slow reader is reminded.
    "read reminder": (lambda t: t == READ_REMINDER, "press"),
    # A part with less than five minutes left; the box closes itself after 6 s.
    "part warning": (lambda t: re.fullmatch("“.+”的剩余作答时间已不足5分钟。", t) is not None, "wait"),
    # The whole exam with less than five minutes left; closes itself likewise.
    "exam warning": (lambda t: t == "考试剩余时间已不足5分钟", "wait"),
}


class Screen:
    """One X display seen and driven by an examinee."""

    def __init__(self, display, shot_dir, prefix="", full_screen=(), pace=1.0, watch=True, keys_only=False):
        self.d = _X.XOpenDisplay(display.encode())
        if not self.d:
            raise WalkFailure("no display " + display)
        self.root = _X.XDefaultRootWindow(self.d)
        a = _XWindowAttributes()
        _X.XGetWindowAttributes(self.d, self.root, ctypes.byref(a))
        self.width, self.height = a.width, a.height
        self.shot_dir = shot_dir
        self.prefix = prefix
        # Titles (whole) of the windows that must cover the screen whenever they are mapped.
        self.full_screen = list(full_screen)
        self.pace = pace
        # Qt's accessibility bridge gives places in the client's device-independent pixels: under
        # a Qt scale factor they are turned into the screen's. The client lowers a factor that
        # leaves less than 1024 x 768 of them on the screen (the screens here set no Xft.dpi).
        asked = float(os.environ.get("QT_SCALE_FACTOR") or 1)
        fits = highest_fitting_scale(self.width, self.height)
        self.scale = fits if asked > fits + 1e-9 else asked
        self.shots = []
        self._atspi = None
        self.started = time.time()
        self._first_seen = {}  # X id -> when windows() first saw it mapped
        self._top_of = {}  # control -> the top-level window it was last seen in
        self._focus_listener = None
        self._focus_source = None  # the accessible the last focus event named
        self._a = {n: _X.XInternAtom(self.d, n.encode(), 0) for n in
                   ("_NET_WM_NAME", "UTF8_STRING", "WM_NAME", "WM_STATE", "_NET_CLIENT_LIST", "STRING")}
        # The client's own messages (MESSAGES) the walk may meet now; the reminder until the rules
        # have been read (practice_path.rules_taken).
        self.allowed = {"read reminder"}
        self.keys_only = keys_only  # messages are answered by keyboard
        self._seen_windows = {}  # X id -> (message name or "", its text) once read
        self._answering = False
        self.watch_record = None
        self._watcher = None
        if watch and display:
            self._start_watch(display)

    # ---- reading the screen
    def _prop(self, w, name, kind, length=4096):
        t, f, items, rest = _ul(), _ci(), _ul(), _ul()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        ok = _X.XGetWindowProperty(self.d, w, self._a[name], 0, length, 0, kind, ctypes.byref(t), ctypes.byref(f),
                                   ctypes.byref(items), ctypes.byref(rest), ctypes.byref(data))
        if ok != 0 or not data or t.value == 0:
            if data:
                _X.XFree(data)
            return None
        unit = {8: 1, 16: 2, 32: ctypes.sizeof(_ul)}[f.value]
        raw = ctypes.string_at(data, items.value * unit)
        _X.XFree(data)
        return raw

    def _title(self, w):
        raw = self._prop(w, "_NET_WM_NAME", self._a["UTF8_STRING"])
        if raw is None:
            raw = self._prop(w, "WM_NAME", 0)  # AnyPropertyType
        return raw.decode("utf-8", "replace") if raw else ""

    def _children(self, w):
        r, p = _ul(), _ul()
        kids = ctypes.POINTER(_ul)()
        n = _cu()
        if not _X.XQueryTree(self.d, w, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            _X.XFree(kids)
        return out

    def _attrs(self, w):
        a = _XWindowAttributes()
        if not _X.XGetWindowAttributes(self.d, w, ctypes.byref(a)):
            return None
        return a

    def _client_below(self, w, depth=3):
        """The window carrying WM_STATE at or below w (a manager's frame holds its client inside)."""
        if self._prop(w, "WM_STATE", self._a["WM_STATE"], 2) is not None:
            return w
        if depth == 0:
            return None
        for k in self._children(w):
            c = self._client_below(k, depth - 1)
            if c:
                return c
        return None

    def _window(self, w, override):
        a = self._attrs(w)
        if a is None or a.map_state != 2:  # IsViewable: mapped, and its frame too
            return None
        x, y, child = _ci(), _ci(), _ul()
        _X.XTranslateCoordinates(self.d, w, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        return Window(self._title(w), x.value, y.value, a.width, a.height, w, override)

    def windows(self):
        """The mapped top-level client windows, bottom to top, with their geometry in root coordinates."""
        out = []
        for top in self._children(self.root):
            a = self._attrs(top)
            if a is None or a.map_state != 2:
                continue
            client = self._client_below(top)
            if client is None:
                # No manager (nothing sets WM_STATE), or an unframed pop-up: the root's child itself.
                # Bits of the manager itself (openbox's own unnamed windows) carry no title or size.
                client = top
            win = self._window(client, bool(a.override_redirect))
            if win is not None and win.width > 1 and win.height > 1:
                out.append(win)
        now = time.time()
        for w in out:
            self._first_seen.setdefault(w.xid, now)
        for gone in set(self._first_seen) - {w.xid for w in out}:
            del self._first_seen[gone]
        return out

    def covering(self, win):
        """The titles of the mapped windows stacked above win that overlap it (empty: nothing covers it)."""
        stack = self.windows()
        ids = [w.xid for w in stack]
        if win.xid not in ids:
            return ["(the window is not mapped)"]
        above = stack[ids.index(win.xid) + 1:]
        return [w.title or hex(w.xid) for w in above
                if w.x < win.x + win.width and win.x < w.x + w.width and w.y < win.y + win.height and
                win.y < w.y + w.height]

    def find(self, title_part):
        """The topmost mapped window whose title holds title_part, or None."""
        for w in reversed(self.windows()):
            if title_part in w.title:
                return w
        return None

    def pixel(self, x, y):
        """(r, g, b) of one point of the screen."""
        p = _X.XGetImage(self.d, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)
        if not p:
            return (0, 0, 0)
        img = ctypes.cast(p, ctypes.POINTER(_XImage)).contents
        b, g, r = img.data[0], img.data[1], img.data[2]
        img.destroy_image(p)
        return r, g, b

    def shot(self, name):
        """Saves the whole screen (the root window) as <shot_dir>/<prefix><name>_<W>x<H>.png; its path."""
        W, H = self.width, self.height
        p = _X.XGetImage(self.d, self.root, 0, 0, W, H, 0xFFFFFFFF, 2)
        if not p:
            raise WalkFailure("the screen cannot be read")
        img = ctypes.cast(p, ctypes.POINTER(_XImage)).contents
        bpl = img.bytes_per_line
        buf = ctypes.string_at(img.data, bpl * H)
        img.destroy_image(p)
        raw = bytearray()
        line = bytearray(W * 3)
        for y in range(H):
            row = buf[y * bpl: y * bpl + W * 4]
            line[0::3], line[1::3], line[2::3] = row[2::4], row[1::4], row[0::4]
            raw += b"\0" + line

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xffffffff)

        path = os.path.join(self.shot_dir, f"{self.prefix}{name}_{W}x{H}.png")
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + chunk(b"IEND", b""))
        self.shots.append(path)
        print("shot:", path, flush=True)
        return path

    # ---- the geometry check
    def geometry_problems(self):
        """What is wrong with the windows on the screen now: one text per window."""
        W, H = self.width, self.height
        out = []
        for w in self.windows():
            where = f"'{w.title}' at {w.x},{w.y} size {w.width}x{w.height} on a {W}x{H} screen"
            if w.x < 0 or w.y < 0 or w.x + w.width > W or w.y + w.height > H:
                out.append("window leaves the screen: " + where)
            elif w.title in self.full_screen and (w.x, w.y, w.width, w.height) != (0, 0, W, H):
                out.append("full-screen window does not cover the screen: " + where)
        return out

    def check_geometry(self, settle=2.0):
        """Fails the walk when a window leaves the screen or a full-screen one does not cover it.
        A window that is still being placed gets `settle` seconds."""
        end = time.time() + settle
        while True:
            problems = self.geometry_problems()
            if not problems:
                return
            if time.time() >= end:
                break
            time.sleep(0.2)
        self.shot("geometry_failure")
        raise WalkFailure("geometry: " + "; ".join(problems))

    def step(self, text):
        """Announces a step of the walk and checks the geometry of what is on the screen."""
        print(f"step: {text}  [{time.time() - self.started:.1f} s]", flush=True)
        self.check_geometry()

    # ---- waiting
    def wait_for(self, what, pred, timeout=30.0):
        """Polls pred() until it gives something true, which is returned; fails after timeout.
        The client's own messages are answered on the way (answer_messages); the time an examinee
        takes for one is added to the timeout."""
        found = self.poll(pred, timeout)
        if found:
            return found
        self.shot("timeout")
        raise WalkFailure(f"waiting for {what}; windows: {self.describe()}")

    def poll(self, pred, timeout):
        """Polls pred() (answering the client's own messages) for up to timeout seconds; what it
        gave last."""
        end = time.time() + timeout
        while True:
            begun = time.time()
            if self.answer_messages():
                end += time.time() - begun
            found = pred()
            if found or time.time() >= end:
                return found
            time.sleep(0.2)

    def act(self, what, action, until, timeout=10.0, tries=1):
        """Does action(), then waits up to timeout for until() to give something true, which is
        returned; done again up to `tries` times. A message of the client's own answered meanwhile
        may have taken the action: it is done again then, without counting as a try."""
        tried = interrupted = 0
        while tried < tries:
            action()
            end = time.time() + timeout
            again = False
            while time.time() < end:
                if self.answer_messages():
                    again = True
                    break
                found = until()
                if found:
                    return found
                time.sleep(0.2)
            if again and interrupted < 5:
                interrupted += 1
                continue
            tried += 1
        self.shot("timeout")
        raise WalkFailure(f"waiting for {what}; windows: {self.describe()}")

    def wait_window(self, title_part, timeout=30.0):
        """Waits until a window whose title holds title_part is mapped; prints and returns it."""
        w = self.wait_for(f"the window '{title_part}'", lambda: self.find(title_part), timeout)
        print(f"window: '{w.title}' at {w.x},{w.y} size {w.width}x{w.height}", flush=True)
        return w

    def wait_gone(self, title_part, timeout=15.0):
        self.wait_for(f"the window '{title_part}' to close", lambda: self.find(title_part) is None, timeout)

    def wait_colour(self, what, x, y, pred, timeout=30.0):
        """Waits until the point's colour satisfies pred((r, g, b))."""
        return self.wait_for(f"{what} at {x},{y}", lambda: pred(self.pixel(x, y)), timeout)

    def describe(self):
        """The windows on the screen, with the texts of each that is no full-screen one."""
        out = []
        for w in self.windows():
            line = f"'{w.title}' {w.x},{w.y} {w.width}x{w.height}"
            if w.title not in self.full_screen and self.controls_available():
                try:
                    texts = self._window_texts(w)
                except Exception:
                    texts = []
                if texts:
                    line += " saying " + " | ".join(t.replace("\n", " ") for t in texts)
            out.append(line)
        return ", ".join(out)

    # ---- the client's own messages
    def allow(self, *names):
        """The client's messages (names of MESSAGES) the steps to come may rightly meet."""
        unknown = set(names) - set(MESSAGES)
        if unknown:
            raise WalkFailure(f"no message named {sorted(unknown)}")
        self.allowed |= set(names)

    def forbid(self, *names):
        self.allowed -= set(names)

    def _window_texts(self, win, roles=("label",)):
        """The names of the showing controls (of the roles) of a top-level window, found by its
        accessible name: the X title without what Qt appends (" — " and the program's name)."""
        base = win.title.split(" — ")[0]
        out = []
        for _, top in self._tops():
            try:
                if (top.get_name() or "") != base:
                    continue
            except Exception:
                continue
            for c, _ in self._showing(top):
                try:
                    if c.get_role_name() in roles and c.get_name():
                        out.append(c.get_name())
                except Exception:  # the control went away while it was read
                    continue
        return out

    def answer_messages(self):
        """Answers each of the client's own messages (MESSAGES) on the screen as an examinee would,
        and fails the walk on one the step does not allow, with its text. True when one was
        answered. A window that shows no text for 5 s is no message."""
        if self._answering or not self.controls_available():
            return False
        wins = [w for w in self.windows() if w.title not in self.full_screen]
        for gone in set(self._seen_windows) - {w.xid for w in wins}:
            del self._seen_windows[gone]
        answered = False
        for w in wins:
            if w.xid not in self._seen_windows:
                try:
                    texts = self._window_texts(w)
                except Exception:
                    texts = []
                hit = next(((n, t) for t in texts for n, (match, _) in MESSAGES.items() if match(t)), None)
                if hit is None and not texts and time.time() - self._first_seen.get(w.xid, 0) < 5:
                    continue  # not readable yet
                self._seen_windows[w.xid] = hit or ("", "")
            name, text = self._seen_windows[w.xid]
            if not name:
                continue
            if name not in self.allowed:
                self.shot("message_not_allowed")
                raise WalkFailure(f"the client showed the message '{text}' ({name}) where the walk does not "
                                  f"expect it; windows: {self.describe()}")
            self._answering = True
            try:
                self._answer(w, name, text)
            finally:
                self._answering = False
            answered = True
        return answered

    def _answer(self, win, name, text):
        how = MESSAGES[name][1]
        begun = time.time()
        base = win.title.split(" — ")[0]

        def gone():
            return all(w.xid != win.xid for w in self.windows())
        if how == "press":
            end = time.time() + 60
            while not gone():
                if time.time() >= end:
                    raise WalkFailure(f"the message '{text}' did not close when answered")
                if self.keys_only:
                    self.tab_to("the message's button", lambda f: f[0] == "push button" and f[1].startswith("确定"),
                                limit=8)
                    self.key("space")
                else:
                    x, y, w, h = self.control("确定", role="push button", exact=False, within=base, timeout=20)
                    self.click(x + w // 2, y + h // 2)
                t = time.time() + 4
                while time.time() < t and not gone():
                    time.sleep(0.2)
        else:
            end = time.time() + 60
            while not gone():
                if time.time() >= end:
                    raise WalkFailure(f"the message '{text}' did not close by itself")
                time.sleep(0.2)
        print(f"message: {text.replace(chr(10), ' ')} -> {how} "
              f"[{begun - self.started:.1f} s, {time.time() - begun:.1f} s]", flush=True)

    # ---- the record of what the client showed
    def _start_watch(self, display):
        """Starts the watcher (this file run as a program, a process of its own so that it looks
        while the walk acts): it records every window the client maps, with the texts of each
        that is no full-screen one and the clocks on the screen then."""
        fd, self.watch_record = tempfile.mkstemp(prefix="watch.", suffix=".jsonl")
        os.close(fd)
        self._watcher = subprocess.Popen(
            [sys.executable, "-B", os.path.abspath(__file__), "watch", display, self.watch_record,
             json.dumps(self.full_screen)])
        atexit.register(self._stop_watch)

    def _stop_watch(self):
        if self._watcher is not None:
            self._watcher.terminate()
            try:
                self._watcher.wait(5)
            except subprocess.TimeoutExpired:
                self._watcher.kill()
            self._watcher = None
            for e in self.watched():
                what = " | ".join(t.replace("\n", " ") for t in e.get("texts", []))
                clocks = " ".join(f"{k}{v}" for k, v in e.get("clocks", {}).items())
                print(f"watched: {e['t']:.1f} s {e['event']} '{e['title']}' {what} {clocks}".rstrip(), flush=True)
            os.remove(self.watch_record)

    def watched(self):
        """What the watcher recorded so far: one dict per event, in order: "t" (seconds since the
        walk began), "event" ("shown", "closed", "message"), "title", and for a message "texts"
        (the labels of its window) and "clocks" (each clock on the screen as caption: seconds)."""
        out = []
        try:
            with open(self.watch_record, encoding="utf-8") as f:
                for line in f:
                    if line.endswith("\n"):
                        e = json.loads(line)
                        e["t"] -= self.started
                        out.append(e)
        except (OSError, TypeError):
            pass
        return out

    def wait_watched(self, what, pred, timeout=30.0):
        """Waits until the watcher has recorded an event that satisfies pred; the event."""
        return self.wait_for(what, lambda: next((e for e in self.watched() if pred(e)), None), timeout)

    def clocks(self, fresh=False):
        """The clocks on the client's full-screen windows: a label reading hh:mm:ss, by the caption
        to its left on its line, as {caption: seconds}. `fresh`: read live, past the caches."""
        labels = []
        for _, top in self._tops(fresh=fresh):
            try:
                if (top.get_name() or "") not in self.full_screen:
                    continue
            except Exception:
                continue
            for c, _ in self._showing(top):
                try:
                    if c.get_role_name() == "label" and c.get_name():
                        labels.append((c.get_name(),) + self._extents(c))
                except Exception:
                    continue
        out = {}
        for text, x, y, w, h in labels:
            m = re.fullmatch(r"(\d\d):(\d\d):(\d\d)", text)
            if not m or w <= 0:
                continue
            left = [c for c in labels if abs(c[2] - y) < 12 and c[1] < x and c[3] > 0 and not re.fullmatch(
                r"[\d:]+", c[0])]
            caption = max(left, key=lambda c: c[1])[0] if left else ""
            out[caption] = int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3])
        return out

    # ---- pointer and keys
    def _sync(self, pause):
        _X.XFlush(self.d)
        time.sleep(pause * self.pace)

    def move(self, x, y):
        _T.XTestFakeMotionEvent(self.d, -1, int(x), int(y), 0)
        self._sync(0.08)

    def click(self, x, y, button=1, settle=0.15):
        self.move(x, y)
        _T.XTestFakeButtonEvent(self.d, button, 1, 0)
        self._sync(0.05)
        _T.XTestFakeButtonEvent(self.d, button, 0, 0)
        self._sync(settle)

    def click_in(self, win, dx, dy, **kw):
        """Clicks at a point given relative to a window's top-left corner."""
        self.click(win.x + dx, win.y + dy, **kw)

    def _keycode(self, keysym_name):
        ks = _X.XStringToKeysym(keysym_name.encode())
        if ks == 0:
            raise WalkFailure("no key named " + keysym_name)
        kc = _X.XKeysymToKeycode(self.d, ks)
        if kc == 0:
            raise WalkFailure("no key on the keyboard for " + keysym_name)
        return kc

    def _press(self, kc, down):
        _T.XTestFakeKeyEvent(self.d, kc, 1 if down else 0, 0)
        self._sync(0.03)

    def key(self, *combos):
        """Presses keys by keysym name; "ctrl+shift+F6" holds the modifiers around the last key."""
        for combo in combos:
            parts = combo.split("+") if len(combo) > 1 else [combo]
            mods = [self._keycode(_MODIFIER.get(m.lower(), m)) for m in parts[:-1]]
            kc = self._keycode(parts[-1])
            for m in mods:
                self._press(m, True)
            self._press(kc, True)
            self._press(kc, False)
            for m in reversed(mods):
                self._press(m, False)

    def type_text(self, text):
        """Types ASCII text as key presses (Shift where the character needs it)."""
        shift = self._keycode("Shift_L")
        for ch in text:
            kc = self._keycode(_KEYSYM_OF.get(ch, ch))
            needs_shift = ch in _SHIFTED and _X.XkbKeycodeToKeysym(self.d, kc, 0, 0) != _X.XStringToKeysym(
                _KEYSYM_OF.get(ch, ch).encode())
            if needs_shift:
                self._press(shift, True)
            self._press(kc, True)
            self._press(kc, False)
            if needs_shift:
                self._press(shift, False)

    # ---- controls as assistive technology sees them
    def controls_available(self):
        if self._atspi is None:
            self._atspi = False
            if os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
                try:
                    import gi
                    gi.require_version("Atspi", "2.0")
                    from gi.repository import Atspi
                    self._atspi = Atspi
                except (ImportError, ValueError):
                    pass
        return bool(self._atspi)

    def _tops(self, within=None, active=False, fresh=False):
        """Each top-level accessible of each application on the bus, as ((application, index), top).
        `within`: only those whose name holds it; `active`: only the active one; `fresh`: the
        applications' caches cleared first, so states and names are read live."""
        if not self.controls_available():
            raise WalkFailure("no accessibility bus: controls cannot be read")
        A = self._atspi
        desk = A.get_desktop(0)
        for i in range(desk.get_child_count()):
            app = desk.get_child_at_index(i)
            if app is None:
                continue
            if fresh:
                try:
                    app.set_cache_mask(A.Cache.CHILDREN | A.Cache.ROLE | A.Cache.INTERFACES)
                    app.clear_cache()
                except Exception:
                    pass
            try:
                n = app.get_child_count()
            except Exception:  # the application went away while it was read
                continue
            for j in range(n):
                try:
                    top = app.get_child_at_index(j)
                    if top is None:
                        continue
                    if within is not None and within not in (top.get_name() or ""):
                        continue
                    if active and not top.get_state_set().contains(A.StateType.ACTIVE):
                        continue
                except Exception:
                    continue
                yield (i, j), top

    def _showing(self, node, depth=0):
        """Each showing control below node, depth first (40 levels at most), as (control, its
        states). A control that goes away while it is read is passed over with what it holds."""
        A = self._atspi
        try:
            n = node.get_child_count()
        except Exception:
            return
        for i in range(n):
            try:
                c = node.get_child_at_index(i)
                if c is None:
                    continue
                states = c.get_state_set()
                if not states.contains(A.StateType.SHOWING):
                    continue
            except Exception:
                continue
            yield c, states
            if depth < 40:
                yield from self._showing(c, depth + 1)

    def accessibles(self, within=None, active=False, fresh=False):
        """The one walk of the accessibility tree: each showing control of the top-level windows
        (see _tops for the arguments), as (top key, control, its states)."""
        for key, top in self._tops(within, active, fresh):
            for c, states in self._showing(top):
                yield key, c, states

    def _extents(self, c, coords=None):
        A = self._atspi
        k = self.scale
        e = c.get_extents(A.CoordType.SCREEN if coords is None else coords)
        return round(e.x * k), round(e.y * k), round(e.width * k), round(e.height * k)

    def text_of(self, c):
        """What a text control holds; None when it cannot be read."""
        try:
            return self._atspi.Text.get_text(c, 0, -1)
        except Exception:  # the control went away while it was read
            return None

    def controls(self, within=None):
        """Every showing control of the client's windows: (role, name, x, y, width, height), screen
        coordinates. `within` limits the search to the top-level accessible whose name holds it;
        their places are then taken relative to that window as the X server has it (Qt reports a
        new window's controls at the window's old place until a window manager has placed it)."""
        if not self.controls_available():
            raise WalkFailure("no accessibility bus: controls cannot be found by name")
        A = self._atspi
        out = []
        win = self.find(within) if within is not None else None

        def inside(x, y, w, h):
            return win.x <= x and win.y <= y and x + w <= win.x + win.width and y + h <= win.y + win.height

        for top_key, c, _ in self.accessibles(within):
            try:
                x, y, w, h = self._extents(c)
                if win and not inside(x, y, w, h):
                    # The window-relative place instead; the size stays as on the screen
                    # (Qt's bridge grows window-relative sizes by the window's offset).
                    x, y, _, _ = self._extents(c, A.CoordType.WINDOW)
                    x, y = x + win.x, y + win.y
                out.append((c.get_role_name(), c.get_name() or "", x, y, w, h))
                self._top_of[out[-1]] = top_key
            except Exception:  # the control went away while it was read
                continue
        return out

    def _describe_focus(self, c, states=None):
        A = self._atspi
        if states is None:
            states = c.get_state_set()
        if not states.contains(A.StateType.FOCUSED) or not states.contains(A.StateType.SHOWING):
            return None
        text = (self.text_of(c) or "") if states.contains(A.StateType.EDITABLE) else ""
        return (c.get_role_name(), c.get_name() or "") + self._extents(c) + (text,)

    def _focus_event(self):
        """The control the last focus event named, once the events that came are taken in."""
        from gi.repository import GLib
        A = self._atspi
        if self._focus_listener is None:
            def on_focus(event):
                if event.detail1 and event.source is not None and event.source.get_role_name() not in (
                        "list item", "table cell", "tree item", "page tab"):
                    self._focus_source = event.source
            self._focus_callback = on_focus
            self._focus_listener = A.EventListener.new(on_focus)
            self._focus_listener.register("object:state-changed:focused")
        context = GLib.MainContext.default()
        end = time.time() + 0.3
        while time.time() < end:
            if not context.iteration(False):
                time.sleep(0.02)
                if not context.pending():
                    break
        if self._focus_source is None:
            return None
        try:
            return self._describe_focus(self._focus_source)
        except Exception:
            return None

    def focused(self):
        """The control that has the keyboard focus, as (role, name, x, y, width, height, text), or
        None; text is what an editable control holds. The accessibility bus's focus events say
        which; where none has come yet, the tree is searched."""
        if not self.controls_available():
            raise WalkFailure("no accessibility bus: the focus cannot be read")
        try:
            found = self._focus_event()
        except Exception:
            found = None
        return found or self._focused_in_tree()

    def _focused_in_tree(self):
        # States and names read live: a cached focused state outlives the focus, and a cached name
        # the picture button's new words.
        for _, top in self._tops(active=True, fresh=True):
            found = []
            for c, states in self._showing(top):
                try:
                    f = self._describe_focus(c, states)
                except Exception:  # the control went away while it was read
                    continue
                if f:
                    found.append(f)
            # The current item of a list or a tab bar keeps its focused state after the list has
            # lost the focus: the control itself counts first, an item only when the list holds the
            # focus.
            own = [f for f in found if f[0] not in ("list item", "table cell", "tree item", "page tab")]
            if own:
                return own[0]
            if found:
                return found[0]
        return None

    def tab_to(self, what, pred, back=False, limit=40):
        """Presses Tab (Shift+Tab when back) until the focused control satisfies pred (given the
        focused() tuple); fails when `limit` presses do not reach it. The control reached must lie on
        the screen. Returns the focused() tuple."""
        seen = []
        restarts = 0
        press = 0
        while press <= limit:
            if self.answer_messages() and restarts < 3:
                # A message of the client's own took the keys: answered, the way starts again.
                restarts += 1
                press = 0
                seen.append("(a message answered)")
            f = self.wait_for("the keyboard focus", lambda: self.focused() or None, 5) if press == 0 else self.focused()
            if f and pred(f):
                self.check_reachable([f[:6]])
                print(f"focus: {f[0]} '{f[1]}' after {press} {'Shift+Tab' if back else 'Tab'}", flush=True)
                return f
            seen.append(f"{f[0]} '{f[1]}'" if f else "nothing")
            if press < limit:
                self.key("shift+Tab" if back else "Tab")
                time.sleep(0.1 * self.pace)
            press += 1
        self.shot("focus_failure")
        raise WalkFailure(f"{what} not reached by {'Shift+Tab' if back else 'Tab'}; the focus went: " + " -> ".join(seen))

    def control(self, name, role=None, timeout=20.0, exact=True, within=None, index=0):
        """Waits for a showing control by accessible name (and role); (x, y, width, height) on the
        screen. `index` picks among several with the same name, in the order of the tree."""
        hit = []

        def look():
            hits = [c for c in self.controls(within) if (c[1] == name if exact else name in c[1])
                    and (role is None or c[0] == role) and c[4] > 0 and c[5] > 0]
            if len(hits) <= index:
                return None
            hit[:] = [hits[index]]
            x, y, w, h = hits[index][2:]
            if within is not None:
                # Under a window manager Qt may report a new window's controls relative to where
                # the window was before the manager placed it: they count once they lie in it.
                win = self.find(within)
                if win is None or not (win.x <= x and win.y <= y and x + w <= win.x + win.width
                                       and y + h <= win.y + win.height):
                    return None
            # A window manager maps a window a moment after Qt reports its controls, and a click
            # that comes at once can go astray: the window at the control must have settled.
            return (x, y, w, h) if self._settled_at(x + w // 2, y + h // 2) else None
        try:
            found = self.wait_for(f"the control '{name}'" + (f" ({role})" if role else ""), look, timeout)
        except WalkFailure as e:
            seen = sorted({f"{c[0]} '{c[1]}'" for c in self.controls(within) if c[1]})
            raise WalkFailure(f"{e}; controls: {', '.join(seen)[:3000]}") from None
        self.check_reachable(hit)
        return found

    def check_reachable(self, controls):
        """Fails the walk when a control the examinee needs lies (partly) off the screen, or when
        a text label covers part of a button (a label wholly around it is its background)."""
        problems = []
        labels = None
        for role, name, x, y, w, h in controls:
            if x < 0 or y < 0 or x + w > self.width or y + h > self.height:
                problems.append(f"'{name}' ({role}) at {x},{y} size {w}x{h} leaves the {self.width}x{self.height} screen")
                continue
            if role != "push button":
                continue
            if labels is None:
                labels = [c for c in self.controls() if c[0] == "label" and c[1].strip() and c[4] > 0 and c[5] > 0]
            top = self._top_of.get((role, name, x, y, w, h))
            for _, text, lx, ly, lw, lh in [c for c in labels if self._top_of.get(c) == top]:
                around = lx <= x and ly <= y and lx + lw >= x + w and ly + lh >= y + h
                if not around and min(x + w, lx + lw) - max(x, lx) > 2 and min(y + h, ly + lh) - max(y, ly) > 2:
                    problems.append(f"the label '{text}' at {lx},{ly} {lw}x{lh} covers the button '{name}' "
                                    f"at {x},{y} {w}x{h}")
        if problems:
            self.shot("unreachable")
            raise WalkFailure("unreachable: " + "; ".join(problems))

    def _settled_at(self, x, y, settle=1.0):
        at = [w for w in self.windows() if w.x <= x < w.x + w.width and w.y <= y < w.y + w.height]
        return bool(at) and time.time() - self._first_seen.get(at[-1].xid, 0) >= settle

    def click_control(self, name, role=None, timeout=20.0, until=None, **kw):
        """Clicks the middle of a control. With `until` (a predicate), waits up to 4 s for it and
        clicks again when it did not come (at most three clicks): under a window manager the
        first click on a window that has just been mapped may only give it the focus. Each
        repeated click is printed ("again:")."""
        attempt = 0
        while attempt < (3 if until else 1):
            x, y, w, h = self.control(name, role, timeout, **kw)
            if attempt:
                print(f"again: '{name}' at {x},{y} {w}x{h}; windows: {self.describe()}; same name: "
                      f"{[c for c in self.controls() if c[1] == name]}", flush=True)
            self.click(x + w // 2, y + h // 2)
            if until is None:
                return x, y, w, h
            # A message of the client's own that came meanwhile may have taken the click: it is
            # answered, and the click does not count. A busy machine gets longer each time.
            end = time.time() + 4 * (attempt + 1)
            interrupted = False
            while time.time() < end:
                if self.answer_messages():
                    interrupted = True
                if until():
                    return x, y, w, h
                if interrupted:
                    break
                time.sleep(0.2)
            attempt += 0 if interrupted else 1
        raise WalkFailure(f"clicking '{name}' had no effect; windows: {self.describe()}")

    def pause(self, seconds):
        """Waits as an examinee who reads the screen: the client's own messages are answered."""
        self.poll(lambda: False, seconds)

    def state(self, name, role=None, state="ENABLED"):
        """Whether the first showing control of that name (and role) has the state (live, not
        cached); None when no such control shows."""
        A = self._atspi if self.controls_available() else None
        if A is None:
            raise WalkFailure("no accessibility bus: states cannot be read")
        for _, top in self._tops(fresh=True):
            for c, states in self._showing(top):
                try:
                    if c.get_name() == name and (role is None or c.get_role_name() == role):
                        return states.contains(getattr(A.StateType, state))
                except Exception:
                    continue
        return None

    def iconify(self, win):
        """Asks the window manager to minimise a window, as its title-bar button or a key would."""
        _X.XIconifyWindow(self.d, win.xid, 0)
        _X.XFlush(self.d)

    # Qt's standard buttons as they read untranslated.
    ENGLISH_BUTTONS = {"OK", "Cancel", "Yes", "No", "Yes to All", "No to All", "Abort", "Retry", "Ignore", "Close",
                       "Apply", "Reset", "Help", "Save", "Discard", "Open", "Save All", "Restore Defaults"}

    def english_buttons(self, within=None):
        """The push buttons that carry an untranslated standard text."""
        return [c[1] for c in self.controls(within) if c[0] == "push button" and
                c[1].replace("&", "") in self.ENGLISH_BUTTONS]

    def texts(self):
        """The contents of the showing text controls: edits, and read-only rich-text panes (which Qt's
        bridge gives as labels)."""
        out = []
        for _, c, _ in self.accessibles():
            try:
                if c.get_role_name() not in ("text", "label"):
                    continue
            except Exception:  # the control went away while it was read
                continue
            text = self.text_of(c)
            if text is not None:
                out.append(text)
        return out

    def tooltips(self):
        """The tooltips (accessible descriptions) of the showing controls, by the control as
        controls() gives it."""
        out = {}
        for _, c, _ in self.accessibles():
            try:
                tip = c.get_description() or ""
                if tip:
                    out[(c.get_role_name(), c.get_name() or "") + self._extents(c)] = tip
            except Exception:  # the control went away while it was read
                pass
        return out

    def checked(self, roles=("radio button", "check box")):
        """The names of the showing option controls that are checked."""
        out = []
        for _, c, states in self.accessibles():
            try:
                if c.get_role_name() in roles and states.contains(self._atspi.StateType.CHECKED):
                    out.append(c.get_name() or "")
            except Exception:  # the control went away while it was read
                pass
        return out

    def close(self):
        if self.d:
            _X.XCloseDisplay(self.d)
            self.d = None


def blue(rgb):
    """The blue of the client's main buttons."""
    r, g, b = rgb
    return b > 170 and r < 120 and g < 160


def run(walk):
    """Runs walk() and turns a WalkFailure into one FAIL line and exit status 1."""
    try:
        walk()
    except WalkFailure as e:
        print("FAIL", e, flush=True)
        sys.exit(1)
    print("OK", flush=True)


def _watch(display, record, full_screen):
    """The watcher (Screen._start_watch): records each window the client maps and closes, and the
    texts of each that is no full-screen one with the clocks on the screen then, one JSON line per
    event, until the walk ends."""
    s = Screen(display, "", full_screen=full_screen, watch=False)
    parent = os.getppid()
    known = {}  # X id -> [title, when first seen, its texts recorded (or given up)]
    with open(record, "a", encoding="utf-8") as out:
        def note(**e):
            out.write(json.dumps(e, ensure_ascii=False) + "\n")
            out.flush()
        while os.getppid() == parent:
            now = time.time()
            wins = s.windows()
            for w in wins:
                if w.xid not in known:
                    known[w.xid] = [w.title, now, w.title in full_screen]
                    note(t=now, event="shown", title=w.title, geometry=[w.x, w.y, w.width, w.height])
            for xid in set(known) - {w.xid for w in wins}:
                note(t=now, event="closed", title=known.pop(xid)[0])
            if s.controls_available():
                for w in wins:
                    k = known[w.xid]
                    if k[2]:
                        continue
                    try:
                        texts = s._window_texts(w)
                    except Exception:  # the window went away while it was read
                        texts = []
                    if texts:
                        try:
                            clocks = s.clocks()
                        except Exception:
                            clocks = {}
                        note(t=time.time(), event="message", title=w.title, shown=k[1], texts=texts, clocks=clocks)
                        k[2] = True
                    elif time.time() - k[1] > 5:
                        k[2] = True  # a window without texts: no message
            time.sleep(0.1)


if __name__ == "__main__" and sys.argv[1:2] == ["watch"]:
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    _watch(sys.argv[2], sys.argv[3], json.loads(sys.argv[4]))
