"""The listening-exam room from outside: the real client on the exam-room path against our
invigilator side, which says the session is a mock exam of a listening test. The client logs its
examinee in by itself; the examinee answers the input-method and listening tests where they show
and reaches the exam window, whose paper audio plays into the test's own sound server. Once the
exam clock is seen to run, the walk asks the test to take the playback device away (stop that
server, or unload its sink): the client must say that no playback device is left and that the
exam clock stopped. The clock must then stand still while the message counts its seconds down,
and the client end by itself once the message has closed.

With QX_SOUND_BACK the fault then clears over a restart: the walk asks the test to give the device
back and to start the client again on the same data folder. The mock exam logs in by itself and
resumes; the paper audio plays again, the exam clock runs and no lost device is told; the examinee
hands the paper in early.

usage: room_audio_walk.py DISPLAY SHOTDIR PREFIX ADMISSION CERTIFICATE PUSHES RESTART
QX_SOUND_STOP (environment): the file whose making asks the test to take the playback device away.
QX_SOUND_BACK (environment, optional): the file whose making asks the test to give it back."""
import os
import re
import sys
import time

from room_parts_walk import confirm_and_hand_in
from room_walk import wait_exam_window
from xexaminee import Screen, WalkFailure, run

TOLD = "系统检测不到播放设备，考试计时已停止"


def seconds(text):
    """hh:mm:ss as seconds; None for anything else."""
    m = re.fullmatch(r"(\d\d):(\d\d):(\d\d)", text or "")
    return int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) if m else None


def live(control):
    """A control's name read live (past the caches: see Screen._tops); None once it went away."""
    try:
        return control.get_name() or ""
    except Exception:
        return None


def exam_clock(s):
    """The exam window's clock of the time left (the label right of its caption), as the control
    itself, so that each later reading is one question to the client."""
    labels = []
    for _, c, _ in s.accessibles(within="考生端"):
        try:
            if c.get_role_name() == "label" and c.get_name():
                labels.append((c, c.get_name()) + s._extents(c))
        except Exception:  # the control went away while it was read
            continue
    cap = next((l for l in labels if l[1].startswith("剩余时间") and l[4] > 0), None)
    if cap is None:
        return None
    right = [l for l in labels if abs(l[3] - cap[3]) < 12 and l[2] > cap[2] and seconds(l[1]) is not None]
    return min(right, key=lambda l: l[2])[0] if right else None


def countdown_button(s):
    """The button of the client's message box that counts its seconds down, as the control."""
    for _, c, _ in s.accessibles(within="信息提示"):
        try:
            if c.get_role_name() == "push button" and re.search(r"\(\d+ 秒\)", c.get_name() or ""):
                return c
        except Exception:  # the control went away while it was read
            continue
    return None


def count(button):
    m = re.search(r"\((\d+) 秒\)", live(button) or "")
    return int(m[1]) if m else None


