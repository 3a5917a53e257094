#!/usr/bin/env python3
"""The practice walk from outside: the real practice client on the bundled sample practice paper,
driven only through the X server (tests/outside/xexaminee.py), from the seat screen to the
hand-in view. Every window it meets is printed and shot as the whole screen; the geometry is
checked at every step, the calculator and the operation hint must leave every control of the exam
window's header and bottom bar uncovered, and the texts of the header, the bottom bar and the
hand-in view's title must show whole on their line (or elided, the whole text in the tooltip).

usage: practice_walk.py DISPLAY SHOTDIR PREFIX
Prints "step:", "window:", "shot:" lines, "calculator: <x, y, w, h> beside: <buttons>",
"answered: <flow> <kinds of control>" per question, the hand-in confirmation's texts as
"confirm-text: ...", and OK at the end (exit status 0)."""
import ctypes
import os
import sys
import time

from practice_path import (EXAM_PROJECT, FULL_SCREEN, choose_paper, confirm_data, log_in, pass_input_method_test,
                           read_rules, wait_exam)
from xexaminee import _X, Screen, WalkFailure, _XImage, run

s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=FULL_SCREEN)
OP_HINT = "单击图标打开相关应用程序！"


def question_area(cs):
    """The controls of the question shown: right of the board, between the header and the buttons."""
    bottom = min([c[3] for c in cs if c[0] == "image" and c[1] == "计算器"] or [1 << 30])
    return [c for c in cs if c[2] >= 216 and 87 < c[3] < bottom and c[4] > 0 and c[5] > 0]


def centre(c):
    return c[2] + c[4] // 2, c[3] + c[5] // 2


def flow_number(cs):
    nums = [c[1] for c in question_area(cs) if c[0] == "label" and c[1].isdigit() and c[4] == c[5]]
    return nums[0] if nums else "?"


def answer_shown(cs, hint_shot):
    """Answers the question on the page as an examinee would; what it did."""
    did = []
    area = question_area(cs)
    # Two options: a multiple choice keeps both, a single choice or a judgement the second; a
    # composite question's sub-questions get every option in turn.
    options = [c for c in area if c[0] in ("check box", "radio button") and c[1] != "本题已做"]
    for c in options if len(options) > 5 else options[:2]:
        s.click(*centre(c))
        did.append("option " + c[1])
    for c in area:
        if c[0] == "text" and c[4] > 20:
            s.click(*centre(c))
            s.type_text("42")
            did.append("typed")
    icons = [c for c in area if c[0] == "image" and "图标" in c[1]]
    if icons and not hint_shot:
        # The operation icon: the program the question names starts and the hint shows.
        s.click(*centre(icons[0]))
        s.wait_window("操作题提示", 15)
        s.step("operation hint")
        check_hint_clear()
        check_bars_texts("the exam window with the hint")
        s.shot("operation_hint")
        folder = hint_folder()
        s.click_control("打开素材", role="push button", within="操作题提示")
        s.click_control("关闭", role="push button", within="操作题提示", until=lambda: s.find("操作题提示") is None)
        did.append("icon")
        redo_restores(folder, area)
    elif icons:
        for c in area:
            if c[0] == "check box" and c[1] == "本题已做":
                s.click(*centre(c))
                did.append("done box")
    return did


def hint_folder():
    """The examinee's folder of the question as the hint names it, and the material lying there."""
    folder = s.wait_for("the hint's folder", lambda: next(
        (c[1] for c in s.controls(within="操作题提示") if c[0] == "label" and c[1].startswith("/")), None), 10)
    print("hint folder:", folder, flush=True)
    print("material:", ", ".join(sorted(os.listdir(folder))) if os.path.isdir(folder) else "(no folder)", flush=True)
    return folder


def redo_restores(folder, area):
    """The examinee spoils the question's material, then "重做本题" puts it back; the done box is
    ticked again so the question counts as answered."""
    lost = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    for name in lost:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            os.remove(path)
    print("examinee removed:", ", ".join(lost), flush=True)
    redo = next((c for c in area if c[0] == "push button" and c[1] == "重做本题"), None)
    if redo is None:
        raise WalkFailure("no redo button beside the operation icon")
    s.click(*centre(redo))
    s.click_control("是", role="push button", within="信息提示", until=lambda: s.find("信息提示") is None)
    said = s.wait_for("the redo's answer", lambda: next(
        (c[1] for c in s.controls(within="提示") if c[0] == "label" and ("重做" in c[1] or "素材" in c[1])), None),
        10)
    print("redo:", said, flush=True)
    s.shot("redo_done")
    s.click_control("确定", role="push button", within="提示", until=lambda: s.find("提示") is None)
    print("after redo:", ", ".join(sorted(os.listdir(folder))) if os.path.isdir(folder) else "(no folder)",
          flush=True)
    box = next((c for c in question_area(s.controls()) if c[0] == "check box" and c[1] == "本题已做"), None)
    if box is not None:
        s.click(*centre(box))


