/*
 * Exercises the keyboard hook inside one Qt application, with a fake lock-down that records the
 * calls made to it. Simulated key clicks go to two line edits, and what the edits recorded shows
 * which keys the hook let through. Swallowed keys that must be reported arrive as events at a
 * separate recorder. The hook filters only between disable_hotkey and enable_hotkey, so the tests
 * switch it on before they expect a key to be held back.
 */
#include "link/lockdown/keyboard_hook.h"

#include "link/lockdown/window_control.h"
#include "platform/platform_log.h"
#include "platform/system/lockdown.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace qx::link {
namespace {

// An edit that notes every key that reaches it.
class KeyRecorder : public QLineEdit {
public:
    std::vector<int> pressed;
    bool got(int key) const { return std::find(pressed.begin(), pressed.end(), key) != pressed.end(); }

protected:
    // Records the key before the edit handles it, then passes it on so that typing still changes
    // the text.
    void keyPressEvent(QKeyEvent* e) override {
        pressed.push_back(e->key());
        QLineEdit::keyPressEvent(e);
    }
};

class HotKeyRecorder : public QObject {
public:
    std::vector<std::pair<int, int>> posted;

protected:
    bool event(QEvent* e) override {
        // Other events go to QObject, so only hot key events are recorded and the cast below is
        // valid.
        if (e->type() != TQxHotKeyEvent::eventType()) return QObject::event(e);
        auto* h = static_cast<TQxHotKeyEvent*>(e);
        posted.emplace_back(h->wParam, h->lParam);
        return true;
    }
};

// Each test gets a fresh fake lock, hook and window, while the application is shared by the suite.
class KeyboardHookTest : public ::testing::Test {
protected:
    // One application per process: where another part of the test program has made one (the X11
    // lock tests start theirs on Xvfb), these tests use it; else the suite makes its own and ends it
    // after its last test.
    static void SetUpTestSuite() {
        if (!QApplication::instance()) ownApp = std::make_unique<QApplication>(appArgc, appArgv);
    }
    static void TearDownTestSuite() { ownApp.reset(); }

    void SetUp() override {
        layout = new QVBoxLayout(&window);
        first = new KeyRecorder;
        second = new KeyRecorder;
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        window.activateWindow();
        // Focus can only be given to a widget in the active window, so the wait comes before
        // setFocus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        // Gives the hook one stored combination, Ctrl+Alt+K, which the table of swallowed keys
        // below relies on.
        hook.SetStoredCodes({platform::GetHotKey(platform::MOD_CONTROL | platform::MOD_ALT, 'K')});
        hook.SetHotKeyTarget([this] { return &target; });
    }
    // Switches the hook off while the lock, the window and the target still exist. It also runs
    // for tests that already did so or never switched it on.
    void TearDown() override { enable_hotkey(hook); }

    static inline int appArgc = 1;
    static inline char appName[] = "keyboard_hook_test";
    static inline char* appArgv[] = {appName, nullptr};
    static inline std::unique_ptr<QApplication> ownApp;

    platform::FakeLockDown lock;  // handed to the hook, not installed process-wide
    // Must stay declared after the lock: the hook is built with it, and members are destroyed in
    // reverse order, so the hook goes first.
    TKeyboardHook hook{lock};
    QWidget window;
    // The window owns the layout and both edits once they are added, so these plain pointers are
    // never deleted here.
    QVBoxLayout* layout = nullptr;
    KeyRecorder* first = nullptr;
    KeyRecorder* second = nullptr;
    HotKeyRecorder target;
};

TEST_F(KeyboardHookTest, SwitchedOnAndOffThroughThePlatformLockDown) {
    EXPECT_TRUE(disable_hotkey(hook));
    EXPECT_TRUE(hook.Installed());
    // Returns false when nothing changes. The list of calls below has just one grab and one
    // release, so the repeated Enablehide and Disablehide did not reach the lock.
    EXPECT_FALSE(hook.Enablehide());  // already in place
    enable_hotkey(hook);
    EXPECT_FALSE(hook.Installed());
    EXPECT_FALSE(hook.Disablehide());
    EXPECT_EQ(lock.calls, (std::vector<std::string>{"GrabKeyboard(true)", "GrabKeyboard(false)"}));

    // No keyboard grab to be had: the filter still works inside the application; the result says so.
    lock.result = platform::LockResult::Unsupported;
    // False reports the missing grab, not a missing filter: Installed() is true all the same.
    EXPECT_FALSE(disable_hotkey(hook));
    EXPECT_TRUE(hook.Installed());
}

TEST_F(KeyboardHookTest, TypingAndTabWorkWhileSystemKeysAreSwallowed) {
    ASSERT_TRUE(disable_hotkey(hook));
    QTest::keyClicks(first, "abc");
    EXPECT_EQ(first->text(), "abc");
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), second);

    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        // True where the edit must see the key. The modifiers decide: Ctrl+A is swallowed while
        // Ctrl+C passes, and K passes alone but not as the stored Ctrl+Alt+K.
        bool reaches;
    } cases[] = {
        {"letter", Qt::Key_X, Qt::NoModifier, true},
        {"Alt", Qt::Key_Alt, Qt::AltModifier, false},
        {"Windows key", Qt::Key_Super_L, Qt::MetaModifier, false},
        {"Applications key", Qt::Key_Menu, Qt::NoModifier, false},
        {"Alt+Tab", Qt::Key_Tab, Qt::AltModifier, false},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, false},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, true},
        {"stored Ctrl+Alt+K", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, false},
        {"K alone", Qt::Key_K, Qt::NoModifier, true},
        {"F9", Qt::Key_F9, Qt::NoModifier, true},
    };
    for (const Case& c : cases) {
        // Clears the keys of the previous row, so that an earlier press cannot satisfy this one.
        second->pressed.clear();
        QTest::keyClick(second, c.key, c.mods);
        EXPECT_EQ(second->got(c.key), c.reaches) << c.what;
    }

    // The same Ctrl+A that was swallowed above must get through once the hook is off.
    enable_hotkey(hook);
    second->pressed.clear();
    QTest::keyClick(second, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(second->got(Qt::Key_A));
}

