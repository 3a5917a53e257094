#!/usr/bin/env python3
"""The start-up bench's examinee (bench/startup_bench.cpp), on tests/outside/xexaminee.py. It acts at
once on every start-up window of the practice client and notes, on the monotonic clock, when each
window was ready for it and when it acted, then when the first question's text was on the screen.
For the baseline it waits for the bare program's text on the screen.

It learns first, in an untimed run: it goes the practice path through the accessibility bus (the
controls by name, as the walks do) and notes, window by window, what it clicked and typed and what
the controls it clicked look like on the screen when the window has come (their pixels, read
from the X server), then the exam window's title and the pixels of the question's text. A timed
run asks the X server alone: a window is ready when the controls it clicks show the pixels
learned and those of the window before that went with it are gone (a dialog closed over the
window it leaves behind), the exam window when the server reports it mapped, the text when its
pixels are there.
Each look is a read of a few pixels, so a ready time is known to within a look and a short
pause: it became true after the last look that missed it began (or after the examinee's last
action) and before the look that found it ended. Nothing in a timed run reads the client through
its own process.

usage: startup_examinee.py DISPLAY client|bare learn|timed FILE
  learn: writes what it learned to FILE (JSON); timed: reads it from FILE.
Prints "watching" once it can look (the bench starts the program then), then in a timed run
"ready <t> <t'> <window>", "acted <t>", "painted <t> <t'>" (t and t' the bounds; t is 0 where the
first look found it) and "look <seconds>" (each look that found something); a learning client run
prints "stem <text>" (the question's text). OK at the end."""
import base64
import ctypes
import json
import os
import sys
import time

from practice_path import FULL_SCREEN, choose_paper, confirm_data, log_in, pass_input_method_test, read_rules
from xexaminee import _X, Screen, WalkFailure, _XImage, run

_X.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_X.XPending.argtypes = [ctypes.c_void_p]
_X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_MAP_NOTIFY = 19


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class _XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


# Roles of the controls whose look tells that a window has come (an edit's caret blinks).
_SIGN_ROLES = ("push button", "list item", "check box", "radio button", "label")


