#!/usr/bin/env python3
"""The exam window's activation key over the client's own notice and lock screen, seen from
outside: the real client on the exam-room path against our invigilator side, with no window
manager (a kiosk) unless the test starts one. The calculator is opened; Shift+F1 pressed with it
focused, then with xclock focused, must leave it over the exam window with the focus (Escape then
closes it). An added time's notice shows (it counts down 60 s);
Shift+F1 is pressed with the notice focused, then again with xclock focused: each time the notice
must stay the topmost window with the keyboard focus, and Return then closes it. The invigilator
locks the screen; Shift+F1 is pressed with the lock screen focused and again with xclock focused:
each time the lock screen must still cover the whole screen (the topmost window at every point of
a grid over the screen, in its own colour at the corners: no question shows) and hold the focus.
The lift closes it.

usage: room_bring_back.py DISPLAY SHOTDIR PREFIX ADMISSION CERTIFICATE PUSHES RESTART ANSWERS
Prints one line for each thing seen, then OK."""
import os
import sys

from key_grabs import KeyGrabs, ShiftMask
from room_walk import to_the_exam
from xexaminee import Screen, WalkFailure, run

NOTICE = "信息提示"
LOCK_COLOUR = (0x1e, 0x4a, 0x7d)


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=["考生端"])
    admission, pushes, answers = sys.argv[4], sys.argv[6], sys.argv[8]
    # The answer folder is <program>/data/UpPath/<admission>; the client logs to <program>/log.
    log_file = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(answers))), "log", "stu.log")
    grabs = KeyGrabs(s, sys.argv[1])
    to_the_exam(s, admission, sys.argv[5])
    exam = s.wait_window("考生端")
    grabs.held("the activation key Shift+F1", "F1", ShiftMask)

    def push(line):
        with open(pushes, "a") as f:
            f.write(line + "\n")

    def log_lines():
        try:
            with open(log_file, encoding="utf-8", errors="replace") as f:
                return f.readlines()
        except OSError:
            return []

    def brought_back():
        """How often the client's log says it brought its exam window back."""
        return sum(1 for line in log_lines() if "brought back" in line)

    def topmost_at(x, y):
        for w in reversed(s.windows()):
            if w.x <= x < w.x + w.width and w.y <= y < w.y + w.height:
                return w
        return None

    def focus_in(win):
        return grabs.top_of(grabs.focus()) == grabs.top_of(win.xid)

    def grid(rect, n=5):
        x, y, w, h = rect
        return [(x + w * (2 * i + 1) // (2 * n), y + h * (2 * j + 1) // (2 * n)) for i in range(n) for j in range(n)]

    def in_front(win, rect):
        """Nothing over the window at any point of a grid over rect, and it has the focus: '' when
        so, else what is wrong."""
        tops = [topmost_at(x, y) for x, y in grid(rect)]
        over = sorted({"nothing" if w is None else f"'{w.title}'" for w in tops if w is None or w.xid != win.xid})
        wrong = []
        if over:
            wrong.append("covered at points by " + ", ".join(over))
        if not focus_in(win):
            wrong.append(f"the focus on {grabs.focus():#x}, not in it")
        return "; ".join(wrong)

    def exam_over(rect):
        top = topmost_at(*grid(rect)[12])
        return top is not None and top.xid == exam.xid

    def activation_key(what, win, rect, other=None):
        """Shift+F1 from the window itself, or with another program focused; then the window must
        be in front with the focus."""
        where = "xclock focused" if other else f"{what} focused"
        count = brought_back()
        if other:
            # xclock over everything now, with the focus: the key must bring the client back.
            grabs.give_focus(other)
        else:
            s.wait_for(f"the {what} to have the focus", lambda: focus_in(win), 15)
        s.key("shift+F1")
        # The client says it brought the window back, or the exam window came over the one.
        s.wait_for("the exam window brought back",
                   lambda: brought_back() > count or exam_over(rect) or focus_in(exam), 30)
        s.poll(lambda: not in_front(win, rect), 10)
        s.shot(f"{what.replace(' ', '_')}_after_shift_f1_{'xclock' if other else 'itself'}")
        wrong = in_front(win, rect)
        print(f"{what} after Shift+F1 with {where}: " + (wrong or "on top with the focus"), flush=True)
        if wrong:
            said = [line.strip() for line in log_lines() if "KeepOnScreen" in line or "X11HotKeys" in line]
            raise WalkFailure(f"after Shift+F1 with {where} the {what} is {wrong}; windows: {s.describe()}; "
                              "the client's log: " + " | ".join(said[-6:]))

    with grabs.xclock() as (clock, other):
        # ---- the calculator, a tool window of the exam window's
        s.click_control("计算器", role="image", until=lambda: s.find("计算器") is not None)
        calc = s.wait_window("计算器", 15)
        rect = (calc.x, calc.y, calc.width, calc.height)
        activation_key("calculator", calc, rect)
        activation_key("calculator", calc, rect, other)
        s.key("Escape")
        s.wait_gone("计算器", 15)
        print("calculator closed by Escape", flush=True)

        grabs.give_focus(exam, "the exam window")
        # ---- an added time's notice, 60 s to read
        push(f"305 stuno={admission} AddTime=10 AddTimeCode=BACK1")
        notice = s.wait_window(NOTICE, 30)
        rect = (notice.x, notice.y, notice.width, notice.height)
        s.step("notice")
        activation_key("notice", notice, rect)
        activation_key("notice", notice, rect, other)
        s.key("Return")
        s.wait_gone(NOTICE, 15)
        print("notice closed by Return", flush=True)

        # ---- the lock screen
        grabs.give_focus(exam, "the exam window")
        push(f"306 stuno={admission} RefreshType=5 HintMsg=请等待监考员")
        screen = (0, 0, s.width, s.height)

        def lock_window():
            top = topmost_at(s.width // 2, s.height // 2)
            return top if top and top.xid not in (exam.xid, other.xid) and top.width >= s.width and \
                top.height >= s.height else None
        lock = s.wait_for("the lock screen", lock_window, 30)
        print(f"lock screen: '{lock.title}' {lock.width}x{lock.height}", flush=True)
        s.step("lock screen")
        for how in (None, other):
            activation_key("lock screen", lock, screen, how)
            corners = [(4, 4), (s.width - 5, 4), (4, s.height - 5), (s.width - 5, s.height - 5)]
            colours = {s.pixel(x, y) for x, y in corners}
            if colours != {LOCK_COLOUR}:
                raise WalkFailure(f"the screen's corners show {colours}, not the lock screen's colour")
        print("lock screen after Shift+F1: covers the screen, no question visible", flush=True)
        push(f"306 stuno={admission} RefreshType=6")
        s.wait_for("the lock screen to close", lambda: all(w.xid != lock.xid for w in s.windows()), 30)
        print("lock lifted", flush=True)
        if clock.poll() is not None:
            raise WalkFailure("xclock ended")


if __name__ == "__main__":
    run(walk)
