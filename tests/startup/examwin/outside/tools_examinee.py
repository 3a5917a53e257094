#!/usr/bin/env python3
"""An examinee at the X server: drives the real practice client (a separate process) with the
pointer and keys through XTest on a virtual screen of 1366x768 with no window manager, and reads
the screen through its top-level windows' titles and whole-screen shots.

usage: tools_examinee.py DISPLAY SHOTDIR
Walks from the login to the exam, opens the calculator from the view's button, computes 2 + 3
with the mouse and 6 * 7 on the keyboard, closes it, opens it again (the notepad came back), makes it overflow (n! of 2000: it closes and
reopens itself), opens the operation question 5001 from the board and clicks its icon. Prints
one line per step; exit status 0 when every window it waited for appeared."""
import ctypes, ctypes.util, struct, sys, time, zlib

X = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
T = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
vp, ul, ci, cu = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
X.XOpenDisplay.restype = vp
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ul
X.XDefaultRootWindow.argtypes = [vp]
X.XGetImage.restype = vp
X.XGetImage.argtypes = [vp, ul, ci, ci, cu, cu, ul, ci]
X.XFlush.argtypes = [vp]
X.XSync.argtypes = [vp, ci]
X.XKeysymToKeycode.argtypes = [vp, ul]
X.XStringToKeysym.restype = ul
X.XStringToKeysym.argtypes = [ctypes.c_char_p]
X.XInternAtom.restype = ul
X.XInternAtom.argtypes = [vp, ctypes.c_char_p, ci]
X.XQueryTree.argtypes = [vp, ul, ctypes.POINTER(ul), ctypes.POINTER(ul), ctypes.POINTER(ctypes.POINTER(ul)),
                         ctypes.POINTER(cu)]
X.XGetWindowProperty.argtypes = [vp, ul, ul, ctypes.c_long, ctypes.c_long, ci, ul, ctypes.POINTER(ul),
                                 ctypes.POINTER(ci), ctypes.POINTER(ul), ctypes.POINTER(ul),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
X.XFree.argtypes = [vp]
T.XTestFakeMotionEvent.argtypes = [vp, ci, ci, ci, ul]
T.XTestFakeButtonEvent.argtypes = [vp, cu, ci, ul]
T.XTestFakeKeyEvent.argtypes = [vp, cu, ci, ul]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ci), ("y", ci), ("width", ci), ("height", ci), ("border_width", ci), ("depth", ci),
                ("visual", vp), ("root", ul), ("c_class", ci), ("bit_gravity", ci), ("win_gravity", ci),
                ("backing_store", ci), ("backing_planes", ul), ("backing_pixel", ul), ("save_under", ci),
                ("colormap", ul), ("map_installed", ci), ("map_state", ci), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ci), ("screen", vp)]


X.XGetWindowAttributes.argtypes = [vp, ul, ctypes.POINTER(XWindowAttributes)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ci), ("height", ci), ("xoffset", ci), ("format", ci),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ci), ("bitmap_unit", ci),
                ("bitmap_bit_order", ci), ("bitmap_pad", ci), ("depth", ci), ("bytes_per_line", ci),
                ("bits_per_pixel", ci)]


W, H = 1366, 768
d = X.XOpenDisplay(sys.argv[1].encode())
if not d:
    sys.exit("no display " + sys.argv[1])
shots = sys.argv[2]
root = X.XDefaultRootWindow(d)
NET_WM_NAME = X.XInternAtom(d, b"_NET_WM_NAME", 0)
UTF8 = X.XInternAtom(d, b"UTF8_STRING", 0)


def windows():
    """The mapped top-level windows: (title, x, y, width, height)."""
    r, p = ul(), ul()
    kids = ctypes.POINTER(ul)()
    n = cu()
    X.XQueryTree(d, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n))
    out = []
    for i in range(n.value):
        w = kids[i]
        a = XWindowAttributes()
        X.XGetWindowAttributes(d, w, ctypes.byref(a))
        if a.map_state != 2:  # IsViewable
            continue
        t, f, items, rest = ul(), ci(), ul(), ul()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        title = ""
        if X.XGetWindowProperty(d, w, NET_WM_NAME, 0, 1024, 0, UTF8, ctypes.byref(t), ctypes.byref(f),
                                ctypes.byref(items), ctypes.byref(rest), ctypes.byref(data)) == 0 and data:
            title = ctypes.string_at(data, items.value).decode("utf-8", "replace")
            X.XFree(data)
        out.append((title, a.x, a.y, a.width, a.height))
    if kids:
        X.XFree(kids)
    return out


def shot(name):
    img = ctypes.cast(X.XGetImage(d, root, 0, 0, W, H, 0xFFFFFFFF, 2), ctypes.POINTER(XImage)).contents
    bpl = img.bytes_per_line
    buf = ctypes.string_at(img.data, bpl * H)
    raw = bytearray()
    for y in range(H):
        row = buf[y * bpl: y * bpl + W * 4]
        line = bytearray(W * 3)
        line[0::3], line[1::3], line[2::3] = row[2::4], row[1::4], row[0::4]
        raw += b"\0" + line

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xffffffff)

    with open(f"{shots}/{name}_{W}x{H}.png", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))


def pixel(x, y):
    img = ctypes.cast(X.XGetImage(d, root, x, y, 1, 1, 0xFFFFFFFF, 2), ctypes.POINTER(XImage)).contents
    b, g, r = img.data[0], img.data[1], img.data[2]
    return r, g, b


