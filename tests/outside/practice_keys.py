#!/usr/bin/env python3
"""The practice path by keyboard alone: the real practice client driven through the X server with
keys only (Tab, Shift+Tab, Space, typing), from the login window to the hand-in view and out of the
practice. Every control is reached by Tab and must then have the focus and lie on the screen; the
geometry is checked at every step and the whole screen shot at each window.

On the way the paper choice is asked to preview with no paper chosen: its box "请选择试卷" is shot
and answered; and "切换输入法" is pressed with no input method on the desktop: its box says so, is
answered, and Tab goes on.

usage: practice_keys.py DISPLAY SHOTDIR PREFIX
Prints "step:", "focus:", "shot:" lines, "no paper box: ...", "blanks: <first> | <second>" for the
fill-in question, "next presses: N, focus kept going on: K" (the presses of the next button that
left the focus on it) and OK at the end (exit status 0)."""
import sys
import time

from practice_path import ADMISSION, CERTIFICATE, FULL_SCREEN, rules_read, rules_taken
from xexaminee import Screen, WalkFailure, run

s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=FULL_SCREEN, keys_only=True)
NO_INPUT_METHOD = "未找到可切换的输入法。"


def named(name, role=None):
    return lambda f: f[1] == name and (role is None or f[0] == role)


def press(name, role=None, back=False, limit=40):
    """Tabs to the control and presses Space on it."""
    s.tab_to(f"'{name}'", named(name, role), back=back, limit=limit)
    s.key("space")


def edit_beside(label):
    x, y, w, h = s.control(label, role="label")
    return lambda f: f[0] == "text" and f[2] >= x + w - 2 and abs(f[3] - y) < h


def flow_number():
    nums = [c[1] for c in s.controls() if c[0] == "label" and c[1].isdigit() and c[4] == c[5] and c[2] >= 216]
    return nums[0] if nums else "?"


def close_box(box, window, button):
    """Closes the box "提示" by its button; the focus must come back to the button that opened it."""
    press("确定", "push button", limit=4)
    s.wait_gone("提示")
    back = s.wait_for(f"the focus back in {window}", lambda: s.focused() or None, 5)
    print(f"{box} closed: focus on {back[0]} '{back[1]}'", flush=True)
    if back[1] != button:
        raise WalkFailure(f"the focus did not come back to '{button}' but to {back}")


def no_paper_chosen():
    """"预览 " with no paper chosen: the box says so, whole, and its button gives the keys back."""
    press("预览 ", "push button")
    box = s.wait_window("提示", 15)
    s.control("请选择试卷", role="label", within="提示", timeout=10)
    s.step("no paper chosen")
    s.shot("no_paper")
    check_outlined(box, "no_paper")
    english = s.english_buttons("提示")
    print(f"no paper box: {box.width}x{box.height}, buttons in English: {english or 'none'}", flush=True)
    if box.width < 280 * s.scale or english:
        raise WalkFailure(f"the box '请选择试卷' is {box.width} px wide, English buttons {english}")
    close_box("no paper box", "the paper choice", "预览 ")


OUTLINE = (0x5B, 0x6B, 0x7B)  # the client's outline of a standard box (startup/window_outline.h)


def check_outlined(box, what):
    """A standard box shows where it ends, with or without a window manager: the middle of each
    side of its window is drawn in the outline's colour (one of its two outermost pixels)."""
    x0, y0, x1, y1 = box.x, box.y, box.x + box.width - 1, box.y + box.height - 1
    mx, my = (x0 + x1) // 2, (y0 + y1) // 2
    sides = {"top": [(mx, y0), (mx, y0 + 1)], "bottom": [(mx, y1), (mx, y1 - 1)],
             "left": [(x0, my), (x0 + 1, my)], "right": [(x1, my), (x1 - 1, my)]}
    bare = [side for side, pts in sides.items() if OUTLINE not in [s.pixel(px, py) for px, py in pts]]
    if bare:
        s.shot(what + "_no_outline")
        raise WalkFailure(f"the box '{what}' has no outline on its {', '.join(bare)} side")


def no_input_method():
    """"切换输入法" with no input method on the desktop: a box says so, its button gives the keys
    back to the button, and Tab goes on (no empty menu holds the keys)."""
    press("切换输入法", "push button")
    box = s.wait_window("提示", 15)
    s.control(NO_INPUT_METHOD, role="label", within="提示", timeout=10)
    s.step("no input method")
    s.shot("no_input_method")
    check_outlined(box, "no_input_method")
    close_box("no input method box", "the input-method test", "切换输入法")
    s.key("Tab")
    on = s.wait_for("the focus to move on by Tab",
                    lambda: (lambda f: f if f and f[1] != "切换输入法" else None)(s.focused()), 5)
    print(f"Tab after the input-method box: focus on {on[0]} '{on[1]}'", flush=True)