def to_the_paper_audio(s):
    """From the client's start to the exam window playing the paper audio: the hand-in button's
    place and the exam clock (names read live from here)."""
    # The client logs in and confirms by itself; this exam type has an input-method and a listening
    # test before the confirmation, which the mock exam's own confirmation may pass over at any
    # moment: the examinee answers what shows until the rules or the exam window come.
    answers = {"测试通过": "input-method test passed", "确定": "input-method question answered",
               "播放": "test sound played", "是，进入考试": "listening test passed"}
    done = set()

    def tests_answered():
        cs = [c for c in s.controls() if c[0] == "push button" and c[4] > 0]
        if any(c[1] in ("我已阅读", "交  卷") for c in cs):
            return True
        for c in cs:
            if c[1] in answers and c[1] not in done:
                s.shot("test_" + str(len(done)))
                s.click(c[2] + c[4] // 2, c[3] + c[5] // 2)
                done.add(c[1])
                print(answers[c[1]], flush=True)
                return None
        return None
    # The test sound plays in real time: on a busy machine it may take well over its length.
    s.wait_for("the rules or the exam window", tests_answered, 240)
    hand_in = wait_exam_window(s, timeout=180)

    s.wait_for("the volume slider", lambda: next(
        (c for c in s.controls() if c[0] == "slider" and c[4] > 0), None), 30)
    s.step("paper audio")
    clock = s.wait_for("the exam clock", lambda: exam_clock(s), 30)
    list(s._tops(fresh=True))  # from here names are read live
    return hand_in, clock


def answer_first(s):
    """The first option of the paper's first question (a single choice), its part left by the
    "下一部分" button (the view saves a part as it leaves it). How many were chosen."""
    options = [c for c in s.controls() if c[0] in ("radio button", "check box") and c[4] > 0]
    if not options:
        return 0
    role, name, x, y, w, h = min(options, key=lambda c: (c[3], c[2]))
    s.click(x + 8, y + h // 2)
    leave = s.wait_for("the next part's button", lambda: next(
        (c for c in s.controls() if c[0] == "image" and c[1] in ("下一部分", "下一题") and c[4] > 0), None), 20)
    s.click(leave[2] + leave[4] // 2, leave[3] + leave[5] // 2)
    time.sleep(0.8)
    return 1


def come_back(s):
    """The device given back and the client started again: the exam resumes with the paper audio,
    its clock runs, no lost device is told, and the paper is handed in early."""
    back, restart = os.environ["QX_SOUND_BACK"], sys.argv[7]
    open(back, "w").close()
    s.wait_for("the playback device back", lambda: not os.path.exists(back) or None, 60)
    print("playback device back", flush=True)
    back_at = time.time() - s.started
    with open(restart, "w") as f:
        f.write("restart\n")
    s.wait_for("the client started again", lambda: not os.path.exists(restart) or None, 60)
    print("client started again", flush=True)
    hand_in, clock = to_the_paper_audio(s)
    print("paper audio playing again", flush=True)
    first = seconds(live(clock))
    # The watch looks for a playback device every 2 s: the clock runs for several of its rounds.
    s.wait_for("the exam clock to run again", lambda: (lambda now: now is not None and first is not None
                                                      and first - now >= 8)(seconds(live(clock))), 60)
    print("exam clock runs again:", first, seconds(live(clock)), flush=True)
    told = [e for e in s.watched() if e["event"] == "message" and e["t"] >= back_at
            and any(TOLD in t for t in e["texts"])]
    if told:
        s.shot("device_loss_again")
        raise WalkFailure(f"a lost device was told after the restart: {told[0]['texts']}")
    print("no device loss told after the restart", flush=True)

    # The mock exam takes an early hand-in: its confirmation, then the hand-in view.
    s.click(hand_in[0] + hand_in[2] // 2, hand_in[1] + hand_in[3] // 2)
    s.wait_for("the hand-in confirmation", lambda: any(
        c[0] == "push button" and c[1] == "继续答题" for c in s.controls()) or None, 30)
    confirm_and_hand_in(s, hand_in)


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=["考生端"])
    sound_stop = os.environ["QX_SOUND_STOP"]
    hand_in, clock = to_the_paper_audio(s)
    print("paper audio playing", flush=True)
    first = seconds(live(clock))
    s.wait_for("the exam clock to run", lambda: (lambda now: now is not None and now != first)(
        seconds(live(clock))), 30)
    print("exam clock runs:", first, flush=True)
    if os.environ.get("QX_SOUND_BACK"):
        # Answers given before the loss, which the restart must keep and the hand-in carry.
        print(f"answered {answer_first(s)}", flush=True)
        s.shot("answered")

    # The playback device goes; the watch looks for a playback device every 2 s. The message shows
    # for 15 s only, so the readings while it shows are single questions to the client: the exam
    # clock, and three of the message's own seconds later the clock again.
    open(sound_stop, "w").close()
    button = s.wait_for("the message's countdown", lambda: countdown_button(s), 60)
    list(s._tops(fresh=True))
    stopped, told_at = seconds(live(clock)), count(button)
    s.wait_for("three seconds of the countdown", lambda: (lambda n: n is not None and n <= told_at - 3)(
        count(button)) or live(button) is None, 20)
    later = seconds(live(clock))
    if stopped is None or later != stopped or count(button) is None:
        s.shot("exam_clock_runs")
        raise WalkFailure(f"the exam clock was not seen to stand still while the message counted down "
                          f"from {told_at} s: {stopped}, then {later}")
    print("exam clock stood still:", stopped, flush=True)
    s.shot("no_playback_device")

    # What the message said, from the watcher's record (it may have closed meanwhile).
    told = s.wait_watched("the no-device message", lambda e: e["event"] == "message" and any(
        TOLD in t for t in e["texts"]), 60)
    text = next(t for t in told["texts"] if TOLD in t)
    print("device loss told:", text.replace("\r", " ").replace("\n", " "), flush=True)
    s.step("no playback device")

    # The message closes by itself and the client ends.
    s.wait_for("the client's end", lambda: not any(w.title == "考生端" for w in s.windows()), 60)
    print("client ended", flush=True)
    if os.environ.get("QX_SOUND_BACK"):
        come_back(s)


if __name__ == "__main__":
    run(walk)
