#!/usr/bin/env python3
"""The input-method test of the practice client against the desktop's real input-method service,
driven through the X server (tests/outside/xexaminee.py): logs in, checks that the test found input
methods, chooses the Chinese one in the test's menu, types "nihao" and a space into the typing box
and reads the box back.

usage: ime_walk.py DISPLAY SHOTDIR PREFIX CHINESE
CHINESE is the menu item of the Chinese input method. Prints "menu: <items>", "label: <current
input method label>" after the choice, "typed: <the box's text>", and OK at the end."""
import sys

from practice_path import FULL_SCREEN, log_in
from xexaminee import Screen, WalkFailure, run

s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=FULL_SCREEN)
CHINESE = sys.argv[4]


def ime_label():
    return next((c[1] for c in s.controls() if c[0] == "label" and
                 (c[1].startswith("当前输入法") or c[1].startswith("未找到输入法"))), None)


def box_text():
    """The typing box's text, as assistive technology reads it."""
    texts = []
    for _, c, states in s.accessibles():
        try:
            if c.get_role_name() == "text" and states.contains(s._atspi.StateType.MULTI_LINE):
                texts.append(s.text_of(c))
        except Exception:  # a client busy converting answers late: not read this time
            return None
    return texts[0] if texts else None


def walk():
    log_in(s, shoot=False)
    s.control("测试通过", role="push button", timeout=30)
    s.step("input-method test")
    first = ime_label()  # empty while no input method is active yet
    print("first label:", first, flush=True)
    if first and first.startswith("未找到输入法"):
        s.shot("no_input_method")
        raise WalkFailure("the input-method test found no input method: " + first)
    s.click_control("切换输入法", role="push button")
    bx, by, bw, bh = s.control("切换输入法", role="push button")

    def popup():
        return next((w for w in s.windows() if w.y >= by + bh - 2 and w.height < 400 and w.width < 600), None)
    menu = s.wait_for("the input-method menu", popup, 10)
    print("menu:", menu.x, menu.y, menu.width, menu.height, flush=True)
    # The pop-up carries the program's title, which the geometry check keeps for whole-screen windows.
    s.shot("menu")
    # Qt's bridge names no item of a pop-up menu; the menu lists the Chinese input methods first.
    s.click(menu.x + menu.width // 2, menu.y + 11)
    label = s.wait_for("the label to name " + CHINESE,
                       lambda: (lambda t: t if t == "当前输入法：" + CHINESE else None)(ime_label()), 10)
    print("label:", label, flush=True)
    # Typed at once, as an examinee does: the box has the focus the switch waited for.
    s.type_text("nihao")
    s.key("space")
    typed = s.wait_for("Chinese in the typing box", lambda: (lambda t: t if t and "你好" in t else None)(box_text()), 10)
    print("typed:", typed, flush=True)
    s.step("typed in Chinese")
    s.shot("typed")


run(walk)
