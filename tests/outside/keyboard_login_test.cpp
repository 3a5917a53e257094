// The login by the on-screen keyboard from outside the client: the real QVTMPractice runs as a
// separate process on a virtual X screen, with no window manager (a kiosk) and under openbox, and
// an examinee (keyboard_login.py) clicks the keyboard's keys through XTest while the login window
// runs modally, closes it with its close button, and moves on with Return. Reaching the
// input-method test proves both numbers arrived. Shots: build/screenshots/kbd_*.
#include "outside/support/outside_run.h"

#include <gmock/gmock.h>

#include <iostream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

class KeyboardLogin : public ::testing::TestWithParam<const char*> {
protected:
    // Runs the practice client and the given examinee script on a screen of its own under the
    // parameter's window manager; the walk's output, or "" with a failure recorded.
    std::string walk(const char* folder, const char* script, const std::string& shotPrefix) {
        const std::string wm = GetParam();
        TempFolder temp(folder);
        EXPECT_FALSE(temp.Path().empty());
        if (temp.Path().empty()) return {};
        const fs::path& dir = temp.Path();
        PracticeInstall install(dir);
        OutsideScreen screen;
        const std::string started = screen.Start(dir, 1366, 768, wm, install.Env());
        EXPECT_EQ(started, "");
        if (!started.empty()) return {};
        const std::vector<std::string> env = screen.Env(install.Env());
        Child client;
        EXPECT_TRUE(client.Start(install.ClientArgv(), env, (dir / "client.log").string()));
        Child examinee;
        const std::string prefix = shotPrefix + (wm.empty() ? "kiosk_" : wm + "_");
        EXPECT_TRUE(examinee.Start(ExamineeArgv(script, {screen.Display(), ShotFolder().string(), prefix}),
                                   env, (dir / "examinee.log").string()));
        const int rc = examinee.Wait(kWalkLimit);
        const std::string out = FileText(dir / "examinee.log");
        std::cout << out;
        client.Stop();
        screen.Stop();
        EXPECT_EQ(rc, 0) << "the examinee stopped:\n"
                         << out << "\n---- client\n"
                         << FileText(dir / "client.log");
        return rc == 0 ? out : std::string();
    }
    // Why the test is skipped here: a tool or the window manager is missing ("" when none is).
    std::string missing() const { return MissingTool({"Xvfb", "python3", GetParam()}); }
};

TEST_P(KeyboardLogin, AdmissionNumberClickedOnTheKeyboardThroughTheXServer) {
    if (const std::string m = missing(); !m.empty()) GTEST_SKIP() << m;
    const std::string out = walk("qxkbd", "keyboard_login.py", "kbd_");
    ASSERT_FALSE(out.empty());
    EXPECT_THAT(out, ::testing::HasSubstr("hover picture shown"));
    EXPECT_THAT(out, ::testing::HasSubstr("keyboard moved by its strip"));
    EXPECT_THAT(out, ::testing::HasSubstr("keyboard closed by its button"));
    EXPECT_THAT(out, ::testing::HasSubstr("logged in"));
}

// A window manager that is slow to let a click through holds the pointer: the examinee's release
// and the move to the next key are queued behind the held press, and the server plays the release
// at the new place, off the pressed key. Every key pressed still types its digit.
TEST_P(KeyboardLogin, EveryPressedKeyTypesWhileTheWindowManagerHoldsThePointer) {
    if (const std::string m = missing(); !m.empty()) GTEST_SKIP() << m;
    const std::string out = walk("qxkbh", "keyboard_held.py", "kbd_held_");
    ASSERT_FALSE(out.empty());
    EXPECT_THAT(out, ::testing::HasSubstr("typed with every press held: 73920485162738"));
}

// A window manager starved of the processor stands still while the examinee clicks on: every
// digit clicked meanwhile types, in order, as soon as the manager runs again.
TEST_P(KeyboardLogin, EveryClickTypesItsKeyWhileTheWindowManagerStandsStill) {
    if (const std::string m = missing(); !m.empty()) GTEST_SKIP() << m;
    if (!*GetParam()) GTEST_SKIP() << "a kiosk has no window manager to stand still";
    const std::string out = walk("qxkbs", "keyboard_stalled.py", "kbd_stalled_");
    ASSERT_FALSE(out.empty());
    EXPECT_THAT(out, ::testing::HasSubstr("typed with the window manager standing still: 73920485162738"));
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyboardLogin, ::testing::Values("", "openbox"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(*i.param ? i.param : "kiosk");
                         });

}  // namespace
}  // namespace qxtest
