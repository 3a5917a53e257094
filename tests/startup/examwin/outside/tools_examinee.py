#!/usr/bin/env python3
"""An examinee at the X server (tests/outside/xexaminee.py): drives the real practice client, a
separate process, with the pointer and keys through XTest, and reads the screen through window
titles, accessible names and whole-screen shots.

usage: tools_examinee.py DISPLAY SHOTDIR
Walks from the login to the exam, opens the calculator from the view's button, computes 2 + 3
with the mouse and 6 * 7 on the keyboard, closes it, opens it again (the notepad came back), makes
it overflow (n! of 2000: it closes and reopens itself), opens the operation question 5001 from the
board and clicks its icon. Prints one line per step; exit status 0 when every window it waited
for appeared and the geometry held at every step."""
import sys
import time

from practice_path import FULL_SCREEN, part_tiles, to_the_exam
from xexaminee import Screen, WalkFailure, run

s = Screen(sys.argv[1], sys.argv[2], prefix="outside_", full_screen=FULL_SCREEN)
CALC = "计算器"


def calculator_keys(*names):
    for n in names:
        s.click_control(n, role="push button", within=CALC)


def calculators():
    return [w for w in s.windows() if CALC in w.title]


def walk():
    to_the_exam(s, shoot=False)

    # ---- the calculator from the view's button
    s.click_control("计算器", role="image")
    s.wait_window(CALC)
    s.step("calculator")
    calculator_keys("2", "+", "3", "=")
    s.key("6", "KP_Multiply", "7", "Return")  # typed keys reach the keypad
    s.shot("calculator")
    x, y, w, h = s.control("✕", role="push button", within=CALC)
    s.click(x + w // 2, y + h // 2)
    s.wait_gone(CALC)
    print("note after close", flush=True)
    s.click_control("计算器", role="image")
    s.wait_window(CALC)
    s.click_control("计算器", role="image")  # once more while it is open: still one calculator
    time.sleep(1)
    print("calculators open:", len(calculators()), flush=True)
    if len(calculators()) != 1:
        raise WalkFailure("more than one calculator")
    s.step("overflow")
    calculator_keys("2", "0", "0", "0", "n!")
    notice = s.wait_window("信息提示", 15)
    s.shot("calculator_overflow")
    # The notice stands over the calculator it speaks of: nothing of the client's covers it.
    over = s.covering(notice)
    if over:
        raise WalkFailure(f"the overflow notice is covered by {over}")
    print("overflow notice on top", flush=True)
    # The notice closes itself after 6 s; the exam clock reopens the calculator within a second.
    time.sleep(7)
    s.wait_window(CALC, 10)
    print("calculator reopened", flush=True)
    x, y, w, h = s.control("✕", role="push button", within=CALC)
    s.click(x + w // 2, y + h // 2)
    s.wait_gone(CALC)

    # ---- the operation question 5001: its part on the board, its tile, its icon
    s.step("operation question")
    tiles = part_tiles(s, "五、操作题")
    name, x, y, w, h = tiles[0]
    s.click(x + w // 2, y + h // 2)
    time.sleep(1.5)
    s.shot("operation_question")
    s.click_control("单击图标打开相关应用程序！", role="image")  # the question's icon
    hint = s.wait_window("操作题提示", 15)
    time.sleep(1)
    s.step("operation hint")
    s.shot("operation_hint")
    print("operation hint shown", flush=True)


run(walk)
