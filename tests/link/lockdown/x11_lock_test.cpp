// The lock-down on a real X server: Xvfb, started here on a display it picks itself.
#include "link/lockdown/keyboard_hook.h"
#include "link/lockdown/window_control.h"
#include "link/lockdown/x11_hot_keys.h"
#include "link/lockdown/x11_window_lock.h"
#include "platform/input/hot_keys.h"
#include "platform/platform_log.h"
#include "platform/system/lockdown.h"

#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace qx::link {
namespace {

// Starts Xvfb on a free display and the application on it; both go at the end of the program.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        if (::pipe(fds) != 0) return;
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                              "1366x768x24", "-nolisten",  "tcp",      nullptr};
        if (::posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid = 0;
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (pid && ::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            why = "Xvfb did not start";
            return;
        }
        display = ":" + number;
        ::setenv("DISPLAY", display.c_str(), 1);
        // A plain X session, whatever desktop the tests were started from.
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("XDG_SESSION_TYPE");
        // The test runner asks every Qt test for the offscreen platform; this one needs X11.
        ::unsetenv("QT_QPA_PLATFORM");
        static int argc = 3;
        static char name[] = "x11_lock_test", opt[] = "-platform", xcb[] = "xcb";
        static char* args[] = {name, opt, xcb, nullptr};
        app = new QApplication(argc, args);
    }
    void TearDown() override {
        delete app;
        app = nullptr;
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    static inline QApplication* app = nullptr;
    static inline std::string display, why;
    pid_t pid = 0;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// A second client of the same X server: what another program would see.
class OtherClient {
public:
    OtherClient() : c(xcb_connect(XvfbEnvironment::display.c_str(), nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~OtherClient() { xcb_disconnect(c); }
    int grabKeyboard() {
        auto* r = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        int s = r ? r->status : -1;
        std::free(r);
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        sync();
        return s;
    }
    int grabPointer() {
        auto* r =
            xcb_grab_pointer_reply(c,
                                   xcb_grab_pointer(c, 1, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                    XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                   nullptr);
        int s = r ? r->status : -1;
        std::free(r);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        sync();
        return s;
    }
    // A round trip: the server has handled every request sent before it, the ungrab included.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    bool grabKey(uint8_t keycode, uint16_t mods) {
        xcb_generic_error_t* e = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(e);
        return e == nullptr;
    }
    xcb_connection_t* c;
    xcb_window_t root = 0;
};

uint8_t keycodeOf(KeySym sym) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return XKeysymToKeycode(x11->display(), sym);
}

class X11LockTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbEnvironment::app) GTEST_SKIP() << "no X server for this test: " << XvfbEnvironment::why;
        ASSERT_TRUE(InstallWindowSystemLock());
        window = std::make_unique<QWidget>();
        window->resize(640, 480);
        new QLineEdit(window.get());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        enable_hotkey(hook);
        MouseMoveConect(platform::LockDown(), nullptr);
        window.reset();
        RemoveWindowSystemLock();
    }
    TKeyboardHook hook{platform::LockDown()};
    std::unique_ptr<QWidget> window;
};

TEST_F(X11LockTest, KeyboardGrabTakenAndReleasedByTheLockSwitch) {
    OtherClient other;
    EXPECT_EQ(other.grabKeyboard(), XCB_GRAB_STATUS_SUCCESS);
    ASSERT_TRUE(disable_hotkey(hook));
    EXPECT_EQ(other.grabKeyboard(), XCB_GRAB_STATUS_ALREADY_GRABBED);
    enable_hotkey(hook);
    QCoreApplication::processEvents();
    EXPECT_EQ(other.grabKeyboard(), XCB_GRAB_STATUS_SUCCESS);
}