def walk():
    s.control("登 录", role="push button", timeout=60)
    s.step("login window")
    s.shot("login")
    s.tab_to("the admission number", edit_beside("准考证号:"))
    s.type_text(ADMISSION)
    s.tab_to("the certificate number", edit_beside("证件号码："))
    s.type_text(CERTIFICATE)
    press("登 录", "push button")

    s.control("测试通过", role="push button", timeout=30)
    s.step("input-method test")
    no_input_method()
    # The typing box takes text and lets Tab go on.
    s.tab_to("the typing box", lambda f: f[0] == "text")
    s.type_text("abc")
    press("测试通过", "push button")
    s.wait_window("信息提示")
    s.step("input-method question")
    s.shot("input_method_question")
    press("确定", "push button")
    s.wait_gone("信息提示")

    s.control("确认无误", role="push button", timeout=30)
    s.step("confirmation")
    s.shot("confirmation")
    press("确认无误", "push button")

    s.wait_window("选择试卷")
    s.control("预览 ", role="push button", timeout=30, within="选择试卷")
    s.step("paper choice")
    s.shot("paper_choice")
    no_paper_chosen()
    s.tab_to("the paper list", lambda f: f[0] in ("list", "list item", "table", "table cell"))
    s.key("Down", "Up")  # the first paper, as the walk by pointer chooses it
    press("预览 ", "push button")
    s.wait_gone("选择试卷")

    s.control("我已阅读", role="push button", timeout=30)
    s.step("waiting window")
    s.shot("waiting_rules")
    # The countdown's reminder may come between the Tab and the Space and take the Space.
    s.act("the rules read", lambda: press("我已阅读", "push button"), lambda: rules_read(s), tries=3)
    rules_taken(s)

    s.control("交  卷", role="push button", timeout=40)
    s.step("exam window")
    s.shot("exam")
    # The first question: an option chosen by key, the question marked by its picture button.
    option = s.tab_to("an option", lambda f: f[0] in ("radio button", "check box") and f[1] != "本题已做")
    s.key("space")
    press("标记", "image")
    s.wait_for("the mark", lambda: (lambda f: f and f[1] == "取消标记")(s.focused()) or None, 5)
    s.step("question 1 answered and marked")
    s.shot("question_1")
    print("answered: 1 |", option[1], flush=True)
    # On through the paper by the next button until a question with two blanks shows.
    blanks = []
    presses = kept = 0
    for _ in range(20):
        before = flow_number()
        s.tab_to("the next button", lambda f: f[0] == "image" and f[1] in ("下一题", "下一部分"), back=True)
        s.key("space")
        s.wait_for("the next question", lambda: flow_number() != before or None, 10)
        # The pressed button keeps the focus for the next press.
        after = s.wait_for("the keyboard focus", lambda: s.focused() or None, 5)
        presses += 1
        if after[1] in ("下一题", "下一部分"):
            kept += 1
        else:
            print(f"next press {presses}: the focus went to {after[0]} '{after[1]}'", flush=True)
        texts = [c for c in s.controls() if c[0] == "text" and c[2] >= 216 and c[4] > 20]
        if len(texts) >= 2:
            blanks = texts
            break
    print(f"next presses: {presses}, focus kept going on: {kept}", flush=True)
    if not blanks:
        raise WalkFailure("no question with two blanks was reached")
    flow = flow_number()
    s.step("fill-in question " + flow)
    first = s.tab_to("the first blank", lambda f: f[0] == "text" and f[2] >= 216)
    s.type_text("1024")
    s.key("Tab")
    # The focus event follows the key through the accessibility bus; a slow client sends it later.
    second = s.focused()
    end = time.time() + 5 * s.pace
    while (not second or second[2:4] == first[2:4]) and time.time() < end:
        time.sleep(0.2)
        second = s.focused()
    if not second or second[0] != "text" or second[2:4] == first[2:4]:
        raise WalkFailure(f"Tab in a blank did not move to the next blank: the focus is on {second}")
    s.type_text("2048")
    time.sleep(0.3)
    second = s.focused()
    s.key("shift+Tab")
    first = s.focused()
    print("blanks:", first[6] if first else None, "|", second[6] if second else None, flush=True)
    if not first or first[6] != "1024" or second[6] != "2048":
        s.shot("blanks")
        raise WalkFailure(f"the blanks hold {first[6] if first else None!r} and {second[6] if second else None!r}")
    s.shot("fill_in")

    # Back to the first question by its tile on the board.
    press("01", back=False, limit=80)
    s.wait_for("question 1", lambda: flow_number() == "1" or None, 10)
    s.step("question 1 by its tile")

    # Hand-in by keys: the hand-in button, the check, the question, the view and out.
    press("交  卷", "push button", limit=80)
    s.wait_window("信息提示")
    s.step("hand-in confirmation")
    s.shot("handin_confirm")
    press("交  卷", "push button")
    s.wait_for("the hand-in question",
               lambda: any(c[1] == "确定要交卷吗?" for c in s.controls(within="信息提示")) or None, 10)
    press("确定", "push button")
    s.wait_gone("信息提示")
    s.wait_for("the hand-in view's final state",
               lambda: next((c[1] for c in s.controls() if c[1] in ("交卷成功", "交卷失败") and c[4] > 0), None), 30)
    s.step("hand-in view")
    exit_button = s.wait_for("the focus on the way out",
                             lambda: (lambda f: f if f and f[1] == "退出模拟练习" else None)(s.focused()), 10)
    print("hand-in view focus:", exit_button[1], flush=True)
    s.shot("handin_view")
    s.key("space")
    s.wait_for("the practice to end", lambda: not [w for w in s.windows() if w.title in FULL_SCREEN] or None, 20)
    s.step("practice ended")


run(walk)
