#!/usr/bin/env python3
"""Paging through the paper by Space alone, seen from outside: the real practice client on the
exam window; one Tab (Shift+Tab) to "下一题", then Space pressed on whatever holds the focus until
the last question; then to "上一题" and Space until the first. Every press must move exactly one
question on (back), and the focus must stay on the button pressed (its replacement: "下一部分" at
a part's end) while it leads somewhere.

usage: paging_keys.py DISPLAY SHOTDIR PREFIX [ADMISSION CERTIFICATE ...]
With an admission and certificate number the client is on the exam-room path (the room walk's
login by the on-screen keyboard); without, in the practice.
Prints one "press:" line a press with the focus after it, "forward: 1 2 3 ...", "forward presses: N
moved one on: M focus kept: K" (the same for back), the focus at each end and OK at the end.
A question is read by its number panels (a composite shown whole is one stop with a panel for
each of its sub-questions)."""
import sys

from practice_path import FULL_SCREEN, to_the_exam
from xexaminee import Screen, WalkFailure, run

NEXT = ("下一题", "下一部分")
PRIOR = ("上一题", "上一部分")
LAST, FIRST = "已是最后一题", "已是第一题"


def item(s):
    """The question shown as (first, last) number: the square number panels beside the question (a
    composite shown whole has one a sub-question; a group's own panel follows its number)."""
    nums = [int(c[1]) for c in s.controls() if c[0] == "label" and c[1].isdigit() and c[4] == c[5] and c[2] >= 216]
    if not nums:
        return None
    return nums[0], max(n for n in nums if n >= nums[0])


def picture(s, names):
    return next((c for c in s.controls() if c[0] == "image" and c[1] in names and c[4] > 0), None)


def page(s, forward, names, end_name, limit=40):
    """Space pressed on the focused control until the end button shows. Each press must move one
    question on (back) and leave the focus on the button pressed, or once it leads nowhere on a
    control that leads on. Returns the first numbers of the questions seen."""
    what = "forward" if forward else "back"
    seen = [item(s)]
    moved_one = kept = wrong = 0
    for press in range(limit):
        if picture(s, (end_name,)):
            break
        before = seen[-1]
        s.key("space")
        now = s.wait_for(f"question {before[0]} to change after press {press + 1}",
                         lambda: (lambda i: i if i is not None and i != before else None)(item(s)), 15)
        seen.append(now)
        one = now[0] == before[1] + 1 if forward else now[1] == before[0] - 1
        moved_one += one
        at_end = picture(s, (end_name,)) is not None
        f = s.wait_for("the keyboard focus", lambda: s.focused() or None, 5)
        # Once the button leads nowhere, the focus leaves it for a control that leads on.
        good = f[0] == "image" and f[1] in names if not at_end else f[1] not in PRIOR + (LAST, FIRST)
        kept += good
        print(f"press: {before[0]} -> {now[0]}, focus on {f[0]} '{f[1]}'", flush=True)
        if not one or not good:
            wrong += 1
            s.shot(f"paging_{what}_wrong")
            if wrong >= 3:  # enough to show the fault
                break
    else:
        raise WalkFailure(f"'{end_name}' not reached in {limit} presses")
    print(f"{what}: " + " ".join(str(i[0]) for i in seen), flush=True)
    print(f"{what} presses: {len(seen) - 1} moved one on: {moved_one} focus kept: {kept}", flush=True)
    return seen


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=FULL_SCREEN, keys_only=True)
    if len(sys.argv) > 5:
        from room_walk import to_the_exam as to_the_room_exam
        to_the_room_exam(s, sys.argv[4], sys.argv[5])
    else:
        to_the_exam(s, shoot=False)
    s.wait_for("question 1", lambda: (item(s) or (0,))[0] == 1 or None, 20)
    s.tab_to("the next button", lambda f: f[0] == "image" and f[1] in NEXT, back=True)
    forward = page(s, True, NEXT, LAST)
    if not picture(s, (LAST,)):
        raise WalkFailure("the last question was not reached")
    s.step("the last question")
    s.shot("paging_last")
    f = s.wait_for("the keyboard focus", lambda: s.focused() or None, 5)
    print(f"focus at the last question: {f[0]} '{f[1]}', questions: {forward[-1][1]}", flush=True)
    s.tab_to("the previous button", lambda f: f[0] == "image" and f[1] in PRIOR, back=True)
    page(s, False, PRIOR, FIRST)
    if not picture(s, (FIRST,)):
        raise WalkFailure("the first question was not reached")
    s.step("the first question")
    f = s.wait_for("the keyboard focus", lambda: s.focused() or None, 5)
    print(f"focus at the first question: {f[0]} '{f[1]}'", flush=True)


if __name__ == "__main__":
    run(walk)