TEST_F(X11LockTest, PointerConfinedToTheWindowAndReleased) {
    OtherClient other;
    MouseMoveConect(platform::LockDown(), window.get());
    EXPECT_EQ(other.grabPointer(), XCB_GRAB_STATUS_ALREADY_GRABBED);
    MouseMoveConect(platform::LockDown(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(other.grabPointer(), XCB_GRAB_STATUS_SUCCESS);
}

TEST_F(X11LockTest, ScanFindsCombinationsOtherProgramsHoldAndLeavesTheRestFree) {
    OtherClient other;
    const uint8_t k = keycodeOf(XK_k), j = keycodeOf(XK_j);
    ASSERT_TRUE(other.grabKey(k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    hook.scanhotkeys();
    EXPECT_EQ(hook.hk_data(),
              std::vector<uint32_t>{platform::GetHotKey(platform::MOD_CONTROL | platform::MOD_ALT, 'K')});
    // The trial grabs were all given back: the other program can take any free combination.
    EXPECT_TRUE(other.grabKey(j, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
}

// The scan's trial grabs must not give back what the client holds itself: its own quit key stays
// out of another program's reach, in every lock state, and is not counted as someone else's.
TEST_F(X11LockTest, ScanLeavesTheClientsOwnHotKeysHeld) {
    ASSERT_TRUE(InstallDesktopHotKeys());
    struct Remove {
        ~Remove() { RemoveDesktopHotKeys(); }
    } remove;
    platform::IHotKeys& keys = platform::HotKeys();
    const uint32_t quitKey = platform::kHotCtrl | platform::kVK_F12;
    ASSERT_EQ(keys.Register(quitKey, [] {}), platform::HotKeyResult::Ok);
    hook.scanhotkeys();
    const std::vector<uint32_t>& found = hook.hk_data();
    EXPECT_EQ(std::find(found.begin(), found.end(), quitKey), found.end());
    OtherClient other;
    const uint8_t f12 = keycodeOf(XK_F12);
    EXPECT_FALSE(other.grabKey(f12, XCB_MOD_MASK_CONTROL));
    EXPECT_FALSE(other.grabKey(f12, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK));
    // Given back with the client's own hot keys, it is free.
    RemoveDesktopHotKeys();
    EXPECT_TRUE(other.grabKey(f12, XCB_MOD_MASK_CONTROL));
}

// Another program's window, mapped, on top and with the keyboard focus: the desktop the
// examinee left for the client's keys.
class OtherWindow {
public:
    explicit OtherWindow(OtherClient& other) : o(other) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(o.c)).data;
        id = xcb_generate_id(o.c);
        xcb_create_window(o.c, XCB_COPY_FROM_PARENT, id, o.root, 50, 50, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(o.c, id);
        o.sync();
    }
    ~OtherWindow() {
        xcb_destroy_window(o.c, id);
        o.sync();
    }
    void takeFocus() {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(o.c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(o.c, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
        o.sync();
    }
    OtherClient& o;
    xcb_window_t id = 0;
};

xcb_window_t inputFocus(OtherClient& o) {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(o.c, xcb_get_input_focus(o.c), nullptr);
    const xcb_window_t w = r ? r->focus : 0;
    std::free(r);
    return w;
}

// The root's children, bottom first.
std::vector<xcb_window_t> stacking(OtherClient& o) {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(o.c, xcb_query_tree(o.c, o.root), nullptr);
    std::vector<xcb_window_t> out;
    if (r)
        out.assign(xcb_query_tree_children(r),
                   xcb_query_tree_children(r) + xcb_query_tree_children_length(r));
    std::free(r);
    return out;
}

// Keys pressed through the X server as a keyboard would, from a connection of their own.
class FakeKeys {
public:
    FakeKeys() : d(XOpenDisplay(XvfbEnvironment::display.c_str())) {}
    ~FakeKeys() {
        if (!d) return;
        XAutoRepeatOn(d);
        XCloseDisplay(d);
    }
    // A press comes a few milliseconds after the last key went up, as a person's does (the server
    // waits): a press in the very millisecond of a release is how the server repeats a held key.
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down ? True : False, down ? 5 : 0);
        XSync(d, False);
    }
    Display* d;
};

// Counts the presses of F12 the X server reports to the client, on any of its windows.
class F12Presses : public QAbstractNativeEventFilter {
public:
    F12Presses() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~F12Presses() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<const xcb_key_press_event_t*>(ev)->detail == keycodeOf(XK_F12))
            ++count;
        return false;
    }
    int count = 0;
};

// The handler's window takes the focus while the key is still down, as a dialog the key opens
// does: the key's release goes to that window, not to the root window the grab reports on. Every
// press must count all the same; a key held down (the server repeating its press) counts once.
TEST_F(X11LockTest, EveryPressOfADesktopWideKeyCountsAlsoWhenItsWindowTakesTheFocus) {
    ASSERT_TRUE(InstallDesktopHotKeys());
    struct Remove {
        ~Remove() { RemoveDesktopHotKeys(); }
    } remove;
    OtherClient other;
    OtherWindow clock(other);
    FakeKeys keys;
    ASSERT_NE(keys.d, nullptr);
    const auto ours = static_cast<xcb_window_t>(window->winId());
    int pressed = 0;
    bool takesFocus = true;
    ASSERT_EQ(platform::HotKeys().Register(
                  platform::kHotCtrl | platform::kVK_F12,
                  [&] {
                      ++pressed;
                      if (!takesFocus) return;
                      window->raise();
                      window->activateWindow();
                      auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
                      xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, ours, XCB_CURRENT_TIME);
                      xcb_flush(x11->connection());
                  }),
              platform::HotKeyResult::Ok);
    // Quick presses, each let go before the server would repeat it (however long the wait for
    // the handler takes here).
    XAutoRepeatOff(keys.d);
    constexpr int kPresses = 6;
    for (int i = 1; i <= kPresses; ++i) {
        clock.takeFocus();
        keys.key(XK_Control_L, true);
        keys.key(XK_F12, true);
        const bool obeyed = QTest::qWaitFor([&] { return pressed == i; }, 5000);
        EXPECT_TRUE(obeyed) << "press " << i << " did nothing";
        EXPECT_TRUE(QTest::qWaitFor([&] { return inputFocus(other) == ours; }, 5000));
        keys.key(XK_F12, false);
        keys.key(XK_Control_L, false);
        if (!obeyed) break;
    }
    EXPECT_EQ(pressed, kPresses);
    // Held past the keyboard's repeat delay, the server repeats its press (to the root window
    // while another program has the focus, to ours once the handler took it): one press, and the
    // next press counts again.
    XAutoRepeatOn(keys.d);
    F12Presses presses;
    for (const bool handlerTakesFocus : {false, true}) {
        SCOPED_TRACE(handlerTakesFocus ? "the handler takes the focus" : "the focus stays elsewhere");
        takesFocus = handlerTakesFocus;
        clock.takeFocus();
        const int before = pressed, seen = presses.count;
        keys.key(XK_Control_L, true);
        keys.key(XK_F12, true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return presses.count >= seen + 4; }, 10000)) << "no repeat came";
        keys.key(XK_F12, false);
        keys.key(XK_Control_L, false);
        EXPECT_EQ(pressed, before + 1) << "a held key counts once";
        clock.takeFocus();
        keys.key(XK_Control_L, true);
        keys.key(XK_F12, true);
        keys.key(XK_F12, false);
        keys.key(XK_Control_L, false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pressed == before + 2; }, 5000))
            << "the next press did nothing";
    }
}