def overlap(a, b):
    """Whether two (x, y, width, height) rectangles share any pixel."""
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def check_calculator_clear():
    """The calculator (its rectangle as the X server has it) covers no button of the exam window's
    header row (the hand-in button's) nor of the bottom bar (the calculator button's row)."""
    calc = s.find("计算器")
    if calc is None:
        raise WalkFailure("the calculator window is gone")
    rect = (calc.x, calc.y, calc.width, calc.height)
    # The exam window's controls: every control but the calculator's own (the X title of every
    # window of the client ends in the program's name, so the exam window is not found by title).
    def exam_controls():
        own = set(s.controls(within="计算器"))
        cs = [c for c in s.controls() if c not in own and c[4] > 0 and c[5] > 0]
        found = {c[1] for c in cs if c[0] == "push button"}
        return cs if {"交  卷", "设置"} <= found else None
    cs = s.wait_for("the hand-in and settings buttons", exam_controls, 10)
    rows = [c for c in cs if (c[0], c[1]) in (("push button", "交  卷"), ("image", "计算器"))]

    def in_row(c, row):
        middle = c[3] + c[5] // 2
        return row[3] <= middle < row[3] + row[5]
    buttons = {c for c in cs if c[0] in ("push button", "image") and c[1] and any(in_row(c, r) for r in rows)}
    names = sorted(c[1] for c in buttons)
    print("calculator:", rect, "beside:", ", ".join(names), flush=True)
    for name in ("交  卷", "设置", "计算器"):
        if name not in names:
            raise WalkFailure(f"the button '{name}' was not found beside the calculator; controls: {names}")
    covered = [f"'{c[1]}' at {c[2]},{c[3]} {c[4]}x{c[5]}" for c in buttons if overlap(rect, c[2:])]
    if covered:
        s.shot("calculator_covers")
        raise WalkFailure(f"the calculator at {rect} covers " + ", ".join(covered))


def exam_controls():
    """The exam window's controls, the tool windows' left out, once its hand-in and settings
    buttons show (the X title of every window of the client ends in the program's name, so the
    exam window is not found by title)."""
    tools = set()
    for title in ("计算器", "操作题提示"):
        if s.find(title) is not None:
            tools |= set(s.controls(within=title))
    cs = [c for c in s.controls() if c not in tools and c[4] > 0 and c[5] > 0]
    found = {c[1] for c in cs if c[0] == "push button"}
    return cs if {"交  卷", "设置"} <= found else None


def bars(cs):
    """The exam window's header and bottom bar as (top, bottom) bands of the screen: the hand-in
    button sits in the middle of the header, the settings button in the middle of the bottom bar,
    which ends at the screen's foot."""
    hand = next(c for c in cs if c[:2] == ("push button", "交  卷"))
    menu = next(c for c in cs if c[:2] == ("push button", "设置"))
    below = s.height - (menu[3] + menu[5])
    return (0, 2 * hand[3] + hand[5]), (menu[3] - below, s.height)


def in_band(c, band):
    middle = c[3] + c[5] // 2
    return band[0] <= middle < band[1]


def least_width(line):
    """The least width a line of text can be read at: 12 px a Han character (9 points), 5 px any
    other, in the client's pixels."""
    return round(sum(12 if ord(ch) >= 0x2E80 else 5 for ch in line) * s.scale)


def check_texts_whole(labels, where):
    """Each label is wide enough to show each line of its text at a readable size; a label that
    elides its text carries the whole of it in its tooltip."""
    tips = s.tooltips()
    problems = []
    for c in labels:
        role, name, x, y, w, h = c
        need = max(least_width(line) for line in name.split("\n"))
        if w < need:
            problems.append(f"'{name}' is {w} px wide, its text needs {need}")
        if "…" in name:
            tip = tips.get(c, "")
            if not tip or not tip.startswith(name.split("…")[0]) or len(tip) <= len(name.split("…")[0]):
                problems.append(f"'{name}' is elided without the whole text in its tooltip ('{tip}')")
        print("text:", where, repr(name), (x, y, w, h), "tip:", repr(tips.get(c, "")), flush=True)
    if problems:
        s.shot("clipped_text")
        raise WalkFailure(f"clipped text in {where}: " + "; ".join(problems))


