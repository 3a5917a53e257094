#!/usr/bin/env python3
"""An examinee walks one sample paper to the hand-in through the X server (tests/outside/xexaminee.py).

usage: samples_walk.py DISPLAY SHOTDIR SAMPLE
SAMPLE is one of
  whole, ab   the whole-paper and A/B samples: single choice, judge, every operation icon clicked
              (kinds 5 and 6: the hint window shown and closed; the icon ticks the done box), the
              case (kind 10, which these views show without an answer area) looked at, a short
              answer typed;
  pen         the pen sample: the pads looked at, the work question's icon clicked (its hint shown
              and closed);
  interp      the short interpretation paper: its steps run by themselves; the replay check is
              confirmed with "确认录音正常";
  audio       the paper with one audio file for the whole paper, of an exam type whose paper audio
              is watched: the volume slider shows and is moved, the audio plays to its end and
              the exam goes on;
  audio_lost  the same paper with a long audio, whose sound server the test stops while it plays:
              once the walk prints "paper audio playing" it waits for the watch's message that
              no playback device is left and the exam clock stopped; the client then quits
              by itself (no hand-in);
  parts       the timed-parts sample (three parts of one minute, answered part by part): the part
              clock and its warning, the first part answered (an examinee as slow as a very busy
              machine makes one may find it locked first: "answer not given"), the first part
              locked when its minute is over and the second entered by itself, the second left for
              the third with the verification digit;
then the hand-in with its confirmations, up to "交卷成功". Every step checks the geometry (each
window inside the screen, the client's full-screen windows covering it) and the screen is shot at
each window. Prints one line per step and per action the test reads back."""
import os
import sys
import time

from focus_marks import FocusMarks
from xexaminee import Screen, WalkFailure, run
import parts
import practice_path

display, shot_dir, sample = sys.argv[1], sys.argv[2], sys.argv[3]
s = Screen(display, shot_dir, prefix=f"samples_{sample}_", full_screen=practice_path.FULL_SCREEN)
# The button row of the exam window; the view's page scrolls above it.
VIEW_TOP = 165
VIEW_BOTTOM = s.height - 95


def on_page(c):
    return c[3] >= VIEW_TOP and c[3] < VIEW_BOTTOM - 10


