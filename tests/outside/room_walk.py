"""The exam-room walk from outside: the real client, started on the exam-room path against our
invigilator side, driven only through the X server. Seat screen, login typed on the on-screen
keyboard, confirmation with the input-method test, rules and waiting, the exam window (a few
questions answered), the early hand-in notice (this session allows no hand-in before its end),
the invigilator's collection and the hand-in view. A whole-screen shot at each
window; the driver checks the geometry at every step.

usage: room_walk.py DISPLAY SHOTDIR PREFIX ADMISSION CERTIFICATE PUSHES
PUSHES: the invigilator side's control file (the collection is pushed through it)."""
import sys
import time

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
    # reminder may come before the click or swallow it.
    last_read_click = [0.0]
    def in_exam():
        controls = {(c[0], c[1]) for c in s.controls() if c[4] > 0}
        if ("push button", "交  卷") in controls:
            return True
        if any("信息提示" in w.title for w in s.windows()) and ("push button", "确定") in controls:
            s.shot("waiting_reminder")
            s.click_control("确定", role="push button")
            print("start reminder confirmed", flush=True)
            time.sleep(0.5)
        elif ("push button", "我已阅读") in controls and time.time() - last_read_click[0] > 3:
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


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=["考生端"])
    admission, certificate, pushes = sys.argv[4], sys.argv[5], sys.argv[6]
    hand_in = to_the_exam(s, admission, certificate)

    # A few answers: the first option of each of the first questions, on to the next with the
    # "下一题" picture button.
    answered = 0
    for _ in range(3):
        options = [c for c in s.controls() if c[0] in ("radio button", "check box") and c[4] > 0]
        if options:
            role, name, x, y, w, h = options[0]
            s.click(x + 8, y + h // 2)
            answered += 1
        # The rightmost picture button of the bottom row: "下一题", or "下一部分" at a part's end.
        bottom = [c for c in s.controls() if c[0] == "image" and c[3] > s.height - 80 and c[4] > 60]
        if not bottom:
            raise WalkFailure("no next-question button")
        role, name, x, y, w, h = max(bottom, key=lambda c: c[2])
        s.click(x + w // 2, y + h // 2)
        time.sleep(0.8)
    print(f"answered {answered}", flush=True)
    s.shot("exam_answered")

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
    s.wait_for("the hand-in view", handed_in, 90)
    s.step("hand-in view in progress")
    s.shot("handing_in")

    # Handed in: the view's mark turns from the blue clock to the green tick.
    def green_mark():
        for y in range(120, s.height // 2 + 120, 6):
            r, g, b = s.pixel(s.width // 2 - 40, y)
            if g > 130 and g > r + 60 and g > b + 40:
                return True
        return False
    s.wait_for("the green mark of the handed-in view", green_mark, 60)
    s.pause(1.0)
    s.step("hand-in view")
    s.shot("handed_in")
    print("handed in", flush=True)


if __name__ == "__main__":
    run(walk)