def check_bars_texts(where):
    """The texts of the exam window's header and bottom bar (titles, seat, time, connection
    state, key states) show whole or elided with a tooltip."""
    cs = s.wait_for("the hand-in and settings buttons", exam_controls, 10)
    top, bottom = bars(cs)
    labels = [c for c in cs if c[0] == "label" and c[1].strip() and (in_band(c, top) or in_band(c, bottom))]
    # The title whole (on one line or on the lines it wraps to), or elided.
    if not any(c[1].replace("\n", "") == EXAM_PROJECT or "…" in c[1] for c in labels if in_band(c, top)):
        raise WalkFailure(f"no exam title in the header: {labels}")
    if not any(c[1].startswith("连接") for c in labels if in_band(c, bottom)):
        raise WalkFailure(f"no connection state in the bottom bar: {labels}")
    check_texts_whole(labels, where)


def check_hint_clear():
    """The operation hint (its rectangle as the X server has it) lies on the screen and covers no
    control of the exam window's header or bottom bar. A window manager frames and places the hint
    a moment after it shows: it gets three seconds."""
    def covered():
        hint = s.find("操作题提示")
        if hint is None:
            raise WalkFailure("the operation hint is gone")
        rect = (hint.x, hint.y, hint.width, hint.height)
        cs = s.wait_for("the hand-in and settings buttons", exam_controls, 10)
        top, bottom = bars(cs)
        near = [c for c in cs if c[1] and (in_band(c, top) or in_band(c, bottom))]
        names = {c[1] for c in near}
        for name in ("交  卷", "设置"):
            if name not in names:
                raise WalkFailure(f"the control '{name}' was not found beside the hint; controls: {sorted(names)}")
        if not names & {"下一题", "下一部分", "已是最后一题"}:
            raise WalkFailure(f"no next button beside the hint; controls: {sorted(names)}")
        return rect, [f"'{c[1]}' ({c[0]}) at {c[2]},{c[3]} {c[4]}x{c[5]}" for c in near if overlap(rect, c[2:])]
    end = time.time() + 3
    while True:
        rect, hidden = covered()
        if not hidden or time.time() >= end:
            break
        time.sleep(0.2)
    print("hint:", rect, "covers:", ", ".join(hidden) or "nothing", flush=True)
    if hidden:
        s.shot("hint_covers")
        raise WalkFailure(f"the operation hint at {rect} covers " + ", ".join(hidden))


def ink_lines(x, y, w, h):
    """The lines of text drawn in an area: bands of rows with ink (far from the area's most
    common colour), apart by more than a few blank rows."""
    pixels = screen_area(x, y, w, h)
    colours = {}
    for i in range(0, len(pixels), 4 * 7):
        colours[pixels[i:i + 3]] = colours.get(pixels[i:i + 3], 0) + 1
    bg = max(colours, key=colours.get)
    lines, blank = 0, None
    gap = max(3, round(4 * s.scale))
    for r in range(h):
        row = pixels[r * w * 4:(r + 1) * w * 4]
        ink = any(sum(abs(row[i + j] - bg[j]) for j in range(3)) > 150 for i in range(0, len(row), 4))
        if ink:
            if blank is None or blank > gap:
                lines += 1
            blank = 0
        elif blank is not None:
            blank += 1
    return lines


def check_title_one_line():
    """The hand-in view's title (the exam project) stands on one line, whole or elided."""
    def is_title(name):
        return name == EXAM_PROJECT or (name.endswith("…") and EXAM_PROJECT.startswith(name[:-1]))
    titles = [c for c in s.controls() if c[0] == "label" and is_title(c[1])]
    if not titles:
        raise WalkFailure("no exam title in the hand-in view")
    check_texts_whole(titles[:1], "the hand-in view")
    lines = ink_lines(*titles[0][2:])
    print("hand-in title lines:", lines, flush=True)
    if lines != 1:
        s.shot("title_lines")
        raise WalkFailure(f"the hand-in view's title at {titles[0][2:]} is drawn on {lines} lines")


def screen_area(x, y, w, h):
    """The screen's pixels in the area, as the X server holds them (BGRA rows)."""
    p = _X.XGetImage(s.d, s.root, x, y, w, h, 0xFFFFFFFF, 2)
    if not p:
        raise WalkFailure("the screen cannot be read")
    img = ctypes.cast(p, ctypes.POINTER(_XImage)).contents
    rows = ctypes.string_at(img.data, img.bytes_per_line * h)
    bpl = img.bytes_per_line
    img.destroy_image(p)
    return b"".join(rows[r * bpl: r * bpl + w * 4] for r in range(h))


def dark_pixels(pixels):
    return sum(1 for i in range(0, len(pixels), 4) if pixels[i] + pixels[i + 1] + pixels[i + 2] < 384)