def click_centre(c):
    s.click(c[2] + c[4] // 2, c[3] + c[5] // 2)


def press_in_dialog(name, title="信息提示"):
    """Clicks a dialog's button until the dialog closes (a first click under a window manager may
    only give the new window the focus)."""
    s.click_control(name, role="push button", within=title, until=lambda: s.find(title) is None)


def to_the_exam():
    if sample == "parts":
        s.allow("part warning")  # the first part's shows as soon as the exam window does
    practice_path.log_in(s)
    s.control("测试通过", role="push button", timeout=30)
    s.step("input-method test")
    s.shot("input_method_test")
    s.click_control("测试通过", role="push button")
    s.control("您使用的输入法切换和输入正常吗？", role="label")
    s.step("input-method question")
    s.shot("input_method_question")
    press_in_dialog("确定")
    if sample.startswith("audio"):
        # This exam type has a listening test after the typing test: the test sound is played,
        # and the examinee says the device works (the sound plays in real time: on a busy machine
        # with a real sound server it may take well over its length).
        # By keys: Tab goes round every control of the test, each marked, to "播放".
        s.control("播放", role="push button", timeout=20)
        s.step("listening test")
        s.shot("listening_test")
        stops = FocusMarks(s).round_trip("the listening test")
        print("listening test stops:", ", ".join(f"{r} '{n}'" for r, n in stops), flush=True)
        s.tab_to("'播放'", lambda c: c[:2] == ("push button", "播放"), limit=16)
        s.key("space")
        s.control("是，进入考试", role="push button", timeout=120)
        s.step("device question")
        s.shot("device_question")
        s.tab_to("'是，进入考试'", lambda c: c[:2] == ("push button", "是，进入考试"), limit=8)
        s.key("space")
        s.wait_for("the device question answered", lambda: not any(
            c[1] == "是，进入考试" for c in s.controls()) or None, 15)
        print("listening test passed", flush=True)
    practice_path.confirm_data(s)
    if sample.startswith("audio"):
        practice_path.choose_paper(s)  # its bank holds the practice papers
        played_before_exam[0] = played_bytes()
    practice_path.read_rules(s)
    practice_path.wait_exam(s)
    # The part description pane stands above the question view except in the whole-paper layout.
    pane = [c for c in s.controls("考生端") if c[1] == "部分说明" and c[4] > 0 and c[5] > 0]
    print("description pane:", "shown" if pane else "absent", flush=True)


def jump(part, tile):
    """Opens a part on the answer board and clicks its tile-th question (from 0): the page scrolls
    to it. The page's controls afterwards."""
    # The board moves only when a part opens, which only this function does: the controls read
    # after the last jump still give the parts' places.
    cs = _last_page[0] if _last_page else s.controls("考生端")
    label = next((c for c in cs if c[1] == part and c[0] == "label"), None)
    if label is None:
        raise WalkFailure("no part " + part + " on the board")
    sign = next((c for c in cs if c[1] in ("+", "-") and abs(c[3] - label[3]) < 6), None)
    if sign is None or sign[1] == "+":
        click_centre(label)
        s.pause(0.6)
    # The part's tiles lie in a row below its name, 37 px apart.
    s.click(label[2] - 1 + 37 * tile, label[3] + 46)
    s.pause(1.0)
    _last_page[:] = [s.controls("考生端")]
    return _last_page[0]


_last_page = []


def first(cs, pred, what):
    hit = next((c for c in cs if pred(c) and c[4] > 0 and c[5] > 0 and on_page(c)), None)
    if hit is None:
        s.shot("not_on_page")
        raise WalkFailure("not on the page: " + what + "; page: " +
                          ", ".join(f"{c[0]} '{c[1]}' {c[3]}" for c in cs if c[1] and on_page(c))[:2000])
    return hit


ICON_TEXT = "单击图标打开相关应用程序！"


def hint_folder():
    """The folder the hint names for the question, and what lies there (read from the disk)."""
    folder = s.wait_for("the hint's folder", lambda: next(
        (c[1] for c in s.controls(within="操作题提示") if c[0] == "label" and c[1].startswith("/")), None), 10)
    files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    print("hint folder:", folder, "|", ", ".join(files), flush=True)


def answer_paper():
    cs = jump("一、单项选择题", 0)
    click_centre(first(cs, lambda c: c[1] == "A." and c[0] == "check box", "option A"))
    print("answered: single choice A", flush=True)
    cs = jump("二、判断题", 0)
    click_centre(first(cs, lambda c: c[1] == "对" and c[0] == "check box", "the judge's 对"))
    print("answered: judge 对", flush=True)
    s.step("choice and judge answered")
    s.shot("choice_and_judge")
    # Every operation icon (kinds 5 and 6): the picture left of its hint text.
    icons = 0
    for tile in (0, 1):
        cs = jump("三、操作题", tile)
        # The icon carries its hint text as its name; the hint text itself is a label beside it.
        icon = first(sorted(cs, key=lambda c: c[3]), lambda c: c[1] == ICON_TEXT and c[0] != "label",
                     f"operation icon {tile + 1}")
        click_centre(icon)
        s.wait_window("操作题提示", 15)
        s.step(f"operation hint {tile + 1}")
        s.shot(f"operation_hint_{tile + 1}")
        print("operation icon clicked:", tile + 1, flush=True)
        hint_folder()
        s.click_control("关闭", role="push button", within="操作题提示")
        s.wait_gone("操作题提示")
        # Clicking the icon ticks the question's done box ("本题已做"); the board counts it answered.
        icons += 1
    print("operation icons:", icons, flush=True)
    cs = jump("四、综合题", 0)
    case = first(cs, lambda c: c[1] in ("【5】", "【第5题】"), "the case question")
    s.step("case question")
    s.shot("case")
    print("case shown at", case[3], flush=True)
    cs = jump("五、主观题", 0)
    editor = first(cs, lambda c: c[0] == "text" and c[5] > 60, "the short answer's editor")
    s.click(editor[2] + 40, editor[3] + 20)
    s.type_text("CPU memory input output")
    s.pause(0.5)
    # The editor counts what landed in it: four words.
    s.control("已输入4个单词", timeout=10, exact=False)
    print("answered: short answer typed", flush=True)
    s.step("short answer typed")
    s.shot("short_answer")


def pen_paper():
    cs = jump("一、手写简答题", 0)
    s.step("pen pads")
    s.shot("pen_pads")
    # The pad's page buttons need some 60 pixels for their text; a squeezed tool bar (a pad
    # left at the width the page had before it was laid out) cuts them to about 40.
    for name in ("< 前一页", "后一页 >"):
        x, y, w, h = s.control(name, role="push button", timeout=5)
        print(f"pen pad: '{name}' {w}x{h}", flush=True)
        if w < 60:
            raise WalkFailure(f"the pen pad's '{name}' is squeezed to {w} pixels")
    print("pen pad buttons whole", flush=True)
    pen_pad_by_keys()
    cs = jump("一、手写简答题", 2)
    # The work question's icon opens its program and the operation hint, like an operation question.
    click_centre(first(sorted(cs, key=lambda c: c[3]), lambda c: c[1] == ICON_TEXT and c[0] != "label",
                       "the work question's icon"))
    s.wait_window("操作题提示", 15)
    s.step("work question's hint")
    s.shot("operation_hint_1")
    print("operation icon clicked: 1", flush=True)
    hint_folder()
    s.click_control("关闭", role="push button", within="操作题提示")
    s.wait_gone("操作题提示")
    s.step("work question done")
    s.shot("work_done")


def pen_pad_by_keys():
    """A pad made full screen by its button: it takes the keys, Tab goes round its buttons, each
    marked, and Escape puts it back in the page with the focus on its button."""
    marks = FocusMarks(s)
    s.click_control("全屏", role="push button")
    s.control("退出全屏", role="push button", timeout=10)
    marks.check("full-screen pad")
    s.step("full-screen pad")
    s.shot("pen_pad_full_screen")
    stops = [n for _, n in marks.round_trip("the full-screen pad")]
    print("pen pad stops:", ", ".join(stops), flush=True)
    # A page button with no page to go to is off, and no stop.
    missing = {n for n in ("设置", "< 前一页", "后一页 >", "退出全屏", "放大", "清除", "回放")
               if s.state(n, "push button")} - set(stops)
    if missing:
        raise WalkFailure(f"Tab in the full-screen pad misses {sorted(missing)}: {stops}")
    s.key("Escape")
    s.wait_for("the pad back in the page", lambda: s.controls() and not any(
        c[1] == "退出全屏" for c in s.controls()) or None, 10)
    back = marks.check("pad docked")
    print(f"pen pad docked: focus on {back[0]} '{back[1]}'", flush=True)
    if back[1] != "全屏":
        raise WalkFailure(f"after Escape the focus is on {back}, not on the pad's '全屏'")


def interp_paper():
    # The steps run by themselves: instructions, the passage with its recording, then the check.
    ok = s.control("确认录音正常", timeout=60, exact=True)
    s.step("replay check")
    s.shot("replay_check")
    # The paper runs by itself: no board of tiles to choose from.
    tiles = [c for c in s.controls("考生端") if c[1] in ("01", "02", "03") and c[4] > 0]
    if tiles:
        raise WalkFailure(f"the interpretation paper shows the board's tiles: {tiles}")
    print("interpretation board hidden", flush=True)
    # The listening panel's time, its confirmation and its report all lie on the screen.
    for name in ("您有", "确认录音正常", "录音不正常"):
        x, y, w, h = s.control(name, timeout=5)
        print(f"replay check: '{name}' at {x},{y} size {w}x{h}", flush=True)
        if x < 0 or y < 0 or x + w > s.width or y + h > s.height:
            raise WalkFailure(f"the replay check's '{name}' lies outside the screen: {x},{y} {w}x{h}")
    s.click(ok[0] + ok[2] // 2, ok[1] + ok[3] // 2)
    s.wait_for("the replay check to close", lambda: not any(c[1] == "确认录音正常" for c in s.controls("考生端")), 15)
    print("replay check confirmed", flush=True)
    s.step("replay check confirmed")
    s.shot("replay_confirmed")


# What the virtual sound card has played so far (tests/outside/samples_walk_test.cpp sets it up):
# each output stream writes a file of its own, played.raw and then played.raw.NNNN.
HOME = os.environ.get("HOME", "")
played_before_exam = [0]


def played_bytes():
    total = 0
    for name in os.listdir(HOME) if os.path.isdir(HOME) else ():
        if name == "played.raw" or name.startswith("played.raw."):
            try:
                total += os.path.getsize(os.path.join(HOME, name))
            except OSError:
                pass
    return total


def audio_paper():
    s.control("音量", role="label", timeout=20)
    slider = s.wait_for("the volume slider", lambda: next(
        (c for c in s.controls() if c[0] == "slider" and c[4] > 0), None), 10)
    s.step("volume slider")
    s.shot("volume")
    print("volume slider shown", flush=True)
    # A click left of the handle moves it a page towards 0: the watch sets the output volume.
    s.click(slider[2] + 4, slider[3] + slider[5] // 2)
    print("volume slider moved", flush=True)
    # The paper's audio lasts 3 s; played to its end it is no early stop, and the exam goes on.
    # The walk waits on the sound card: 2 s of it taken, then its output ended (the files hold
    # still while the client is past its audio). A busy machine may be slow to start the stream.
    s.wait_for("the paper's audio on the sound card",
               lambda: played_bytes() - played_before_exam[0] >= 2 * 16000 * 2, 120)
    last = [played_bytes()]

    def ended():
        s.pause(1.5)
        now = played_bytes()
        if now == last[0]:
            return True
        last[0] = now
        return None
    # A device that keeps taking silence never holds still: the 3 s audio is over by then.
    s.poll(ended, 8)
    for c in s.controls():
        if "播放出错" in c[1] or "播放设备" in c[1]:
            raise WalkFailure("the watch stopped the exam: " + c[1])
    # Nor did such a message show and go meanwhile.
    for e in s.watched():
        if e["event"] == "message" and any("播放出错" in t or "播放设备" in t for t in e["texts"]):
            raise WalkFailure(f"the watch showed '{' | '.join(e['texts'])}' at {e['t']:.1f} s")
    s.control("交  卷", role="push button", timeout=5)
    # The sound card took the paper's audio (3 s) during the exam: at least 2 s of 16-bit samples
    # at 16 kHz or more.
    played = played_bytes() - played_before_exam[0]
    print("played during the exam:", played, "bytes", flush=True)
    if played < 2 * 16000 * 2:
        raise WalkFailure(f"the paper's audio did not play: {played} bytes")
    s.step("audio over")
    s.shot("audio_over")
    print("exam goes on after the paper audio", flush=True)


def audio_lost_paper():
    s.wait_for("the volume slider", lambda: next(
        (c for c in s.controls() if c[0] == "slider" and c[4] > 0), None), 30)
    s.step("paper audio")
    print("paper audio playing", flush=True)
    # The test stops the sound server now; the watch looks for a playback device every 2 s.
    told = "系统检测不到播放设备，考试计时已停止"
    # The watcher's record first: on a busy machine one read of the whole screen may outlast the box.
    text = s.wait_for("the no-device message", lambda: next(
        (t for e in s.watched() if e["event"] == "message" for t in e["texts"] if told in t), None) or next(
        (c[1] for c in s.controls() if told in c[1]), None), 60)
    s.step("no playback device")
    s.shot("no_playback_device")
    print("device loss told:", text.replace("\r", " ").replace("\n", " "), flush=True)


def type_verification_digit():
    """The leave confirmation asks for the digit its picture shows; the examinee reads it, here by
    trying the digits the picture can show until the box takes one."""
    # The part's clock runs meanwhile: the box and its button are looked up once, and each try
    # reads the box alone.
    box = s.find("信息提示")
    x, y, w, h = s.control("确定", role="push button", within="信息提示")
    for digit in "012345678":
        s.key("BackSpace")
        s.type_text(digit)
        s.click(x + w // 2, y + h // 2)
        s.pause(0.6)
        if box is None or all(win.xid != box.xid for win in s.windows()) or not any(
                "离开后，该部分的所有作答结果将不能查看或更改" in c[1] for c in s.controls(within="信息提示")):
            return digit
    raise WalkFailure("the leave confirmation took no digit")


SECOND_PART = "第二部分 判断题"


def answer_first_part(warned):
    """Option A of the first part's first question, clicked while the part is open. An examinee as
    slow as a very busy machine makes one may see the part's minute run out first: the part locks
    and the second part is entered by itself (the watcher records the second part's warning), and
    the answer is not given. What became of the answer: "A" (seen ticked in the first part),
    "not given" (the part locked before the click), "lost" (the part locked as the click came,
    which reached no option) or "second part" (the click came after the change and ticked the
    second part's question)."""
    def second_begun():
        return next((e for e in s.watched() if e["event"] == "message" and e["t"] > warned["t"]
                     and parts.warning_text(SECOND_PART) in e["texts"]), None)

    def not_given(e):
        print(f"answer not given: the first part locked before the examinee answered (the second part's "
              f"warning at {e['t']:.1f} s)", flush=True)
        return "not given"

    cs = s.controls("考生端")
    begun = second_begun()
    if begun:
        return not_given(begun)
    option = next((c for c in cs if c[1] == "A." and c[0] == "check box" and c[4] > 0 and c[5] > 0
                   and on_page(c)), None)
    if option is None:
        # The page changing to the second part as it was read: its warning comes; where it does not,
        # the option is missing from an open part.
        begun = s.poll(second_begun, 30)
        if begun:
            return not_given(begun)
        option = first(s.controls("考生端"), lambda c: c[1] == "A." and c[0] == "check box", "option A")
    clicked = time.time() - s.started
    click_centre(option)
    # The tick shows while the part is open; its end is the second part's warning.
    seen = s.wait_for("option A ticked or the first part's end", lambda: (
        "A" if "A." in s.checked() else None) or second_begun(), 90)
    if seen == "A":
        print("answered: single choice A", flush=True)
        return "A"
    # The part locked before the click or as it came: the click reached the first part too late
    # to be seen, or the second part's page where the option was.
    s.wait_for("the second part's page", lambda: any(
        c[0] == "check box" and c[1] in ("对", "错") for c in s.controls("考生端")), 30)
    ticked = [n for n in s.checked() if n in ("对", "错")]
    if seen["t"] < clicked and not ticked:
        return not_given(seen)
    # A click well before the part's end that never showed its tick is the option's fault.
    end = warned["t"] + warned["clocks"][parts.PART_CLOCK]
    if clicked < end - 20:
        raise WalkFailure(f"option A clicked at {clicked:.1f} s, {end - clicked:.0f} s before the first part's "
                          f"end, never showed ticked")
    print(f"answer not seen: the first part locked as option A was clicked (the second part's warning at "
          f"{seen['t']:.1f} s, the click at {clicked:.1f} s); the second part's question "
          f"{'ticked ' + ticked[0] if ticked else 'unanswered'}", flush=True)
    return "second part" if ticked else "lost"


def parts_paper():
    # The first part is the one the paper requires first: it is entered at once, with its clock.
    warned = parts.first_part_entered(s)
    answer = answer_first_part(warned)
    # The minute runs out: the part is locked and the next required part is entered by itself.
    second = parts.part_warning(s, "第二部分 判断题", timeout=90, after=warned)
    s.step("second part entered by itself")
    s.shot("second_part")
    over = warned["t"] + warned["clocks"][parts.PART_CLOCK] - 2
    if second["t"] < over:
        raise WalkFailure(f"the second part began at {second['t']:.1f} s, before the first part's time was "
                          f"over ({over:.1f} s)")
    again = parts.part_clock(s)
    print("part clock:", again, flush=True)
    # Leaving the second part for the third: the count of unanswered questions, the digit.
    _last_page[:] = []
    jump("第三部分 判断题", 0)
    s.control("离开后，该部分的所有作答结果将不能查看或更改", timeout=10, exact=False)
    s.step("leave confirmation")
    s.shot("leave_confirmation")
    # The second part's question is unanswered, unless the click meant for the first part came as
    # the parts changed and ticked it (answer_first_part saw it ticked).
    counted = "第二部分 判断题”题目已做完。" if answer == "second part" else "第二部分 判断题”还有1题未做。"
    if not any(counted in c[1] for c in s.controls()):
        raise WalkFailure(f"the leave confirmation does not say '{counted}': "
                          f"{[c[1] for c in s.controls(within='信息提示') if c[1]]}")
    print("leave confirmation: digit", type_verification_digit(), flush=True)
    s.control("确定进入作答吗？", timeout=10, exact=False)
    s.step("enter confirmation")
    s.shot("enter_confirmation")
    s.click_control("确定", role="push button",
                    until=lambda: not any("确定进入作答吗？" in c[1] for c in s.controls()))
    parts.part_warning(s, "第三部分 判断题", after=second)
    print("third part entered", flush=True)
    # The second part's minute is short for the leave: the first part's lock is looked at now.
    parts.check_locked(s, "第一部分 单项选择题")
    print("moved on: first part locked at its time", flush=True)


def hand_in():
    s.click_control("交  卷", role="push button")
    # The hand-in check (on an interpretation paper "全部作答完成") and the question whether to
    # hand in, each answered with its button that goes on. The hand-in itself (saving and packing
    # the answers) may take long on a busy machine: each round waits for whichever comes, the next
    # window or the hand-in view.
    def next_window():
        if any(c[1] == "退出模拟练习" for c in s.controls()):
            return "view"
        return next((w for w in reversed(s.windows()) if w.title != "考生端"), None)

    for round_ in range(4):
        dialog = s.wait_for("a hand-in window or the hand-in view", next_window, 120)
        if dialog == "view":
            break
        s.step("hand-in window " + dialog.title)
        s.shot(f"hand_in_{round_ + 1}")
        title = dialog.title.split(" — ")[0]
        buttons = [c for c in s.controls(title) if c[0] == "push button"]
        go = next((c for name in ("确定", "交 卷", "交  卷", "确认交卷") for c in buttons if c[1] == name), None)
        if go is None:
            raise WalkFailure(f"no button to go on in '{dialog.title}': {[c[1] for c in buttons]}")
        s.click_control(go[1], role="push button", within=title,
                        until=lambda x=dialog.xid: all(w.xid != x for w in s.windows()))
        print("hand-in:", dialog.title, "->", go[1], flush=True)
    s.control("退出模拟练习", role="push button", timeout=30)  # the hand-in view: 交卷成功
    s.step("handed in")
    s.shot("handed_in")
    print("handed in", flush=True)


def walk():
    to_the_exam()
    if sample in ("whole", "ab"):
        answer_paper()
    elif sample == "pen":
        pen_paper()
    elif sample == "interp":
        interp_paper()
    elif sample == "parts":
        parts_paper()
    elif sample == "audio":
        audio_paper()
    elif sample == "audio_lost":
        audio_lost_paper()
        return  # the client quits by itself
    else:
        raise WalkFailure("no sample " + sample)
    hand_in()


run(walk)
