"""The timed-parts exam room stopped mid-exam and started again, from outside. The first part runs
out and is locked, the second is entered; some seconds into it the client is stopped (as by a power
cut) and started again; the examinee logs in again, and the exam goes on in the second part with
the part clock where it stopped, not at the part's full minute.

usage: room_resume_walk.py DISPLAY SHOTDIR PREFIX ADMISSION CERTIFICATE PUSHES RESTART
RESTART: the file whose creation asks the test to stop and start the client; the test removes it
once the client runs again."""
import os
import sys
import time

import parts
from room_walk import log_in, to_the_exam, wait_exam_window
from xexaminee import Screen, WalkFailure, run


def walk():
    s = Screen(sys.argv[1], sys.argv[2], prefix=sys.argv[3], full_screen=["考生端"])
    admission, certificate, restart = sys.argv[4], sys.argv[5], sys.argv[7]
    s.allow("part warning")  # the first part's shows as soon as the exam window does
    to_the_exam(s, admission, certificate)

    # The first part's minute runs out: it is locked and the second entered by itself.
    parts.part_warning(s, "第二部分 判断题", timeout=120)
    s.wait_for("some seconds of the second part",
               lambda: (lambda t: t is not None and t <= 45)(parts.part_clock(s)) or None, 40)
    # The state is reported each second; one more makes sure a report holds this clock.
    time.sleep(1.5)
    before = parts.part_clock(s)
    s.shot("before_stop")
    print("part clock before the stop:", before, flush=True)

    with open(restart, "w") as f:
        f.write("restart\n")
    s.wait_for("the client started again", lambda: not os.path.exists(restart) or None, 60)
    print("client started again", flush=True)

    log_in(s, admission, certificate)
    wait_exam_window(s, timeout=180)
    after = s.wait_for("the part clock", lambda: parts.part_clock(s), 30)
    s.step("resumed")
    s.shot("resumed")
    print("part clock after the start:", after, flush=True)
    # A few seconds pass between the last report and the stop, and the clock runs from the login.
    if not 0 < after <= before + 3:
        raise WalkFailure(f"the part clock shows {after} s after the resume, {before} s before the stop")
    print("part clock goes on", flush=True)


if __name__ == "__main__":
    run(walk)