def open_operation_guide():
    """The waiting window's second rules page, laid out only when it is opened: its tab shows the
    page's own text in place of the first page's."""
    tx, ty, tw, th = s.control("操作指南", role="page tab", exact=False)
    _, ay, _, _ = s.control("我已阅读", role="push button")
    area = (tx, ty + th + 8, 500, max(40, ay - (ty + th) - 40))
    first = screen_area(*area)
    s.act("the operation guide's text", lambda: s.click(tx + tw // 2, ty + th // 2),
          lambda: (lambda now: now != first and dark_pixels(now) > 200)(screen_area(*area)))
    s.step("rules: operation guide")
    s.shot("waiting_guide")


def walk():
    # ---- the seat screen comes first; a practice run may log in at once, so it closes as it shows
    # and its picture may already hold the login window over the backdrop
    seat = s.wait_for("the seat screen", lambda: [c for c in s.controls() if c[0] == "label" and "系统版本" in c[1]],
                      30)
    s.step("seat screen")
    s.shot("seat_screen")
    log_in(s)
    pass_input_method_test(s)
    confirm_data(s)
    choose_paper(s)
    s.control("我已阅读", role="push button", timeout=30)
    s.step("waiting window with the rules")
    s.shot("waiting_rules")
    open_operation_guide()
    read_rules(s, shoot=False)
    # The countdown after the rules is short: a slow examinee may first look when it is over.
    seen = s.wait_for("the countdown or the exam window", lambda: next(
        (c[1] for c in s.controls() if "倒计时" in c[1] and c[0] == "label" or c[1] == "交  卷"), None), 40)
    if seen != "交  卷":
        s.step("waiting window counting down")
        s.shot("waiting_countdown")
    wait_exam(s)
    check_bars_texts("the exam window")

    # ---- the calculator
    s.click_control("计算器", role="image")
    s.wait_window("计算器")
    s.step("calculator")
    check_calculator_clear()
    for key in ("6", "*", "7", "="):
        s.click_control(key, role="push button", within="计算器")
    s.shot("calculator")
    s.click_control("✕", role="push button", within="计算器")
    s.wait_gone("计算器")

    # ---- every question, by the next button, answered; a shot at each new way of answering
    kinds_shot = set()
    hint_shot = False
    seen = []
    cs = s.controls()
    for _ in range(80):
        flow = flow_number(cs)
        did = answer_shown(cs, hint_shot)
        hint_shot = hint_shot or "icon" in did
        print("answered:", flow, "|", ", ".join(did) or "nothing to answer", flush=True)
        kind = tuple(sorted({d.split(" ")[0] for d in did}))
        if kind not in kinds_shot:
            kinds_shot.add(kind)
            s.step("question " + flow)
            s.shot("question_" + flow)
        seen.append(flow)
        # The navigation buttons are not changed by answering: the page's snapshot still serves.
        nxt = [c for c in cs if c[0] == "image" and c[1] in ("下一题", "下一部分")]
        if not nxt:
            break
        s.click(*centre(nxt[0]))

        def moved():
            now = s.controls()
            return now if flow_number(now) != flow else None
        cs = s.wait_for("the next question", moved, 10)
    print("questions:", len(seen), flush=True)
    # The board follows the view into the paper's last part: the last question's tile shows.
    if seen and seen[-1].isdigit():
        caption = "%02d" % int(seen[-1])
        s.wait_for("the board to open the last part",
                   lambda: any(c[1] == caption and c[4] > 0 and c[2] < 240 for c in s.controls()), 5)
        print("board follows the view:", caption, flush=True)

    # ---- hand-in: confirmation, then the hand-in view
    s.click_control("交  卷", role="push button")
    s.wait_window("信息提示")
    s.step("hand-in confirmation")
    s.shot("handin_confirm")
    texts = [c[1] for c in s.controls(within="信息提示") if c[1]]
    for t in texts:
        print("confirm-text:", t.replace("\n", " "), flush=True)
    asked = lambda: any(c[1] == "确定要交卷吗?" for c in s.controls(within="信息提示"))
    s.click_control("交  卷", role="push button", within="信息提示", until=asked)
    s.step("hand-in question")
    s.shot("handin_question")
    s.click_control("确定", role="push button", within="信息提示", until=lambda: s.find("信息提示") is None)
    # The view says "正在交卷，请稍候……" until the hand-in has ended; its picture carries the text.
    started = time.time()
    doing = "正在交卷，请稍候……"
    finals = ("交卷成功", "交卷失败")
    state = s.wait_for("the hand-in view's final state",
                       lambda: next((c[1] for c in s.controls() if c[1] in finals and c[4] > 0), None), 30)
    print(f"hand-in view: {state} after {time.time() - started:.1f} s", flush=True)
    if any(c[1] == doing for c in s.controls()):
        raise WalkFailure("the hand-in view still says " + doing)
    s.step("hand-in view")
    s.shot("handin_view")
    check_title_one_line()
    for w in s.windows():
        print("window:", repr(w.title), w.x, w.y, w.width, w.height, flush=True)
    for c in s.controls():
        if c[1] and c[0] in ("label", "push button"):
            print("view-text:", c[0], c[1].replace("\n", " "), flush=True)


run(walk)
