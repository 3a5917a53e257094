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

class KeyboardLogin : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyboardLogin, AdmissionNumberClickedOnTheKeyboardThroughTheXServer) {
    const std::string wm = GetParam();
    for (const std::string tool : {"Xvfb", "python3"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed: the client cannot be driven from outside here";
    if (!wm.empty() && !OnPath(wm)) GTEST_SKIP() << wm << " is not installed";
    TempFolder temp("qxkbd");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    PracticeInstall install(dir);
    OutsideScreen screen;
    ASSERT_EQ(screen.Start(dir, 1366, 768, wm, install.Env()), "");
    const std::vector<std::string> env = screen.Env(install.Env());
    Child client;
    ASSERT_TRUE(client.Start(install.ClientArgv(), env, (dir / "client.log").string()));
    Child examinee;
    const std::string prefix = std::string("kbd_") + (wm.empty() ? "kiosk_" : wm + "_");
    ASSERT_TRUE(
        examinee.Start(ExamineeArgv("keyboard_login.py", {screen.Display(), ShotFolder().string(), prefix}),
                       env, (dir / "examinee.log").string()));
    const int rc = examinee.Wait(kWalkLimit);
    const std::string walk = FileText(dir / "examinee.log");
    std::cout << walk;
    client.Stop();
    screen.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir / "client.log");
    EXPECT_THAT(walk, ::testing::HasSubstr("hover picture shown"));
    EXPECT_THAT(walk, ::testing::HasSubstr("keyboard closed by its button"));
    EXPECT_THAT(walk, ::testing::HasSubstr("logged in"));
}

// A window manager that is slow to let a click through holds the pointer: the examinee's release
// and the move to the next key are queued behind the held press, and the server plays the release
// at the new place, off the pressed key. Every key pressed still types its digit.
TEST_P(KeyboardLogin, EveryPressedKeyTypesWhileTheWindowManagerHoldsThePointer) {
    const std::string wm = GetParam();
    for (const std::string tool : {"Xvfb", "python3"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed: the client cannot be driven from outside here";
    if (!wm.empty() && !OnPath(wm)) GTEST_SKIP() << wm << " is not installed";
    TempFolder temp("qxkbh");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    PracticeInstall install(dir);
    OutsideScreen screen;
    ASSERT_EQ(screen.Start(dir, 1366, 768, wm, install.Env()), "");
    const std::vector<std::string> env = screen.Env(install.Env());
    Child client;
    ASSERT_TRUE(client.Start(install.ClientArgv(), env, (dir / "client.log").string()));
    Child examinee;
    const std::string prefix = std::string("kbd_held_") + (wm.empty() ? "kiosk_" : wm + "_");
    ASSERT_TRUE(
        examinee.Start(ExamineeArgv("keyboard_held.py", {screen.Display(), ShotFolder().string(), prefix}),
                       env, (dir / "examinee.log").string()));
    const int rc = examinee.Wait(kWalkLimit);
    const std::string walk = FileText(dir / "examinee.log");
    std::cout << walk;
    client.Stop();
    screen.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir / "client.log");
    EXPECT_THAT(walk, ::testing::HasSubstr("typed with every press held: 73920485162738"));
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyboardLogin, ::testing::Values("", "openbox"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(*i.param ? i.param : "kiosk");
                         });

}  // namespace
}  // namespace qxtest
