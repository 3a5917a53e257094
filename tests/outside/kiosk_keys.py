#!/usr/bin/env python3
"""The practice by keyboard alone in a kiosk (no window manager, no pointer event at all): the real
practice client driven through the X server with keys only, from the login window through every
question of the paper to "交卷成功" and out of the practice. On every question the calculator is
opened by its button, used and left (its close button once, Escape after), and must cover no
button of the exam window's header or bottom bar; the operation icon's hint is opened and closed;
the end-practice question and the hand-in confirmation are each declined by Escape, then the
hand-in is done. After every key the keyboard focus must be in a client window (the X server's
input focus), and the focused control must show its amber mark on the screen.

usage: kiosk_keys.py DISPLAY SHOTDIR PREFIX [end]
With "end" the walk leaves by "结束练习" answered "确定" once the hand-in is declined, instead of
handing in.
Prints "step:", "focus:", "mark:", "calculator:" lines, "exam focus: ...", "calculator left: ...",
"end question focus: ...", "hand-in focus: ...", "next presses: N, focus kept going on: K" (the
presses of the next button that left the focus on it, or at the last question on a control that
leads on) and OK at the end (exit status 0)."""
import sys

from focus_marks import FocusMarks
from practice_path import ADMISSION, CERTIFICATE, FULL_SCREEN
from xexaminee import Screen, WalkFailure, run

s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=FULL_SCREEN)
END_BY_QUESTION = sys.argv[4:5] == ["end"]
COUNTDOWN = "考试已经开始倒计时，请尽快阅读考场规则并点击“我已阅读”按钮，进入作答界面。"
marks = FocusMarks(s)
x_focus_window = marks.x_focus_window
check_focus = marks.check


def key(*combos, where=None):
    s.key(*combos)
    return check_focus(where or "+".join(combos))


def named(name, role=None):
    return lambda f: f[1] == name and (role is None or f[0] == role)


def tab_to(what, pred, back=False, limit=60):
    f = s.tab_to(what, pred, back=back, limit=limit)
    return check_focus(what) if f else f


def press(name, role=None, back=False, limit=60):
    tab_to(f"'{name}'", named(name, role), back=back, limit=limit)
    s.key("space")


def answer_box(text_part, button="确定", within="信息提示"):
    """Answers a message box that holds text_part with its button, by keys."""
    s.wait_for(f"the message '{text_part}'",
               lambda: any(text_part in c[1] for c in s.controls(within=within)) or None, 15)
    check_focus("message " + text_part[:8])
    tab_to(f"'{button}' in the message", named(button, "push button"), limit=6)
    s.key("space")
    s.wait_gone(within)


def countdown_reminder():
    """The reminder the waiting window shows to a slow examinee: read and closed."""
    if s.find("信息提示") and any(c[1] == COUNTDOWN for c in s.controls(within="信息提示")):
        print("countdown reminder answered", flush=True)
        check_focus("countdown reminder")
        s.key("Return")
        s.wait_gone("信息提示")
        return True
    return False


def read_rules():
    """Presses "我已阅读". The countdown's reminder may come up as the key goes and take it: the
    watcher's record then holds a message box more than the walk answered, and the button is
    pressed again."""
    boxes = lambda: sum(1 for e in s.watched() if e["event"] == "shown" and "信息提示" in e["title"])
    known = boxes()

    def outcome():
        nonlocal known
        if any(c[1] == "交  卷" and c[4] > 0 for c in s.controls()):
            return "exam"
        if countdown_reminder():
            known += 1
            return "again"
        if s.find("信息提示") is None and boxes() > known:
            known = boxes()
            print("a message box came up as the key went: '我已阅读' again", flush=True)
            return "again"
        return None

    for _ in range(5):
        if outcome() == "exam":
            return
        tab_to("'我已阅读'", named("我已阅读", "push button"))
        known = boxes()  # those answered on the way to the button
        if s.find("信息提示") is not None:
            continue
        s.key("space")
        if s.wait_for("the exam window", outcome, 60) == "exam":
            return
    raise WalkFailure("'我已阅读' never led to the exam window")