// Without a window manager nobody keeps a dialog over its owner: bringing the window back raises
// it, then its own windows over it in their order (the stay-on-top tool, then the modal notice)
// and gives the modal one the focus.
TEST_F(X11LockTest, BringingTheWindowBackKeepsItsModalWindowOnTopWithTheFocus) {
    OtherClient other;
    QWidget tool(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    tool.setGeometry(100, 100, 200, 150);
    tool.show();
    QDialog notice;
    notice.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    notice.setWindowModality(Qt::ApplicationModal);
    notice.setGeometry(300, 200, 300, 150);
    notice.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice));
    OtherWindow clock(other);
    const auto id = [](QWidget& w) { return static_cast<xcb_window_t>(w.winId()); };
    for (const char* how : {"from another program", "from the window itself"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "from another program") {
            clock.takeFocus();
        } else {
            // The window went over its own (a raise of its own, or a desktop's).
            window->raise();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(QX_BringWindowBack(window.get()));
        const auto order = [&] {
            const std::vector<xcb_window_t> s = stacking(other);
            auto at = [&](xcb_window_t w) { return std::find(s.begin(), s.end(), w) - s.begin(); };
            return std::vector<long>{at(id(*window)), at(id(tool)), at(id(notice))};
        };
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const std::vector<long> o = order();
                return o[0] < o[1] && o[1] < o[2] && inputFocus(other) == id(notice);
            },
            5000))
            << "window, tool, notice at " << order()[0] << ", " << order()[1] << ", " << order()[2]
            << "; the focus on " << inputFocus(other) << " (notice " << id(notice) << ")";
        const std::vector<xcb_window_t> s = stacking(other);
        EXPECT_EQ(s.back(), id(notice));
    }
}

