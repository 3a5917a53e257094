"""The listening-exam room from outside: the real client on the exam-room path against our
invigilator side, which says the session is a mock exam of a listening test. The client logs its
examinee in by itself; the examinee passes the input-method and listening tests and reaches the
exam window, whose paper audio plays into the test's own sound server. Once the exam clock is seen
to run, the walk asks the test to stop that server: the client must say that no playback device
is left and that the exam clock stopped. The clock must then stand still while the message counts
its seconds down, and the client end by itself once the message has closed.

usage: room_audio_walk.py DISPLAY SHOTDIR PREFIX ADMISSION CERTIFICATE PUSHES RESTART SOUND_STOP
SOUND_STOP: the file whose making asks the test to stop the sound server."""
import re
import sys

from room_walk import wait_exam_window
from xexaminee import Screen, WalkFailure, run

TOLD = "系统检测不到播放设备，考试计时已停止"


def exam_left(s):
    """The exam window's clocks of time left, as {caption: seconds}, read live."""
    return {k: v for k, v in s.clocks(fresh=True).items() if "剩余" in k}


def countdown(s):
    """The seconds the message's button still counts, read live; None while it shows none."""
    for _, c, _ in s.accessibles(fresh=True):
        try:
            m = re.search(r"\((\d+) 秒\)", c.get_name() or "") if c.get_role_name() == "push button" else None
        except Exception:  # the control went away while it was read
            continue
        if m:
            return int(m[1])
    return None


def press_in_dialog(s, name, title="信息提示"):
    s.click_control(name, role="push button", within=title, until=lambda: s.find(title) is None)


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=["考生端"])
    sound_stop = sys.argv[8]
    # The client logs in by itself; this exam type has its tests before the data is confirmed.
    later = ("测试通过", "确认无误", "我已阅读", "交  卷")
    s.wait_for("the login window or a later one",
               lambda: any(c[1] in ("登 录",) + later for c in s.controls()) or None, 90)
    s.wait_for("the tests or a later window", lambda: any(c[1] in later for c in s.controls()) or None, 90)
    if any(c[1] == "测试通过" for c in s.controls()):
        s.step("input-method test")
        s.shot("input_method_test")
        s.click_control("测试通过", role="push button")
        s.control("您使用的输入法切换和输入正常吗？", role="label")
        press_in_dialog(s, "确定")
        # The test sound plays in real time: on a busy machine it may take well over its length.
        s.control("播放", role="push button", timeout=20)
        s.step("listening test")
        s.shot("listening_test")
        s.click_control("播放", role="push button")
        s.control("是，进入考试", role="push button", timeout=120)
        s.step("device question")
        press_in_dialog(s, "是，进入考试")
        print("listening test passed", flush=True)
    wait_exam_window(s, timeout=180)

    s.wait_for("the volume slider", lambda: next(
        (c for c in s.controls() if c[0] == "slider" and c[4] > 0), None), 30)
    s.step("paper audio")
    print("paper audio playing", flush=True)
    first = s.wait_for("the exam clock", lambda: exam_left(s), 30)
    s.wait_for("the exam clock to run", lambda: (lambda now: now and now != first and now)(exam_left(s)), 30)
    print("exam clock runs:", first, flush=True)

    # The sound server goes; the watch looks for a playback device every 2 s.
    open(sound_stop, "w").close()
    text = s.wait_for("the no-device message", lambda: next(
        (c[1] for c in s.controls() if TOLD in c[1]), None), 60)
    s.step("no playback device")
    s.shot("no_playback_device")
    print("device loss told:", text.replace("\r", " ").replace("\n", " "), flush=True)

    # The message counts down on the client's own clock: three of its seconds later the exam clock
    # shows what it showed when the message came.
    stopped = exam_left(s)
    told_at = s.wait_for("the message's countdown", lambda: countdown(s), 10)
    s.wait_for("three seconds of the countdown", lambda: (lambda n: n is not None and n <= told_at - 3)(
        countdown(s)), 20)
    later_left = exam_left(s)
    if not stopped or later_left != stopped:
        s.shot("exam_clock_runs")
        raise WalkFailure(f"the exam clock ran on after the message: {stopped} then {later_left}")
    print("exam clock stood still:", stopped, flush=True)

    # The message closes by itself and the client ends.
    s.wait_for("the client's end", lambda: not any(w.title == "考生端" for w in s.windows()), 60)
    print("client ended", flush=True)


if __name__ == "__main__":
    run(walk)
