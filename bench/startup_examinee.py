#!/usr/bin/env python3
"""The start-up bench's examinee (bench/startup_bench.cpp), on tests/outside/xexaminee.py: it acts
at once on every start-up window of the practice client and notes, on the monotonic clock, when
each window was ready for it and when it acted, then when the first question's text was on the
screen. For the baseline it waits for the bare program's text on the screen.

A window is ready when everything the examinee waits for on it holds. Each thing it waits for
became true after the last look that did not find it began (or after the examinee's last action)
and before the look that found it ended, so the ready time is given as those two bounds: the
examinee's own reading of the accessibility bus (a walk over the controls) is not the program's
time, but the program answers it on its main thread, so it cannot be taken out exactly. The
examinee looks without settling pauses.

usage: startup_examinee.py DISPLAY client [X,Y,W,H]   (where the question's text was found before)
       startup_examinee.py DISPLAY bare
Prints "watching" once it can look (the bench starts the program then), "ready <t> <t'> <step>",
"acted <t>", "painted <t> <t'>" (t and t' the bounds; t is 0 where the first look found it),
"look <seconds>" (each look that found something), "stem <text>" and "place <x> <y> <w> <h>" (of
the question's text) lines, then OK."""
import ctypes
import json
import os
import sys
import time

from practice_path import FULL_SCREEN, choose_paper, confirm_data, log_in, pass_input_method_test, read_rules
from xexaminee import _X, Screen, WalkFailure, _XImage, run


class BenchScreen(Screen):
    """Polls without pause and checks nothing on the way: the client's windows were checked by
    the walks. The bench's screen has no window manager, so nothing moves a window after Qt has
    mapped it, a control can be clicked as soon as it is there and one click is enough."""

    def __init__(self, *args, **kw):
        super().__init__(*args, **kw)
        # Since the examinee's last action: the program was found ready after `lo` (0: at once)
        # and before `hi`.
        self.lo, self.hi = 0.0, None

    def found(self):
        """The bounds of the moment the program was found ready; the next wait starts anew."""
        lo, hi = self.lo, self.hi
        self.lo, self.hi = 0.0, None
        return f"{lo:.4f} {hi:.4f}"

    def step(self, text):
        print(f"ready {self.found()} {text}", flush=True)

    def check_geometry(self, settle=2.0):
        pass

    def check_reachable(self, controls):
        pass

    def _settled_at(self, x, y, settle=1.0):
        return True

    def click_control(self, name, role=None, timeout=20.0, until=None, **kw):
        x, y, w, h = self.control(name, role, timeout, **kw)
        self.click(x + w // 2, y + h // 2)
        if until is not None:
            self.wait_for(f"'{name}' to take effect", until, 10)
        return x, y, w, h

    def shot(self, name):
        return ""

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
                print(f"look {ended - began:.4f}", flush=True)
                return found
            if began >= end:
                raise WalkFailure(f"waiting for {what}; windows: {self.describe()}")
            missed = began
            # A breath between looks: the program's main thread answers the accessibility bus.
            time.sleep(0.01)

    def acted(self):
        self.lo, self.hi = 0.0, None
        print(f"acted {time.monotonic():.4f}", flush=True)

    def click(self, x, y, button=1, settle=0.15):
        self.acted()
        super().click(x, y, button, settle)

    def type_text(self, text):
        super().type_text(text)
        self.acted()

    def inked(self, x, y, w, h):
        """Dark pixels in the rectangle: text drawn on the light page."""
        p = _X.XGetImage(self.d, self.root, x, y, w, h, 0xFFFFFFFF, 2)
        if not p:
            return 0
        img = ctypes.cast(p, ctypes.POINTER(_XImage)).contents
        buf = ctypes.string_at(img.data, img.bytes_per_line * h)
        img.destroy_image(p)
        n = 0
        for row in range(h):
            line = buf[row * img.bytes_per_line: row * img.bytes_per_line + w * 4]
            n += sum(1 for i in range(0, len(line), 4) if max(line[i], line[i + 1], line[i + 2]) < 96)
        return n


s = BenchScreen(sys.argv[1], "", full_screen=FULL_SCREEN, pace=0.0)
# The bus and the bindings are set up before the program starts, so its time holds none of it.
s.controls()
print("watching", flush=True)
BANK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "share", "sample", "bank", "sample_bank.json")


def cjk(text):
    return any("\u4e00" <= ch <= "\u9fff" for ch in text)


def wait_painted(find):
    """Waits for the control find() names to show its text on the screen. Its place is read again
    on every look: a window just shown may still be laid out."""
    def inked():
        c = find()
        if c is None:
            return False
        x, y, w, h = (max(0, v) for v in c[2:6])
        return s.inked(x, y, min(w, s.width - x), min(h, s.height - y)) >= 30
    s.wait_for("the text on the screen", inked, 60)
    print(f"painted {s.found()}", flush=True)


def client(place):
    log_in(s, shoot=False)
    pass_input_method_test(s, shoot=False)
    confirm_data(s, shoot=False)
    choose_paper(s, shoot=False)
    read_rules(s, shoot=False)
    # The exam window is a window of its own, covering the screen: seen on the X server at once,
    # where a walk over its controls takes a good part of a second.
    before = {w.xid for w in s.windows()}
    s.wait_for("the exam window", lambda: next((w for w in s.windows() if w.xid not in before and "考生端" in w.title
                                               and w.width >= s.width and w.height >= s.height), None), 60)
    s.step("exam window")
    # The text of the sample paper's first question, which the bare program is to show.
    with open(BANK, encoding="utf-8") as f:
        bank = json.load(f)
    first = bank["papers"][0]["questions"][0]["id"]
    print("stem", next(q["stem"] for q in bank["questions"] if q["id"] == first), flush=True)

    def stem():
        # The question's text pane (not named to the accessibility bus): right of the question's
        # number, on its line.
        cs = s.controls()
        num = next((c for c in cs if c[0] == "label" and c[1] == "1" and c[4] == c[5] and c[2] >= 216), None)
        if num is None:
            return None
        return next((c for c in cs if c[0] == "filler" and c[2] > num[2] + num[4] and num[3] <= c[3] < num[3] + 40
                     and c[4] > 200 and 12 <= c[5] <= 200), None)
    painted = False
    if place is not None:
        # Where an earlier run found the question's text: its pixels are read until they are
        # inked, and then the text pane and the hand-in button are checked to be there.
        x, y, w, h = place
        try:
            s.wait_for("the text where it was", lambda: s.inked(x, y, w, h) >= 30, 3)
            when = s.found()
            s.control("交  卷", role="push button", timeout=10)
            c = stem()
            painted = c is not None and all(abs(a - b) <= 2 for a, b in zip(c[2:6], place))
        except WalkFailure:
            pass
        s.found()  # what the checks found is not the program's time
        if painted:
            print(f"painted {when}", flush=True)
        else:
            print(f"moved: the question's text is not at {place}", flush=True)
    if not painted:
        wait_painted(stem)
    c = stem()
    print("place", " ".join(str(max(0, v)) for v in c[2:6]), flush=True)


def bare():
    wait_painted(lambda: next((c for c in s.controls() if c[0] == "label" and cjk(c[1]) and c[4] > 0), None))


if sys.argv[2] == "client":
    run(lambda: client([int(v) for v in sys.argv[3].split(",")] if len(sys.argv) > 3 else None))
else:
    run(bare)