// What each session allows, from its variables and the Qt platform.
TEST(WindowSystemLimits, NamedForWaylandAndOtherPlatforms) {
    struct Case {
        const char* waylandDisplay;
        const char* sessionType;
        const char* platform;
        const char* expected;  // a part of the text; "" for no limits
    } cases[] = {
        {nullptr, nullptr, "xcb", ""},
        {"", "x11", "xcb", ""},
        {"wayland-0", nullptr, "xcb",
         "Wayland session (the client runs through XWayland): the keyboard and the pointer cannot be held"},
        {nullptr, "wayland", "xcb", "XWayland"},
        {nullptr, nullptr, "wayland", "Wayland session: the keyboard and the pointer cannot be held"},
        {nullptr, nullptr, "offscreen", "no X11 display (platform offscreen)"},
    };
    for (const Case& c : cases) {
        const std::string limits = QX_WindowSystemLimits(c.waylandDisplay, c.sessionType, c.platform);
        if (!*c.expected) EXPECT_EQ(limits, "") << c.platform;
        else EXPECT_NE(limits.find(c.expected), std::string::npos) << limits;
    }
}

// Under Wayland the client runs on XWayland, where X grabs look granted but hold only against
// other X programs. The lock is not installed, the log says so, and the lock-down's keyboard
// grab reports that it cannot be done instead of a false success; the X server's keyboard stays
// free for others.
TEST(WindowSystemLimits, UnderWaylandTheGrabsAreDeclaredUnsupported) {
    if (!XvfbEnvironment::app) GTEST_SKIP() << "no X server for this test: " << XvfbEnvironment::why;
    std::vector<std::string> lines;
    platform::setLogSink([&lines](TLogType level, const std::string& source, const std::string& text) {
        if (isWarnOrWorse(level)) lines.push_back(source + ": " + text);
    });
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    const bool installed = InstallWindowSystemLock();
    QWidget window;
    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TKeyboardHook hook{platform::LockDown()};
    const bool grabbed = disable_hotkey(hook);
    OtherClient other;
    const int otherGrab = other.grabKeyboard();
    enable_hotkey(hook);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
    platform::setLogSink(nullptr);
    RemoveWindowSystemLock();
    EXPECT_FALSE(installed);
    EXPECT_FALSE(grabbed);
    EXPECT_EQ(otherGrab, XCB_GRAB_STATUS_SUCCESS);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_NE(all.find("X11Lock: Wayland session (the client runs through XWayland): the keyboard and the "
                       "pointer cannot "
                       "be held"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("keys are filtered inside the application only"), std::string::npos) << all;
}

}  // namespace
}  // namespace qx::link
