// The practice's safeguards seen from outside: the real QVTMPractice on a virtual X screen of its
// own, with no window manager (a kiosk) and under openbox, driven through the X server by
// practice_end.py. The paper choice cannot be minimised away, the board's tiles bring the
// instruction line and number of the question they show, the calculator keeps naming a
// division by zero after its window was replaced and asks with Chinese buttons, "结束练习" asks
// first and keeps the answers when declined, and the practice ends only when confirmed: the
// client process then exits by itself. Shots: build/screenshots/oend_*.
#include "outside/support/outside_run.h"

#include <gmock/gmock.h>

#include <iostream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

class PracticeEndOutside : public ::testing::TestWithParam<const char*> {};

TEST_P(PracticeEndOutside, NothingEndsThePracticeByOneClick) {
    const std::string wm = GetParam();
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon", wm}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxoend");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    PracticeInstall install(dir);
    OutsideScreen screen;
    ASSERT_EQ(screen.Start(dir, 1366, 768, wm, install.Env()), "");
    const auto env = screen.Env(install.Env());
    Child client;
    ASSERT_TRUE(client.Start(install.ClientArgv(), env, (dir / "client.log").string()));
    const std::string name = wm.empty() ? "kiosk" : wm;
    Child examinee;
    ASSERT_TRUE(examinee.Start(ExamineeArgv("practice_end.py", {screen.Display(), ShotFolder().string(),
                                                                "oend_" + name + "_", name}),
                               env, (dir / "examinee.log").string()));
    const int rc = examinee.Wait(kWalkLimit);
    const std::string walk = FileText(dir / "examinee.log");
    std::cout << walk;
    // Confirmed, the practice ends: the client leaves by itself.
    const int clientRc = rc == 0 ? client.Wait(std::chrono::seconds(120)) : -1;
    client.Stop();
    screen.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir / "client.log");
    EXPECT_NE(clientRc, -1) << "the client still ran after the end was confirmed";
    EXPECT_THAT(walk, ::testing::HasSubstr("first question's instruction: 每小题只有一个正确选项"));
    EXPECT_THAT(walk, ::testing::HasSubstr("back to question 1: 每小题只有一个正确选项"));
    EXPECT_THAT(walk, ::testing::HasSubstr("number after 19, 18, 19: 19"));
    EXPECT_THAT(walk, ::testing::HasSubstr("calculator: 除数不能为零..."));
    EXPECT_THAT(walk, ::testing::HasSubstr("calculator notice button: 确定"));
    EXPECT_THAT(walk, ::testing::HasSubstr("end question: 确定要结束练习？"));
    EXPECT_THAT(walk, ::testing::HasSubstr("end confirmed"));
    if (!wm.empty()) {
        EXPECT_THAT(walk, ::testing::HasSubstr("paper choice after minimising: on screen"));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, PracticeEndOutside, ::testing::Values("", "openbox"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(*i.param ? i.param : "kiosk");
                         });

}  // namespace
}  // namespace qxtest