class BenchScreen(Screen):
    """Polls without pause and checks nothing on the way: the client's windows were checked by
    the walks. The bench's screen has no window manager, so nothing moves a window after Qt has
    mapped it, a control can be clicked as soon as it is there and one click is enough. After
    each click the pointer leaves for the screen's corner, so no control is seen hovered."""

    def __init__(self, *args, learning=False, **kw):
        super().__init__(*args, watch=False, **kw)
        self.learning = learning
        # Since the examinee's last action: the program was found ready after `lo` (0: at once)
        # and before `hi`.
        self.lo, self.hi = 0.0, None
        self.steps = []  # learning: per window, its name, signs and actions
        self.snapshot = None  # learning: the whole screen when the window had come
        self.mapped = []  # X ids of top-level windows mapped since the last click
        self.clicking = None  # learning: the control click_control is clicking
        _X.XSelectInput(self.d, self.root, _SUBSTRUCTURE_NOTIFY_MASK)
        _X.XFlush(self.d)

    # ---- the X server's own reports
    def grab(self, x, y, w, h):
        """The rectangle's pixels, 4 bytes each, row after row (the padding byte masked out)."""
        p = _X.XGetImage(self.d, self.root, x, y, w, h, 0x00FFFFFF, 2)
        if not p:
            return b""
        img = ctypes.cast(p, ctypes.POINTER(_XImage)).contents
        bpl = img.bytes_per_line
        buf = ctypes.string_at(img.data, bpl * h)
        img.destroy_image(p)
        if bpl == w * 4:
            return buf
        return b"".join(buf[r * bpl: r * bpl + w * 4] for r in range(h))

    def take_events(self):
        """Notes the windows the server reports mapped since the last call."""
        ev = _XEvent()
        while _X.XPending(self.d):
            _X.XNextEvent(self.d, ctypes.byref(ev))
            if ev.type == _MAP_NOTIFY:
                self.mapped.append(ctypes.cast(ctypes.byref(ev), ctypes.POINTER(_XMapEvent)).contents.window)

    def mapped_window(self, title_fits):
        """A window covering the screen whose title fits, reported mapped by the server since the
        examinee's last click; None before."""
        self.take_events()
        for xid in self.mapped:
            a = self._attrs(xid)
            if a and a.width >= self.width and a.height >= self.height and title_fits(self._title(xid)):
                return xid
        return None

    # ---- waiting, with bounds
    def found(self):
        """The bounds of the moment the program was found ready; the next wait starts anew."""
        lo, hi = self.lo, self.hi
        self.lo, self.hi = 0.0, None
        return f"{lo:.4f} {hi:.4f}"

    def wait_for(self, what, pred, timeout=30.0):
        end = time.monotonic() + timeout
        missed = None  # when the last look that did not find it began
        while True:
            began = time.monotonic()
            found = pred()
            ended = time.monotonic()
            if found:
                if missed is not None:
                    self.lo = max(self.lo, missed)
                self.hi = max(self.hi or 0.0, ended)
                if not self.learning:
                    print(f"look {ended - began:.4f}", flush=True)
                return found
            if began >= end:
                raise WalkFailure(f"waiting for {what}; windows: {self.describe()}")
            missed = began
            # A short breath between looks; the X server serves the program too.
            time.sleep(0.01 if self.learning else 0.002)

    # ---- the walk's hooks
    def step(self, text):
        if self.learning:
            time.sleep(0.5)  # settled: what a timed run waits for is the window as it stays
            self.snapshot = self.grab(0, 0, self.width, self.height)
            # The controls of the window before that are no longer there (a dialog closed over
            # the window it leaves behind): a timed run waits for them to go too.
            gone = [g for g in self.steps[-1]["signs"] if self.cut(*g["rect"]) != g["pixels"]] if self.steps else []
            self.steps.append({"window": text, "signs": [], "gone": gone, "actions": []})
        else:
            print(f"ready {self.found()} {text}", flush=True)

    def check_geometry(self, settle=2.0):
        pass

    def check_reachable(self, controls):
        pass

    def _settled_at(self, x, y, settle=1.0):
        return True

    def shot(self, name):
        return ""

    def click_control(self, name, role=None, timeout=20.0, until=None, **kw):
        x, y, w, h = self.control(name, role, timeout, **kw)
        self.clicking = (role, name, x, y, w, h)
        self.click(x + w // 2, y + h // 2)
        if until is not None:
            self.wait_for(f"'{name}' to take effect", until, 10)
        return x, y, w, h

    def click(self, x, y, button=1, settle=0.0):
        if self.learning:
            self.learn_click(x, y)
        self.mapped.clear()
        self.take_events()
        self.mapped.clear()
        super().click(x, y, button, 0.0)
        super().move(self.width - 1, self.height - 1)
        self.acted()

    def type_text(self, text):
        if self.learning:
            self.steps[-1]["actions"].append(["type", text])
        super().type_text(text)
        self.acted()

    def acted(self):
        self.lo, self.hi = 0.0, None

    # ---- learning
    def learn_click(self, x, y):
        """Notes the click, and the look of the control clicked as the window came."""
        step = self.steps[-1]
        step["actions"].append(["click", x, y])
        if self.clicking is None:
            under = [c for c in self.controls() if c[2] <= x < c[2] + c[4] and c[3] <= y < c[3] + c[5]]
            if not under:
                raise WalkFailure(f"no control at {x},{y}")
            self.clicking = min(under, key=lambda c: c[4] * c[5])
        role, name, cx, cy, cw, ch = self.clicking
        self.clicking = None
        if role in _SIGN_ROLES:
            step["signs"].append({"control": name, "rect": [cx, cy, cw, ch], "pixels": self.cut(cx, cy, cw, ch)})

    def cut(self, x, y, w, h):
        """The rectangle's pixels from the snapshot, as text."""
        rows = (self.snapshot[(y + r) * self.width * 4 + x * 4:(y + r) * self.width * 4 + (x + w) * 4]
                for r in range(h))
        return base64.b64encode(b"".join(rows)).decode()


def showing(s, sign):
    """The rectangle shows what was learned."""
    return s.grab(*sign["rect"]) == sign["pixels"]


def unlike(s, sign):
    pixels, now = sign["pixels"], s.grab(*sign["rect"])
    return sum(1 for i in range(0, len(pixels), 4) if pixels[i:i + 4] != now[i:i + 4])


def decoded(signs):
    return [dict(g, pixels=base64.b64decode(g["pixels"])) for g in signs]


def wait_signs(s, what, signs, gone, timeout):
    """Waits until every sign shows and none of those that went with the window before does."""
    try:
        s.wait_for(what, lambda: all(showing(s, g) for g in signs) and not any(showing(s, g) for g in gone),
                   timeout)
    except WalkFailure as e:
        diff = "; ".join(f"'{g['control']}' at {g['rect']}: {unlike(s, g)} pixels differ" for g in signs)
        still = "; ".join(f"'{g['control']}' still there" for g in gone if showing(s, g))
        raise WalkFailure(f"{e}; {diff}; {still}") from None


def cjk(text):
    return any("\u4e00" <= ch <= "\u9fff" for ch in text)


def inked(s, rect):
    """Dark pixels in the rectangle: text drawn on the light page."""
    buf = s.grab(*rect)
    return sum(1 for i in range(0, len(buf), 4) if max(buf[i], buf[i + 1], buf[i + 2]) < 96)


def learn_text(s, find):
    """The place and pixels of the text control find() names, once it is drawn and settled."""
    def drawn():
        c = find()
        return c if c is not None and inked(s, c[2:6]) >= 30 else None
    c = s.wait_for("the text on the screen", drawn, 60)
    time.sleep(0.5)
    x, y, w, h = (max(0, v) for v in c[2:6])
    w, h = min(w, s.width - x), min(h, s.height - y)
    return {"control": c[1][:20], "rect": [x, y, w, h], "pixels": base64.b64encode(s.grab(x, y, w, h)).decode()}


BANK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "share", "sample", "bank", "sample_bank.json")