def wait_blue(what, x, y, timeout=30):
    """Waits until the point shows the blue of the client's main buttons."""
    end = time.time() + timeout
    while time.time() < end:
        r, g, b = pixel(x, y)
        if b > 170 and r < 120 and g < 160:
            time.sleep(0.3)
            return
        time.sleep(0.2)
    shot("outside_timeout")
    print("FAIL waiting for", what, "at", x, y, "colour", pixel(x, y), flush=True)
    sys.exit(1)


def click(x, y):
    T.XTestFakeMotionEvent(d, -1, x, y, 0)
    X.XFlush(d)
    time.sleep(0.15)
    T.XTestFakeButtonEvent(d, 1, 1, 0)
    X.XFlush(d)
    time.sleep(0.05)
    T.XTestFakeButtonEvent(d, 1, 0, 0)
    X.XFlush(d)
    time.sleep(0.25)


def type_keys(*names):
    for ch in names:
        kc = X.XKeysymToKeycode(d, X.XStringToKeysym(ch.encode()))
        T.XTestFakeKeyEvent(d, kc, 1, 0)
        X.XFlush(d)
        time.sleep(0.03)
        T.XTestFakeKeyEvent(d, kc, 0, 0)
        X.XFlush(d)
        time.sleep(0.03)


def wait_for(what, pred, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        ws = windows()
        found = pred(ws)
        if found:
            return found
        time.sleep(0.3)
    shot("outside_timeout")
    print("FAIL waiting for", what, "; windows:", windows(), flush=True)
    sys.exit(1)


def titled(part):
    return lambda ws: next((w for w in ws if part in w[0]), None)


def full_screen(ws):
    return next((w for w in ws if w[3] == W and w[4] == H), None)


def inside(w):
    return w[1] >= 0 and w[2] >= 0 and w[1] + w[3] <= W and w[2] + w[4] <= H


def step(text):
    print("step:", text, flush=True)


# ---- start-up: login, input-method test, confirmation, paper choice, rules read
wait_for("the first window", full_screen, 60)
wait_blue("the login button", 600, 450, 60)  # after the seat-number screen closed by itself
step("login")
click(712, 330)
type_keys(*"73920485162738")
click(712, 390)
type_keys(*"592038471625930847")
click(628, 465)
wait_blue("the input-method test", 375, 485)
step("input-method test passed")
click(436, 498)
wait_blue("the question whether the input method works", 520, 470)
click(573, 478)  # "确定": the input method works
wait_blue("the confirmation", 540, 575)
step("data confirmed")
click(597, 585)
wait_blue("the waiting window", 620, 730)
time.sleep(1.5)  # the paper choice comes over it
step("paper chosen")
click(560, 225)
time.sleep(0.3)
click(765, 489)
time.sleep(2)
step("rules read")
click(682, 740)
time.sleep(11)  # the ten seconds before the start
shot("outside_exam")
exam = wait_for("the exam window over the whole screen", full_screen)
wait_blue("the exam window's header", 1000, 10)

# ---- the calculator from the view's button
step("calculator")
click(776, 734)
calc = wait_for("the calculator", titled("计算器"))
if not inside(calc):
    print("FAIL the calculator leaves the screen:", calc)
    sys.exit(1)
cx, cy = calc[1], calc[2]  # keys relative to the window's top-left corner
key = {"2": (291, 259), "3": (343, 259), "0": (239, 295), "+": (395, 295), "=": (343, 331), "n!": (31, 331),
       "close": (457, 17)}


def press(*names):
    for n in names:
        click(cx + key[n][0], cy + key[n][1])


press("2", "+", "3", "=")
type_keys("6", "KP_Multiply", "7", "Return")  # typed keys reach the keypad
shot("outside_calculator")
press("close")
time.sleep(1)
if [w for w in windows() if "计算器" in w[0]]:
    print("FAIL the calculator did not close")
    sys.exit(1)
print("note after close", flush=True)
click(776, 734)
calc = wait_for("the calculator again", titled("计算器"))
click(776, 734)  # once more while it is open: still one calculator
time.sleep(1)
calcs = [w for w in windows() if "计算器" in w[0]]
print("calculators open:", len(calcs), flush=True)
if len(calcs) != 1:
    sys.exit(1)
cx, cy = calcs[0][1], calcs[0][2]
step("overflow")
press("2", "0", "0", "0", "n!")
time.sleep(1)
shot("outside_calculator_overflow")
# The notice closes itself after 6 s; the exam clock reopens the calculator within a second.
time.sleep(8)
wait_for("the reopened calculator", titled("计算器"), 10)
print("calculator reopened", flush=True)
for w in windows():
    if "计算器" in w[0]:
        click(w[1] + key["close"][0], w[2] + key["close"][1])
time.sleep(1)

# ---- the operation question 5001: its part on the board, its tile, its icon
step("operation question")
click(70, 287)   # "五、操作题" opens
time.sleep(0.8)
click(27, 319)   # its first tile
time.sleep(1.5)
shot("outside_operation_question")
click(285, 258)  # the question's icon
hint = wait_for("the operation hint", titled("操作题提示"), 15)
if not inside(hint):
    print("FAIL the hint leaves the screen:", hint)
    sys.exit(1)
time.sleep(1)
shot("outside_operation_hint")
print("operation hint shown", flush=True)
print("OK", flush=True)
