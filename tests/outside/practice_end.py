#!/usr/bin/env python3
"""What the practice keeps from one click too many, driven through the X server
(tests/outside/xexaminee.py): the paper choice is asked to minimise (under a window manager) and
must stay on the screen; the calculator, closed and opened again, still names a division by zero
and asks its follow-up with Chinese buttons; an answered question survives "结束练习" answered
with "取消", and "确定" ends the practice.

usage: practice_end.py DISPLAY SHOTDIR PREFIX WM
WM is the window manager's name or "kiosk". Prints "paper choice after minimising: ...",
"calculator: ...", "end question: ...", "answers after cancel: ..." and "end confirmed", then OK."""
import sys

from practice_path import (FULL_SCREEN, confirm_data, log_in, part_tiles, pass_input_method_test, read_rules,
                           wait_exam)
from xexaminee import Screen, WalkFailure, run

s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=FULL_SCREEN)
WM = sys.argv[4]


def no_english(where, within=None):
    english = s.english_buttons(within)
    if english:
        s.shot("english_" + where)
        raise WalkFailure(f"English on the standard buttons of {where}: {english}")


def choose_paper():
    win = s.wait_window("选择试卷")
    s.control("预览 ", role="push button", timeout=30, within="选择试卷")
    s.step("paper choice")
    if WM != "kiosk":
        s.iconify(win)
        s.pause(1.5)
        still = s.find("选择试卷")
        print("paper choice after minimising:", "on screen" if still else "gone", flush=True)
        if still is None:
            s.shot("paper_choice_minimised")
            raise WalkFailure("the paper choice was minimised away")
    items = [c for c in s.controls() if c[0] == "list item"]
    if not items:
        raise WalkFailure("no paper to choose")
    _, _, x, y, w, h = items[0]
    s.click(x + w // 2, y + h // 2)
    s.click_control("预览 ", role="push button", within="选择试卷")
    s.wait_gone("选择试卷")


def calculator():
    for _ in range(2):  # the second window is the one that must still show the engine's errors
        s.click_control("计算器", role="image")
        s.wait_window("计算器")
        s.click_control("✕", role="push button", within="计算器")
        s.wait_gone("计算器")
    s.click_control("计算器", role="image")
    s.wait_window("计算器")
    for key in ("1", "/", "0", "="):
        s.click_control(key, role="push button", within="计算器")
    shown = s.control("除数不能为零...", role="label", within="计算器", timeout=5)
    print("calculator: 除数不能为零... at", shown, flush=True)
    s.step("calculator error")
    s.shot("calculator_error")
    # A division by zero repeated by "=" is named in a notice of its own.
    for key in ("6", "/", "2", "=", "0", "1/x", "="):
        s.click_control(key, role="push button", within="计算器")
    ok = s.wait_for("the calculator's notice", lambda: [c for c in s.controls() if c[0] == "push button" and
                                                        c[1].replace("&", "") in ("确定", "OK")] or None, 10)
    s.step("calculator notice")
    s.shot("calculator_notice")
    no_english("the calculator's notice")
    print("calculator notice button:", ok[0][1], flush=True)
    c = ok[0]
    s.click(c[2] + c[4] // 2, c[3] + c[5] // 2)
    s.wait_for("the notice to close", lambda: not [x for x in s.controls() if x[0] == "push button" and
                                                   x[1] in ("确定", "OK")] or None, 10)
    s.click_control("✕", role="push button", within="计算器")
    s.wait_gone("计算器")


CHOICE_LINE = "每小题只有一个正确选项，请选出正确答案。"
FILL_LINE = "请在空白处填写正确答案。"


def instruction(expected, absent=None):
    """Waits until the instruction line of the question shown holds `expected` (and not `absent`)."""
    def shown():
        t = " ".join(s.texts())
        return t if expected in t and (absent is None or absent not in t) else None
    return s.wait_for(f"the instruction line '{expected}'", shown, 10)


def tile(caption, part):
    """Clicks a question's tile in its part on the board (the part opened first when closed)."""
    for name, x, y, w, h in part_tiles(s, part):
        if name == caption:
            s.click(x + w // 2, y + h // 2)
            return
    raise WalkFailure(f"no tile {caption} in the part {part}")


def board_navigation():
    instruction(CHOICE_LINE)
    print("first question's instruction:", CHOICE_LINE, flush=True)
    tile("08", "四、填空题")
    instruction(FILL_LINE)
    s.step("question 8 by its tile")
    tile("01", "一、单项选择题")
    instruction(CHOICE_LINE, absent=FILL_LINE)
    print("back to question 1:", CHOICE_LINE, flush=True)
    s.step("question 1 by its tile")
    # The number panel follows the question shown, also back to one whose stem is still loaded.
    for caption in ("19", "18", "19"):
        tile(caption, "七、主观题")
        number = str(int(caption))
        s.wait_for(f"question {number}'s number", lambda: [c for c in s.controls() if c[1] == number and
                                                            c[2] >= 216 and c[4] == c[5] and c[4] > 0] or None, 10)
    print("number after 19, 18, 19:", number, flush=True)
    s.step("question 19 again")
    tile("01", "一、单项选择题")
    instruction(CHOICE_LINE)


def answer_first_option():
    options = [c for c in s.controls() if c[0] in ("radio button", "check box") and c[1] != "本题已做" and c[2] >= 216]
    if not options:
        raise WalkFailure("no option on the first question")
    c = options[0]
    s.click(c[2] + c[4] // 2, c[3] + c[5] // 2)
    return s.wait_for("the option to be checked", lambda: s.checked() or None, 5)


def end_question():
    s.click_control("结束练习", role="push button")
    s.wait_window("信息提示")
    text = s.wait_for("the question", lambda: [c[1] for c in s.controls(within="信息提示") if "结束练习" in c[1]] or None,
                      10)
    print("end question:", text[0], flush=True)
    no_english("the end question", within="信息提示")


def walk():
    s.wait_for("the seat screen", lambda: [c for c in s.controls() if c[0] == "label" and "系统版本" in c[1]], 30)
    log_in(s, shoot=False)
    pass_input_method_test(s, shoot=False)
    confirm_data(s, shoot=False)
    choose_paper()
    read_rules(s, shoot=False)
    wait_exam(s, shoot=False)
    board_navigation()
    calculator()
    before = answer_first_option()
    print("answered:", before, flush=True)

    end_question()
    s.step("end question")
    s.shot("end_question")
    s.click_control("取消", role="push button", within="信息提示", until=lambda: s.find("信息提示") is None)
    s.control("交  卷", role="push button", timeout=5)
    after = s.checked()
    print("answers after cancel:", after, flush=True)
    if after != before:
        raise WalkFailure(f"the answers changed when the end was declined: {before} -> {after}")
    s.step("practice goes on")

    end_question()
    s.click_control("确定", role="push button", within="信息提示", until=lambda: s.find("信息提示") is None)
    print("end confirmed", flush=True)


run(walk)
