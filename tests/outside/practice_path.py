"""The practice client's way from its first screen to the exam window, as an examinee goes it,
on tests/outside/xexaminee.py: controls are found by their accessible names, the edits by the
labels beside them. Each function announces its step (which checks the geometry) and shoots the
screen when asked."""
from xexaminee import WalkFailure, blue

# The practice examinee the login window's hint names.
ADMISSION = "73920485162738"
CERTIFICATE = "592038471625930847"
# The exam project the client's command line names (tests/outside/support/outside_run.cpp).
EXAM_PROJECT = "2026年度专业技术人员职业资格考试"
# The windows of the client's own title cover the screen (backdrop, seat screen, login,
# confirmation, waiting window, exam window); dialogs carry their own title before it.
FULL_SCREEN = ["考生端"]


def _edit_beside(s, label):
    x, y, w, h = s.control(label, role="label")
    for role, name, ex, ey, ew, eh in s.controls():
        if role == "text" and ex >= x + w - 2 and abs(ey - y) < h and ew > 0:
            return ex, ey, ew, eh
    raise WalkFailure("no edit beside " + label)


def log_in(s, shoot=True, admission=ADMISSION, certificate=CERTIFICATE):
    x, y, w, h = s.control("登 录", role="push button", timeout=60)  # after the seat screen closed itself
    # Qt reports the window's controls before it is on the screen: its blue button shows it is.
    s.wait_colour("the login button", x + max(4, w // 10), y + h // 2, blue)  # beside its words
    s.step("login window")
    # The title over the line is the command line's exam project, not an empty band.
    s.control(EXAM_PROJECT, role="label", timeout=5)
    if shoot:
        s.shot("login")
    for label, text in (("准考证号:", admission), ("证件号码：", certificate)):
        x, y, w, h = _edit_beside(s, label)
        s.click(x + w // 2, y + h // 2)
        s.type_text(text)
    s.click_control("登 录", role="push button")


def pass_input_method_test(s, shoot=True):
    s.control("测试通过", role="push button", timeout=30)
    s.step("input-method test")
    if shoot:
        s.shot("input_method_test")
    s.click_control("测试通过", role="push button")
    s.control("您使用的输入法切换和输入正常吗？", role="label", within="信息提示")
    s.wait_window("信息提示")  # mapped (under a window manager a moment after Qt shows it)
    s.step("input-method question")
    if shoot:
        s.shot("input_method_question")
    s.click_control("确定", role="push button", within="信息提示", until=lambda: s.find("信息提示") is None)


def confirm_data(s, shoot=True):
    x, y, w, h = s.control("确认无误", role="push button", timeout=30)
    s.wait_colour("the confirmation button", x + max(4, w // 10), y + h // 2, blue)  # beside its words
    s.step("confirmation")
    if shoot:
        s.shot("confirmation")
    s.click_control("确认无误", role="push button")


def choose_paper(s, paper=None, shoot=True):
    """Chooses a paper in the paper choice (the first when none is named); its name."""
    s.wait_window("选择试卷")
    s.control("预览 ", role="push button", timeout=30, within="选择试卷")
    s.step("paper choice")
    if shoot:
        s.shot("paper_choice")
    items = [c for c in s.controls() if c[0] == "list item" and (paper is None or c[1] == paper)]
    if not items:
        raise WalkFailure("no paper " + str(paper) + " to choose")
    role, name, x, y, w, h = items[0]
    s.click(x + w // 2, y + h // 2)
    s.click_control("预览 ", role="push button", within="选择试卷")
    s.wait_gone("选择试卷")
    return name


def read_rules(s, shoot=True):
    s.control("我已阅读", role="push button", timeout=30)
    s.step("waiting window with the rules")
    if shoot:
        s.shot("waiting_rules")
    s.click_control("我已阅读", role="push button", until=lambda: rules_read(s))
    rules_taken(s)


def rules_read(s):
    """Whether "我已阅读" has been taken: the button is disabled, or the exam window is there."""
    return s.state("我已阅读", "push button") is not True or s.state("交  卷", "push button") is not None


def rules_taken(s):
    """Once the rules are read, the countdown's reminder has no reason to show."""
    s.answer_messages()  # one that came with the click
    s.forbid("read reminder")


def wait_exam(s, shoot=True):
    """Waits out the countdown until the exam window shows its hand-in button."""
    s.control("交  卷", role="push button", timeout=40)
    s.step("exam window")
    if shoot:
        s.shot("exam")


def to_the_exam(s, shoot=True, paper=None):
    log_in(s, shoot)
    pass_input_method_test(s, shoot)
    confirm_data(s, shoot)
    chosen = choose_paper(s, paper, shoot)
    read_rules(s, shoot)
    wait_exam(s, shoot)
    return chosen


def part_tiles(s, part):
    """Opens a part on the answer board (its title clicked when it is closed) and gives its
    tiles, in board order: (name, x, y, width, height)."""
    x, y, w, h = s.control(part, role="label")
    sign = [c for c in s.controls() if c[0] == "label" and c[1] in "+-" and abs(c[3] - y) < 8 and c[2] < x]
    if sign and sign[0][1] == "+":
        s.click(x + w // 2, y + h // 2)
        s.wait_for(f"the part '{part}' to open", lambda: [c for c in s.controls() if c[0] == "label"
                                                          and c[1] == "-" and abs(c[3] - y) < 8], 10)
    tiles = []
    for role, name, tx, ty, tw, th in s.controls():
        if name.isdigit() and tw == th and ty > y + h - 4 and tx < x + 200:
            tiles.append((ty, tx, name, tw, th))
    # The tiles of this part come before the next part's title.
    titles = sorted(c[3] for c in s.controls() if c[0] == "label" and "、" in c[1] and c[3] > y + 4)
    limit = titles[0] if titles else 1 << 30
    return [(n, tx, ty, tw, th) for ty, tx, n, tw, th in sorted(tiles) if ty < limit]
