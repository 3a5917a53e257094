"""The exam-room walk from outside: the real client, started on the exam-room path against our
invigilator side, driven only through the X server. Seat screen, login typed on the on-screen
keyboard, confirmation with the input-method test, rules and waiting, the exam window (a few
questions answered, one of them while the answer folder takes nothing, the rules window opened
by "考试须知" and left by keys), the early hand-in notice (this session allows no hand-in before its end),
the invigilator's collection and the hand-in view. A whole-screen shot at each
window; the driver checks the geometry at every step.

usage: room_walk.py DISPLAY SHOTDIR PREFIX ADMISSION CERTIFICATE PUSHES RESTART ANSWERS
PUSHES: the invigilator side's control file (the collection is pushed through it); ANSWERS: the
examinee's answer folder, made unwritable (immutable: the walk may run as root) for one answer."""
import atexit
import fcntl
import os
import struct
import sys
import time

from focus_marks import FocusMarks
from xexaminee import Screen, WalkFailure, run

KEY_W, KEY_H, PITCH, LEFT = 40, 37, 46, 11
ROWS = [("1234567890", 32), ("QWERTYUIOP", 75), ("ASDFGHJKL", 119), ("ZXCVBNM", 162)]
CAPS = (LEFT + PITCH * 7 + 131 // 2, 162 + KEY_H // 2)


def key_point(kb, ch):
    for keys, top in ROWS:
        i = keys.find(ch.upper())
        if i >= 0:
            return kb.x + LEFT + PITCH * i + KEY_W // 2, kb.y + top + KEY_H // 2
    raise WalkFailure("no key for " + ch)


def keyboard_type(s, kb, text):
    """Clicks the text on the on-screen keyboard; Caps Lock for capitals."""
    caps = False
    for ch in text:
        if ch.isalpha() and ch.isupper() != caps:
            s.click(kb.x + CAPS[0], kb.y + CAPS[1], settle=0.1)
            caps = not caps
        s.click(*key_point(kb, ch), settle=0.1)
    if caps:
        s.click(kb.x + CAPS[0], kb.y + CAPS[1], settle=0.1)


def to_the_exam(s, admission, certificate):
    """From the seat screen to the exam window; the hand-in button's place."""
    log_in(s, admission, certificate)

    # Rules and waiting: "我已阅读" once the paper is loaded, then the countdown to the start.
    s.control("我已阅读", role="push button", timeout=90)
    s.step("waiting window with the rules")
    s.shot("waiting_rules")
    return wait_exam_window(s)


def log_in(s, admission, certificate):
    """From the seat screen through the login (typed) and the confirmation of the data."""
    # The seat screen shows while the login information loads, then the login window.
    # The seat screen: the seat number ("机位号") with no login button yet.
    s.wait_for("the seat screen", lambda: any(c[1] in ("机位号", "登 录") for c in s.controls()), 60)
    if not any(c[1] == "登 录" for c in s.controls()):
        s.step("seat screen")
        s.shot("seat_screen")
        print("seat screen", flush=True)
    s.control("登 录", role="push button", timeout=90)
    s.step("login window")
    s.shot("login")
    s.click_control("键盘", role="push button", index=0)
    kb = s.wait_window("软键盘")
    s.step("on-screen keyboard")
    keyboard_type(s, kb, admission)
    s.shot("login_keyboard")
    s.click_control("关闭", role="push button", timeout=5)
    s.wait_gone("软键盘")
    s.key("Return")  # on to the certificate number
    s.type_text(certificate)
    s.key("Return")  # logs in
    print("logged in by the on-screen keyboard", flush=True)

    # Confirmation: the input-method test first where the exam has one, then the data.
    end = time.time() + 40
    while time.time() < end:
        names = {c[1] for c in s.controls() if c[0] == "push button"}
        if "测试通过" in names:
            s.step("input-method test")
            s.shot("input_method_test")
            s.click_control("测试通过", role="push button")
            s.control("确定", role="push button", timeout=10)
            s.click_control("确定", role="push button")
            print("input-method test passed", flush=True)
            continue
        if "确认无误" in names:
            break
        time.sleep(0.3)
    s.control("确认无误", role="push button", timeout=10)
    s.step("confirmation")
    s.shot("confirmation")
    s.click_control("确认无误", role="push button")


def wait_exam_window(s, timeout=150):
    """Through the waiting window to the exam window; the hand-in button's place."""
    # Once the exam has started, a client that has not had "我已阅读" yet reminds the examinee
    # in a modal message that only its button closes; the sample room starts at once, so the
    # reminder may come before the click or swallow it. The walk's message answerer closes it (the
    # read reminder is allowed at every step); answered here too, the two raced for one button.
    last_read_click = [0.0]
    def in_exam():
        controls = {(c[0], c[1]) for c in s.controls() if c[4] > 0}
        if ("push button", "交  卷") in controls:
            return True
        if ("push button", "我已阅读") in controls and time.time() - last_read_click[0] > 3:
            s.click_control("我已阅读", role="push button")
            s.move(700, 500)
            last_read_click[0] = time.time()
        return None
    s.wait_for("the exam window", in_exam, timeout)
    hand_in = s.control("交  卷", role="push button", timeout=10)
    s.step("exam window")
    s.shot("exam")
    print("exam window", flush=True)
    return hand_in


def rules_window(s):
    """"考试须知" opens the rules: the window takes the keys, Tab goes round its stops (each
    marked) and out of the page's text, Escape closes it and the keys are back on the button."""
    marks = FocusMarks(s)
    s.click_control("考试须知", role="push button")
    s.wait_window("考场规则", 15)
    s.control("考场规则", role="page tab", within="考场规则", timeout=15, exact=False)
    win = marks.x_focus_window()
    if win is None or "考场规则" not in win.title:
        raise WalkFailure(f"the rules window did not take the keys: they go to {win}")
    s.step("rules window")
    s.shot("rules_window")
    rules = s.find("考场规则")
    inside = set(s.controls(within="考场规则"))
    bars = [c for c in s.controls() if c not in inside and c[0] in ("push button", "image") and c[1] and
            c[4] > 0 and (c[3] < 87 or c[3] > s.height - 80)]
    covered = [c[1] for c in bars if c[2] < rules.x + rules.width and rules.x < c[2] + c[4] and
               c[3] < rules.y + rules.height and rules.y < c[3] + c[5]]
    print(f"rules window at {rules.x},{rules.y} {rules.width}x{rules.height} beside {len(bars)} buttons; covers:",
          ", ".join(covered) or "nothing", flush=True)
    if covered:
        raise WalkFailure(f"the rules window covers {covered}")
    stops = marks.round_trip("rules window")
    print("rules stops:", ", ".join(f"{r} '{n}'" for r, n in stops), flush=True)
    if len(stops) < 2:
        raise WalkFailure(f"the rules window has one Tab stop only: {stops}")
    s.key("Escape")
    s.wait_gone("考场规则")
    back = marks.check("rules closed")
    print(f"rules left: focus on {back[0]} '{back[1]}'", flush=True)
    if back[1] != "考试须知":
        raise WalkFailure(f"the focus did not come back to '考试须知' but to {back}")


FS_IOC_GETFLAGS, FS_IOC_SETFLAGS, FS_IMMUTABLE_FL = 0x80086601, 0x40086602, 0x10


def writable(folder, on):
    """Makes the folder take nothing (immutable) or take files again."""
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        flags = struct.unpack("l", fcntl.ioctl(fd, FS_IOC_GETFLAGS, struct.pack("l", 0)))[0]
        flags = flags & ~FS_IMMUTABLE_FL if on else flags | FS_IMMUTABLE_FL
        fcntl.ioctl(fd, FS_IOC_SETFLAGS, struct.pack("l", flags))
    except OSError:
        if os.geteuid() == 0:
            raise
        os.chmod(folder, 0o700 if on else 0o500)  # a file system without the flag, and not root
    finally:
        os.close(fd)


def answer_and_leave(s):
    """The first option of the question shown (when it has one), then the next question by the
    rightmost picture button of the bottom row ("下一题", or "下一部分" at a part's end): the view
    saves a question as it leaves it. Whether an option was chosen."""
    options = [c for c in s.controls() if c[0] in ("radio button", "check box") and c[4] > 0]
    if options:
        role, name, x, y, w, h = options[0]
        s.click(x + 8, y + h // 2)
    bottom = [c for c in s.controls() if c[0] == "image" and c[3] > s.height - 80 and c[4] > 60]
    if not bottom:
        raise WalkFailure("no next-question button")
    role, name, x, y, w, h = max(bottom, key=lambda c: c[2])
    s.click(x + w // 2, y + h // 2)
    time.sleep(0.8)
    return bool(options)


def save_fault(s, answers):
    """A question answered and left while the answer folder takes nothing: the bottom bar says
    so, with the cause on a line of its own, until an answer is saved again."""
    def state_line():
        return next((c for c in s.controls() if c[0] == "label" and
                     (c[1].startswith("答案未能保存") or c[1] == "连接正常") and c[4] > 0), None)
    writable(answers, False)
    atexit.register(writable, answers, True)
    answer_and_leave(s)
    shown = s.wait_for("the save fault", lambda: (lambda c: c if c and c[1] != "连接正常" else None)(state_line()), 30)
    s.step("save fault")
    s.shot("save_fault")
    print(f"save fault: {shown[1].replace(chr(10), ' | ')} at {shown[2]},{shown[3]} {shown[4]}x{shown[5]}",
          flush=True)
    # The label names what it shows: elided, it would end in "…".
    if shown[1].count("\n") != 1 or "…" in shown[1]:
        raise WalkFailure(f"the save fault reads {shown[1]!r}")
    writable(answers, True)
    answer_and_leave(s)
    s.wait_for("the answers saved again", lambda: (lambda c: c if c and c[1] == "连接正常" else None)(state_line()), 30)
    print("answers saved again", flush=True)


def wait_handed_in(s, handed_in):
    """Waits for the hand-in view (handed_in answers what shows on the way and tells the view), then
    for its mark to turn from the blue clock to the green tick: handed in."""
    s.wait_for("the hand-in view", handed_in, 90)
    s.step("hand-in view in progress")
    s.shot("handing_in")

    def green_mark():
        for y in range(120, s.height // 2 + 120, 6):
            r, g, b = s.pixel(s.width // 2 - 40, y)
            if g > 130 and g > r + 60 and g > b + 40:
                return True
        return False
    s.wait_for("the green mark of the handed-in view", green_mark, 60)


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=["考生端"])
    admission, certificate, pushes = sys.argv[4], sys.argv[5], sys.argv[6]
    hand_in = to_the_exam(s, admission, certificate)

    # A few answers: the first option of each of the first questions, on to the next with the
    # "下一题" picture button.
    answered = 0
    for _ in range(3):
        answered += answer_and_leave(s)
    print(f"answered {answered}", flush=True)
    s.shot("exam_answered")
    s.wait_for("the answer folder", lambda: os.path.isdir(sys.argv[8]) or None, 30)
    save_fault(s, sys.argv[8])
    rules_window(s)

    # The examinee asks to hand in; this session forbids handing in before its end, and the client
    # says so.
    s.click(hand_in[0] + hand_in[2] // 2, hand_in[1] + hand_in[3] // 2)
    s.wait_window("信息提示", timeout=20)
    s.step("early hand-in notice")
    s.shot("handin_notice")
    s.wait_gone("信息提示", timeout=15)  # closes by itself after its countdown
    print("early hand-in refused", flush=True)

    # The invigilator collects the papers; the client hands in and shows the hand-in view.
    with open(pushes, "a") as f:
        f.write(f"304 stuno={admission} posttype=3\n")
    def handed_in():
        for w in s.windows():
            if "信息提示" in w.title:
                s.shot("handin_message")
                s.click_in(w, w.width // 2, w.height - 70)  # its button
                return None
        return any(c[1] == "请保持座位安静，听从监考员安排。" for c in s.controls())
    wait_handed_in(s, handed_in)
    s.pause(1.0)
    s.step("hand-in view")
    s.shot("handed_in")
    print("handed in", flush=True)


if __name__ == "__main__":
    run(walk)
