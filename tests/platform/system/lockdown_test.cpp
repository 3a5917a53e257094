/*
 * Checks the client area arithmetic behind the pointer lock and how LinuxLockDown hands keyboard
 * and pointer locks to the installed window system lock. A recorder turns every call that reaches
 * it into a short text, so the whole sequence can be compared, calls that must not happen
 * included. Requests with no counterpart here must report that and run no command.
 */
#include "platform/system/lockdown.h"

#include "platform/process/command_runner.h"

#include <gtest/gtest.h>

namespace qx::platform {
namespace {

class RecordingWindowSystem : public IWindowSystemLock {
public:
    LockResult GrabKeyboard(bool grab) override {
        calls.push_back(grab ? "grab" : "ungrab");
        return LockResult::Ok;
    }
    LockResult ConfinePointer(const std::optional<ScreenRect>& r) override {
        calls.push_back(r ? "confine " + std::to_string(r->left) + "," + std::to_string(r->top)
                          : std::string("release"));
        return LockResult::Ok;
    }
    std::vector<std::string> calls;
};

// The side border is half the width difference, (816 - 800) / 2 = 8, so left is 100 + 8. The
// height difference less one bottom border, 639 - 600 - 8 = 31, gives top as 50 + 31.
TEST(ClientAreaTest, FromFrameAndClientSize) {
    // An 8-pixel border and a 31-pixel title bar around a 800x600 client area.
    ScreenRect r = ClientAreaOnScreen(100, 50, 816, 639, 800, 600);
    EXPECT_EQ(r.left, 108);
    EXPECT_EQ(r.top, 81);
    EXPECT_EQ(r.width, 800);
    EXPECT_EQ(r.height, 600);
    ScreenRect frameless = ClientAreaOnScreen(0, 0, 1366, 768, 1366, 768);
    EXPECT_EQ(frameless.left, 0);
    EXPECT_EQ(frameless.top, 0);
}

TEST(LinuxLockDownTest, PointerAndKeyboardGoThroughTheWindowSystem) {
    FakeCommandRunner runner;
    LinuxLockDown lockDown({}, runner);
    EXPECT_EQ(lockDown.GrabKeyboard(true), LockResult::Unsupported);  // none installed
    EXPECT_EQ(lockDown.ConfinePointer(ScreenRect{1, 2, 3, 4}), LockResult::Unsupported);

    RecordingWindowSystem ws;
    SetWindowSystemLock(&ws);
    EXPECT_EQ(lockDown.GrabKeyboard(true), LockResult::Ok);
    EXPECT_EQ(lockDown.ConfinePointer(ScreenRect{1, 2, 3, 4}), LockResult::Ok);
    EXPECT_EQ(lockDown.ConfinePointer(ScreenRect{9, 9, 3, 4}),
              LockResult::Ok);  // already confined: no change
    EXPECT_EQ(lockDown.ConfinePointer(std::nullopt), LockResult::Ok);
    EXPECT_EQ(lockDown.ConfinePointer(ScreenRect{9, 9, 3, 4}), LockResult::Ok);  // released: moves
    EXPECT_EQ(lockDown.GrabKeyboard(false), LockResult::Ok);
    // Taken out before ws goes out of scope, since the installed pointer outlives this test.
    SetWindowSystemLock(nullptr);
    // Six requests returned Ok but five arrived: the second confinement was answered without a
    // call.
    EXPECT_EQ(ws.calls,
              (std::vector<std::string>{"grab", "confine 1,2", "release", "confine 9,9", "ungrab"}));
}

TEST(LinuxLockDownTest, WhatHasNoCounterpartSaysSo) {
    FakeCommandRunner runner;
    LinuxLockDown lockDown({}, runner);
    EXPECT_EQ(lockDown.SuspendLogon(true), LockResult::Unsupported);
    // A refusal also leaves a nonzero error code for the caller to report.
    EXPECT_NE(lockDown.LastError(), 0);
    EXPECT_EQ(lockDown.HideDrives(true, 'c'), LockResult::Unsupported);
    EXPECT_EQ(lockDown.ShowTaskBar(false), LockResult::Unsupported);
    EXPECT_TRUE(runner.calls.empty());
}

}  // namespace
}  // namespace qx::platform
