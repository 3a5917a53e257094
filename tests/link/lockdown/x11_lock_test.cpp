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
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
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
