"""The practice login by the on-screen keyboard, through the X server: the examinee opens the
keyboard beside the admission-number edit, checks a key's hover picture, clicks the admission
number on its keys, closes it with its close button, presses Return (the focus moves on to the
certificate edit), types the certificate number on the real keyboard and presses Return again,
which logs in: the input-method test shows.

usage: keyboard_login.py DISPLAY SHOTDIR PREFIX"""
import sys
import time

import practice_path as pp
from xexaminee import _T, _X, Screen, WalkFailure, run

# The keyboard's layout: keys of 40 x 37 at a pitch of 46, digits on the first row (top 32).
KEY_W, KEY_H, PITCH, LEFT, DIGIT_TOP = 40, 37, 46, 11, 32


def key_centre(kb, digit):
    i = (int(digit) + 9) % 10  # 1 2 3 ... 9 0
    return kb.x + LEFT + PITCH * i + KEY_W // 2, kb.y + DIGIT_TOP + KEY_H // 2


class AdmissionEdit:
    """The admission-number edit read as assistive technology reads it, wherever the focus is:
    the text control beside its label."""

    def __init__(self, s):
        self.s = s
        self.place = pp._edit_beside(s, "准考证号:")[:2]

    def text(self):
        s = self.s
        for _, c, _ in s.accessibles():
            try:
                if c.get_role_name() == "text" and s._extents(c)[:2] == self.place:
                    return s.text_of(c)
            except Exception:  # the control went away while it was read
                continue
        return None


def click_digits(s, kb, edit, digits):
    """Clicks each digit's key as a slow examinee does: the next key only once the digit shows in
    the edit. Fails naming the digit whose click did not show and what the edit held. Prints how
    long the slowest digit took to show."""
    typed = edit.text() or ""
    slowest = (0.0, "")
    for i, digit in enumerate(digits):
        begun = time.time()
        s.click(*key_centre(kb, digit), settle=0)
        want = typed + digit
        held = s.poll(lambda: (lambda t: t if t == want else None)(edit.text()), 20)
        if held != want:
            s.shot("lost_click")
            raise WalkFailure(f"the click on the key {digit} (digit {i + 1} of {digits}) did not show: "
                              f"the admission edit holds {edit.text()!r}, not {want!r}")
        typed = want
        slowest = max(slowest, (time.time() - begun, f"{digit} (digit {i + 1})"))
    print(f"typed {typed}; the slowest digit, {slowest[1]}, showed after {slowest[0]:.1f} s", flush=True)
    return typed


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=pp.FULL_SCREEN)
    s.control("登 录", role="push button", timeout=60)
    s.step("login window")
    s.click_control("键盘", role="push button", index=0)  # beside the admission number
    kb = s.wait_window("软键盘")
    s.step("on-screen keyboard")
    if (kb.width, kb.height) != (476, 207):
        raise WalkFailure(f"keyboard size {kb.width}x{kb.height}")

    # Hover: the key under the pointer shows its hot picture (warm), the others stay grey.
    x, y = key_centre(kb, "5")
    probe = (x, kb.y + DIGIT_TOP + KEY_H - 5)
    s.move(x + PITCH * 3, kb.y + 12)  # the title strip, on no key
    s.wait_colour("the key 5 up", *probe, lambda c: c[2] > 190)
    s.move(x, y)
    print("key 5 under the pointer:", s.pixel(*probe), flush=True)
    s.wait_colour("the key 5 hot under the pointer", *probe, lambda c: c[0] > 220 and c[2] < 170, timeout=5)
    print("hover picture shown", flush=True)

    # Ready as the examinee sees it: the caret in the empty admission edit, the keyboard beside it.
    edit = AdmissionEdit(s)
    s.wait_for("the focus in the empty admission edit",
               lambda: (lambda f: f and f[0] == "text" and f[2:4] == edit.place and f[6] == "")(s.focused()), 20)
    click_digits(s, kb, edit, pp.ADMISSION)
    s.step("admission number clicked on the keyboard")
    s.shot("keyboard_typed")

    # Moved by its top strip: it follows the pointer and stays where it is let go.
    grip, target = (kb.x + kb.width // 2, kb.y + 12), (kb.x - 120, kb.y - 80)
    s.move(*grip)
    _T.XTestFakeButtonEvent(s.d, 1, 1, 0)
    for i in range(1, 5):
        s.move(grip[0] - 30 * i, grip[1] - 20 * i)
    _T.XTestFakeButtonEvent(s.d, 1, 0, 0)
    _X.XFlush(s.d)
    kb = s.wait_for(f"the keyboard moved by its strip to about {target}",
                    lambda: (lambda w: w if w and abs(w.x - target[0]) + abs(w.y - target[1]) < 40 else None)(
                        s.find("软键盘")), 20)
    print(f"keyboard moved by its strip to {kb.x},{kb.y}", flush=True)
    try:
        s.click_control("关闭", role="push button", timeout=3)
    except WalkFailure:
        s.click_in(kb, 476 - 14, 13)  # the close button in the top right corner
    s.wait_gone("软键盘")
    print("keyboard closed by its button", flush=True)

    # Keys go where the focus is: back in the admission edit once the keyboard has gone (a window
    # manager gives it back a moment later).
    s.wait_for("the focus back in the admission edit",
               lambda: (lambda f: f and f[0] == "text" and pp.ADMISSION in f[6])(s.focused()), 20)
    s.key("Return")  # moves on to the certificate edit
    s.type_text(pp.CERTIFICATE)
    s.key("Return")  # logs in
    s.control("测试通过", role="push button", timeout=30)
    s.step("input-method test after the login")
    s.shot("keyboard_logged_in")
    print("logged in", flush=True)


if __name__ == "__main__":
    run(walk)
