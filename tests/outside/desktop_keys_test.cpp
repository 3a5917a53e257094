// The client's keys desktop-wide and its exam window kept on the screen, seen from outside: the
// real QVTMPractice on a virtual X screen of its own, driven by desktop_keys.py. In a kiosk the
// practice holds its quit key (Alt+F4) on the root window and leaves the exam window's activation
// key (Shift+F1, the exam room's) free; with xclock holding the focus the quit key ends the
// client, which leaves the key free. A killed client leaves them free too.
// Under openbox the show-desktop key and a minimise hide the exam window, which comes back by
// itself. Shots: build/screenshots/okeys_*.
#include "outside/support/outside_run.h"

#include <gmock/gmock.h>

#include <iostream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

struct KeysCase {
    const char* mode;
    const char* wm;  // "" for none
    std::vector<const char*> seen;
};

class DesktopKeysOutside : public ::testing::TestWithParam<KeysCase> {};

TEST_P(DesktopKeysOutside, KeysReachTheClientAndTheExamWindowStays) {
    const KeysCase& c = GetParam();
    const std::string wm = c.wm;
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon", "xclock", wm});
        !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxokeys");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    PracticeInstall install(dir);
    OutsideScreen screen;
    ASSERT_EQ(screen.Start(dir, 1366, 768, wm, install.Env()), "");
    const auto env = screen.Env(install.Env());
    Child client;
    ASSERT_TRUE(client.Start(install.ClientArgv(), env, (dir / "client.log").string()));
    Child examinee;
    ASSERT_TRUE(examinee.Start(
        ExamineeArgv("desktop_keys.py",
                     {screen.Display(), ShotFolder().string(), std::string("okeys_") + c.mode + "_", c.mode}),
        env, (dir / "examinee.log").string()));
    const int rc = examinee.Wait(std::chrono::seconds(240));
    const std::string walk = FileText(dir / "examinee.log");
    std::cout << walk;
    // The quit key ends the client by itself; a killed one is gone already.
    const bool ends = std::string(c.mode) != "openbox";
    const int clientRc = rc == 0 && ends ? client.Wait(std::chrono::seconds(30)) : 0;
    client.Stop();
    screen.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir / "client.log");
    EXPECT_NE(clientRc, -1) << "the client still ran";
    for (const char* line : c.seen) EXPECT_THAT(walk, ::testing::HasSubstr(line));
}

INSTANTIATE_TEST_SUITE_P(Screens, DesktopKeysOutside,
                         ::testing::Values(KeysCase{"kiosk",
                                                    "",
                                                    {"the quit key Alt+F4 held by the client: yes",
                                                     "the activation key Shift+F1 free: yes",
                                                     "quit key with xclock focused: the client is gone",
                                                     "the quit key Alt+F4 free again: yes"}},
                                           KeysCase{"crash",
                                                    "",
                                                    {"the quit key Alt+F4 held by the client: yes",
                                                     "client killed", "the quit key Alt+F4 free again: yes"}},
                                           KeysCase{"openbox",
                                                    "openbox",
                                                    {"exam window after the show-desktop key: on screen",
                                                     "exam window after minimising: on screen"}}),
                         [](const ::testing::TestParamInfo<KeysCase>& i) {
                             return std::string(i.param.mode);
                         });

}  // namespace
}  // namespace qxtest