// Each run owns its hook: one that ends while switched on takes its filter with it, and the keys
// reach the widgets again.
TEST_F(KeyboardHookTest, AHookThatEndsTakesItsFilterWithIt) {
    // A second hook on the same lock; the fixture's own stays off, so any swallowing here is the
    // work of this one.
    auto other = std::make_unique<TKeyboardHook>(lock);
    ASSERT_TRUE(disable_hotkey(*other));
    QTest::keyClick(second, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(second->got(Qt::Key_A));
    other.reset();
    QTest::keyClick(second, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(second->got(Qt::Key_A));
}

TEST_F(KeyboardHookTest, SwallowedFunctionKeysArePostedOncePerPress) {
    ASSERT_TRUE(disable_hotkey(hook));
    QTest::keyClick(second, Qt::Key_F12, Qt::ControlModifier);
    QTest::keyClick(second, Qt::Key_F10, Qt::ControlModifier);
    QTest::keyClick(second, Qt::Key_F9, Qt::ControlModifier);
    // The hook's events wait in the queue until the event loop runs, so the target is checked only
    // after this.
    QCoreApplication::processEvents();
    // The pairs hold the virtual key code and then 17, the code for Ctrl: F12 is 123 and F10 is
    // 121. F9 is missing because it was not swallowed.
    EXPECT_EQ(target.posted, (std::vector<std::pair<int, int>>{{123, 17}, {121, 17}}));
    EXPECT_FALSE(second->got(Qt::Key_F12));
    EXPECT_FALSE(second->got(Qt::Key_F10));
    EXPECT_TRUE(second->got(Qt::Key_F9));
}

TEST_F(KeyboardHookTest, SwallowedKeysTriggerNoShortcut) {
    int triggered = 0;
    QAction print(&window);
    print.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    window.addAction(&print);
    QObject::connect(&print, &QAction::triggered, [&] { ++triggered; });
    ASSERT_TRUE(disable_hotkey(hook));
    QTest::keyClick(second, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(triggered, 0);
    enable_hotkey(hook);
    QTest::keyClick(second, Qt::Key_P, Qt::ControlModifier);
    // The same click now triggers the action, which proves that the zero above came from the hook
    // and not from a shortcut that never worked.
    EXPECT_EQ(triggered, 1);
}

TEST_F(KeyboardHookTest, ScanStoresWhatTheProberReportsTaken) {
    const uint32_t shiftF5 = platform::GetHotKey(platform::MOD_SHIFT, 116);
    hook.SetHotKeyProber([&](const std::vector<uint32_t>& codes) {
        std::vector<bool> taken(codes.size());
        // The answer runs parallel to the question: taken[i] belongs to codes[i]. Only Shift+F5 is
        // marked, so it must be the single code stored.
        for (size_t i = 0; i < codes.size(); ++i) taken[i] = codes[i] == shiftF5;
        return taken;
    });
    hook.scanhotkeys();
    EXPECT_EQ(hook.hk_data(), std::vector<uint32_t>{shiftF5});

    // Without a prober and with no X11 lock installed nothing can be asked: none stored, and a line
    // says so.
    std::vector<std::string> lines;
    platform::setLogSink([&](TLogType, const std::string&, const std::string& t) { lines.push_back(t); });
    hook.SetHotKeyProber(nullptr);
    hook.scanhotkeys();
    // The sink holds a reference to the local lines, so it has to be removed before the test
    // returns.
    platform::setLogSink(nullptr);
    // The Shift+F5 found by the first scan is gone too: a scan replaces the stored codes instead
    // of adding to them.
    EXPECT_EQ(hook.hk_count(), 0);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(KeyboardHookTest, PointerConfinementAndFocus) {
    MouseMoveConect(lock, &window);
    MouseMoveConect(lock, nullptr);
    ASSERT_EQ(lock.calls.size(), 2u);
    // Only the start of the text is compared, as rfind from position 0 can match nowhere else; the
    // rest of the recorded call is left open.
    EXPECT_EQ(lock.calls[0].rfind("ConfinePointer(", 0), 0u);
    EXPECT_EQ(lock.calls[1], "ConfinePointer(none)");
    EXPECT_FALSE(QX_SetSysFocus(nullptr));
    EXPECT_TRUE(QX_SetSysFocus(first));
    EXPECT_EQ(QApplication::focusWidget(), first);
}

}  // namespace
}  // namespace qx::link