def learn_client(s, path):
    log_in(s, shoot=False)
    pass_input_method_test(s, shoot=False)
    confirm_data(s, shoot=False)
    choose_paper(s, shoot=False)
    read_rules(s, shoot=False)
    # The exam window, a window of its own covering the screen, after the waiting window's count.
    exam = s.wait_for("the exam window", lambda: s.mapped_window(lambda title: "考生端" in title), 60)
    title = s._title(exam)
    # The text of the sample paper's first question, which the bare program is to show.
    with open(BANK, encoding="utf-8") as f:
        bank = json.load(f)
    first = bank["papers"][0]["questions"][0]["id"]
    stem_text = next(q["stem"] for q in bank["questions"] if q["id"] == first)

    def stem():
        # The question's text pane (not named to the accessibility bus): right of the question's
        # number, on its line.
        cs = s.controls()
        num = next((c for c in cs if c[0] == "label" and c[1] == "1" and c[4] == c[5] and c[2] >= 216), None)
        if num is None:
            return None
        return next((c for c in cs if c[0] == "filler" and c[2] > num[2] + num[4] and num[3] <= c[3] < num[3] + 40
                     and c[4] > 200 and 12 <= c[5] <= 200), None)
    text = learn_text(s, stem)
    for st in s.steps:
        if not st["signs"]:
            raise WalkFailure(f"nothing to know the window '{st['window']}' by")
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"steps": s.steps, "exam_title": title, "text": text}, f)
    print("stem", stem_text, flush=True)


def timed_client(s, path):
    with open(path, encoding="utf-8") as f:
        learned = json.load(f)
    for st in learned["steps"]:
        wait_signs(s, f"the window '{st['window']}'", decoded(st["signs"]), decoded(st["gone"]), 60)
        s.step(st["window"])
        for act in st["actions"]:
            if act[0] == "click":
                s.click(act[1], act[2])
            else:
                s.type_text(act[1])
        print(f"acted {time.monotonic():.4f}", flush=True)
    s.wait_for("the exam window", lambda: s.mapped_window(lambda title: title == learned["exam_title"]), 60)
    s.step("exam window")
    wait_signs(s, "the question's text", decoded([learned["text"]]), [], 30)
    print(f"painted {s.found()}", flush=True)


def learn_bare(s, path):
    text = learn_text(s, lambda: next((c for c in s.controls() if c[0] == "label" and cjk(c[1]) and c[4] > 0), None))
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"text": text}, f)


def timed_bare(s, path):
    with open(path, encoding="utf-8") as f:
        learned = json.load(f)
    wait_signs(s, "the text", decoded([learned["text"]]), [], 60)
    print(f"painted {s.found()}", flush=True)


def main():
    display, side, mode, path = sys.argv[1:5]
    learning = mode == "learn"
    s = BenchScreen(display, "", full_screen=FULL_SCREEN, pace=0.0, learning=learning)
    if learning:
        s.controls()  # the accessibility bus and bindings set up before the program starts
    print("watching", flush=True)
    walks = {("client", True): learn_client, ("client", False): timed_client, ("bare", True): learn_bare,
             ("bare", False): timed_bare}
    run(lambda: walks[(side, learning)](s, path))


main()