# ---- the exam window
def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def exam_buttons():
    """The exam window's header and bottom-bar buttons (the tool windows' controls left out)."""
    tools = set()
    for title in ("计算器", "操作题提示"):
        if s.find(title) is not None:
            tools |= set(s.controls(within=title))
    cs = [c for c in s.controls() if c not in tools and c[4] > 0 and c[5] > 0]
    hand = next((c for c in cs if c[:2] == ("push button", "交  卷")), None)
    calc = next((c for c in cs if c[:2] == ("image", "计算器")), None)
    if not hand or not calc:
        return None
    header_bottom = 2 * hand[3] + hand[5]
    return [c for c in cs if c[0] in ("push button", "image") and c[1] and
            (c[3] + c[5] // 2 < header_bottom or calc[3] - 4 <= c[3] + c[5] // 2)]


def flow_number():
    nums = [c[1] for c in s.controls() if c[0] == "label" and c[1].isdigit() and c[4] == c[5] and
            c[2] >= 216 * s.scale and c[4] > 0]
    return nums[0] if nums else "?"


def calculator(flow, first):
    """Opens the calculator by its button, checks it covers no header or bottom-bar button, uses
    it and leaves it; the focus must come back to the calculator button."""
    tab_to("the calculator button", named("计算器", "image"), back=True)
    s.key("space")
    calc = s.wait_window("计算器")
    f = check_focus("calculator open")
    if s.find("计算器") is None or x_focus_window() is None or "计算器" not in x_focus_window().title:
        raise WalkFailure(f"the calculator did not take the keys: they go to {x_focus_window()}")
    buttons = s.wait_for("the exam window's buttons", exam_buttons, 10)
    rect = (calc.x, calc.y, calc.width, calc.height)
    covered = [f"'{c[1]}' at {c[2]},{c[3]} {c[4]}x{c[5]}" for c in buttons if overlap(rect, c[2:6])]
    print(f"calculator: question {flow} at {rect} beside {len(buttons)} buttons; covers:",
          ", ".join(covered) or "nothing", flush=True)
    if covered:
        s.shot(f"calculator_covers_{flow}")
        raise WalkFailure(f"the calculator at {rect} covers " + ", ".join(covered))
    if first:
        s.type_text("6*7")
        s.key("Return")
        s.wait_for("the product", lambda: any(c[1] == "42" for c in s.controls(within="计算器")) or None, 5)
        tab_to("the key 7", named("7", "push button"))
        s.key("space")
        s.wait_for("the key's digit", lambda: any(c[1] == "7" and c[0] == "label"
                                                   for c in s.controls(within="计算器")) or None, 5)
        note = tab_to("the notepad", lambda f: f[0] == "text")
        s.key("ctrl+Tab")
        s.type_text("x")
        s.key("Tab")
        after = check_focus("Tab out of the notepad")
        if after[0] == "text" and after[2:4] == note[2:4]:
            raise WalkFailure("Tab stays in the calculator's notepad")
        print("calculator: Tab leaves the notepad for", after[0], repr(after[1]), flush=True)
        s.step("calculator used")
        s.shot("calculator")
        press("✕", "push button")
    else:
        s.key("Escape")
    s.wait_gone("计算器")
    back = check_focus("calculator closed")
    print(f"calculator left: focus on {back[0]} '{back[1]}'", flush=True)
    if back[1] != "计算器":
        raise WalkFailure(f"the focus did not come back to the calculator button but to {back}")


def operation_hint():
    """The operation icon's hint: opened by its icon, closed by its button."""
    icon = tab_to("the operation icon", lambda f: f[0] == "image" and "图标" in f[1], back=True)
    s.key("space")
    s.wait_window("操作题提示", 15)
    check_focus("operation hint")
    s.step("operation hint")
    s.shot("operation_hint")
    hint = s.find("操作题提示")
    rect = (hint.x, hint.y, hint.width, hint.height)
    buttons = s.wait_for("the exam window's buttons", exam_buttons, 10)
    covered = [c[1] for c in buttons if overlap(rect, c[2:6])]
    print("hint covers:", ", ".join(covered) or "nothing", flush=True)
    if covered:
        raise WalkFailure(f"the operation hint at {rect} covers {covered}")
    press("关闭", "push button", limit=20)
    s.wait_gone("操作题提示")
    back = check_focus("operation hint closed")
    print(f"hint left: focus on {back[0]} '{back[1]}'", flush=True)
    if back[1] != icon[1]:
        raise WalkFailure(f"the focus did not come back to the icon but to {back}")


def in_question(f):
    """Right of the answer board, below the header, above the bottom bar (in screen pixels)."""
    k = s.scale
    return f[2] >= 216 * k and 87 * k < f[3] < s.height - 80 * k


def question_kind():
    """What the question shown asks for: options (many on a composite question), blanks or a
    larger answer field, an operation icon."""
    cs = [c for c in s.controls() if in_question(c) and c[4] > 0]
    options = [c for c in cs if c[0] in ("radio button", "check box") and c[1] != "本题已做"]
    texts = [c for c in cs if c[0] == "text" and c[4] > 20]
    return ("options" if 0 < len(options) <= 5 else "many options" if options else "",
            "blanks" if texts and all(c[5] < 60 for c in texts) else "answer field" if texts else "",
            "icon" if any(c[0] == "image" and "图标" in c[1] for c in cs) else "")


def answer_question(flow):
    """The question's first option or first blank, by keys."""
    cs = [c for c in s.controls() if in_question(c) and c[4] > 0]
    if any(c[0] in ("radio button", "check box") and c[1] != "本题已做" for c in cs):
        tab_to("an option", lambda f: f[0] in ("radio button", "check box") and f[1] != "本题已做" and in_question(f))
        s.key("space")
        return "option"
    if any(c[0] == "text" and c[4] > 20 for c in cs):
        tab_to("a blank", lambda f: f[0] == "text" and in_question(f))
        s.type_text("42")
        return "typed"
    return "nothing"


def end_practice():
    """"结束练习" again, its "确定" reached by Tab and pressed by Return: the practice ends."""
    press("结束练习", "push button", back=True, limit=80)
    s.wait_for("the end question", lambda: any("结束练习" in c[1] for c in s.controls(within="信息提示")) or None, 10)
    check_focus("end question again")
    tab_to("'确定' in the end question", named("确定", "push button"), limit=6)
    s.key("Return")
    s.wait_for("the practice to end", lambda: not [w for w in s.windows() if w.title in FULL_SCREEN] or None, 30)
    print("end confirmed by keys", flush=True)
    s.step("practice ended")


def walk():
    # ---- login: both numbers typed, "登 录" worked by Return
    s.control("登 录", role="push button", timeout=60)
    s.step("login window")
    check_focus("login window")
    s.shot("login")
    labels = {}
    for label in ("准考证号:", "证件号码："):
        labels[label] = s.control(label, role="label")

    def beside(label):
        x, y, w, h = labels[label]
        return lambda f: f[0] == "text" and f[2] >= x + w - 2 and abs(f[3] - y) < h
    tab_to("the admission number", beside("准考证号:"))
    s.type_text(ADMISSION)
    # The on-screen keyboard: opened by its button, clear of the fields and "登 录", closed by Escape.
    press("键盘", "push button", limit=4)
    kb = s.wait_window("软键盘")
    s.shot("keyboard")
    needed = [c for c in s.controls() if (c[0] == "text" or c[1] in ("登 录", "清 除")) and c[4] > 0 and
              c not in set(s.controls(within="软键盘"))]
    covered = [f"{c[0]} '{c[1]}'" for c in needed if overlap((kb.x, kb.y, kb.width, kb.height), c[2:6])]
    print("keyboard covers:", ", ".join(covered) or "nothing", flush=True)
    if covered:
        raise WalkFailure(f"the on-screen keyboard at {kb} covers " + ", ".join(covered))
    s.key("Escape")
    s.wait_gone("软键盘")
    check_focus("keyboard closed")
    tab_to("the certificate number", beside("证件号码："))
    s.type_text(CERTIFICATE)
    tab_to("'登 录'", named("登 录", "push button"))
    s.key("Return")

    # ---- the input-method test and its question
    s.control("测试通过", role="push button", timeout=30)
    s.step("input-method test")
    tab_to("the typing box", lambda f: f[0] == "text")
    s.type_text("abc")
    press("测试通过", "push button")
    s.wait_window("信息提示")
    start = check_focus("input-method question")
    print("question focus:", start[1], flush=True)
    press("确定", "push button", limit=6)
    s.wait_gone("信息提示")

    s.control("确认无误", role="push button", timeout=30)
    s.step("confirmation")
    press("确认无误", "push button")

    s.wait_window("选择试卷")
    s.control("预览 ", role="push button", timeout=30, within="选择试卷")
    s.step("paper choice")
    s.shot("paper_choice")
    tab_to("the paper list", lambda f: f[0] in ("list", "list item", "table", "table cell"))
    s.key("Down", "Up")
    press("预览 ", "push button")
    s.wait_gone("选择试卷")

    # ---- the rules: a slow examinee gets the countdown reminder first
    s.wait_for("the rules", lambda: countdown_reminder() and None or
               any(c[1] == "我已阅读" and c[0] == "push button" and c[4] > 0 for c in s.controls()) or None, 30)
    s.step("waiting window")
    read_rules()
    s.step("exam window")
    start = check_focus("exam window")
    print(f"exam focus: {start[0]} '{start[1]}' at {start[2]},{start[3]}", flush=True)
    s.shot("exam")
    if start[1] in ("交  卷", "结束练习", "选择试卷", "考试须知") or not in_question(start):
        raise WalkFailure(f"the exam window starts with the focus on {start}, not on the question")

    # ---- every question: the calculator, an answer, the operation hint once, then the next
    seen, hint_done, kinds = [], False, set()
    presses = kept = 0
    for _ in range(40):
        flow = flow_number()
        seen.append(flow)
        kind = question_kind()
        if kind not in kinds:  # the calculator once on each kind of question
            kinds.add(kind)
            print(f"kind: question {flow} {kind}", flush=True)
            s.step("question " + flow)
            s.shot("question_" + flow)
            calculator(flow, first=len(seen) == 1)
        did = answer_question(flow)
        if not hint_done and any(c[0] == "image" and "图标" in c[1] for c in s.controls()):
            operation_hint()
            hint_done = True
            did += ", hint"
        print(f"answered: {flow} | {did}", flush=True)
        if not [c for c in s.controls() if c[0] == "image" and c[1] in ("下一题", "下一部分") and c[4] > 0]:
            break
        tab_to("the next button", lambda f: f[0] == "image" and f[1] in ("下一题", "下一部分"), back=True)
        s.key("space")
        s.wait_for("the next question", lambda: flow_number() not in (flow, "?") or None, 15)
        after = check_focus("question " + flow_number())
        presses += 1
        # The pressed button keeps the focus while it leads on; at the last question the focus
        # goes on, never back to the previous button.
        if after[1] in ("下一题", "下一部分") or (after[1] not in ("上一题", "上一部分") and
                                                   any(c[1] == "已是最后一题" for c in s.controls())):
            kept += 1
        else:
            print(f"next press {presses}: the focus went to {after[0]} '{after[1]}'", flush=True)
    print("questions:", len(seen), ", ".join(seen), flush=True)
    print(f"next presses: {presses}, focus kept going on: {kept}", flush=True)
    if not hint_done:
        raise WalkFailure("no operation question was met")

    # ---- the end-practice question, declined by Escape
    press("结束练习", "push button", limit=80)
    s.wait_for("the end question", lambda: any("结束练习" in c[1] for c in s.controls(within="信息提示")) or None, 10)
    f = check_focus("end question")
    print("end question focus:", f[1], flush=True)
    s.shot("end_question")
    if f[1] != "取消":
        raise WalkFailure(f"the end question starts on {f}, not on '取消'")
    s.key("Escape")
    s.wait_gone("信息提示")
    back = check_focus("end question declined")
    if back[1] != "结束练习":
        raise WalkFailure(f"after Escape the focus is on {back}, not back on '结束练习'")

    # ---- the hand-in confirmation, declined by Escape, then the hand-in
    press("交  卷", "push button", limit=80)
    s.wait_window("信息提示")
    f = check_focus("hand-in confirmation")
    print("hand-in focus:", f[1], flush=True)
    s.shot("handin_confirm")
    if f[1] != "继续答题":
        raise WalkFailure(f"the hand-in confirmation starts on {f}, not on '继续答题'")
    s.key("Escape")
    s.wait_gone("信息提示")
    back = check_focus("hand-in declined")
    if back[1] != "交  卷":
        raise WalkFailure(f"after Escape the focus is on {back}, not back on '交  卷'")
    if END_BY_QUESTION:
        end_practice()
        return
    s.key("space")
    s.wait_window("信息提示")
    check_focus("hand-in confirmation again")
    press("交  卷", "push button", limit=6)
    s.wait_for("the hand-in question",
               lambda: any(c[1] == "确定要交卷吗?" for c in s.controls(within="信息提示")) or None, 10)
    f = check_focus("hand-in question")
    print("hand-in question focus:", f[1], flush=True)
    if f[1] != "取消":
        raise WalkFailure(f"the hand-in question starts on {f}, not on '取消'")
    press("确定", "push button", limit=6)
    s.wait_gone("信息提示")
    state = s.wait_for("the hand-in view's final state",
                       lambda: next((c[1] for c in s.controls() if c[1] in ("交卷成功", "交卷失败") and c[4] > 0), None),
                       60)
    print("hand-in view:", state, flush=True)
    s.step("hand-in view")
    out = check_focus("hand-in view")
    s.shot("handin_view")
    if state != "交卷成功" or out[1] != "退出模拟练习":
        raise WalkFailure(f"the hand-in view says {state} with the focus on {out}")
    s.key("Return")
    s.wait_for("the practice to end", lambda: not [w for w in s.windows() if w.title in FULL_SCREEN] or None, 30)
    s.step("practice ended")


run(walk)
