// The practice by keyboard alone in a kiosk (kiosk_keys.py on xexaminee.py): no window manager and
// no pointer event, from the login window through the calculator and the operation hint on every
// question to "交卷成功" and out, or (the scaled screen) out by "结束练习" and its "确定".
// After every key the X server's input focus is in a client window and the focused control shows
// its mark on the screen; the calculator covers no header or bottom-bar button on any question.
// Shots: build/screenshots/okiosk_<window>_<size>.png.
#include "outside/support/outside_run.h"

#include <gmock/gmock.h>

#include <iostream>
#include <regex>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

struct KioskScreen {
    int width, height;
    const char* scale = "";  // QT_SCALE_FACTOR, "" for none
    bool endByQuestion = false;  // leaves by the end-practice question instead of the hand-in
};

class KioskKeysOutside : public ::testing::TestWithParam<KioskScreen> {};

TEST_P(KioskKeysOutside, ThePracticeByKeyboardAloneReachesTheHandIn) {
    const KioskScreen& p = GetParam();
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon"}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxokiosk");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    PracticeInstall install(dir);
    OutsideScreen screen;
    ASSERT_EQ(screen.Start(dir, p.width, p.height, "", install.Env()), "");
    auto env = screen.Env(install.Env());
    if (*p.scale) env.push_back(std::string("QT_SCALE_FACTOR=") + p.scale);
    Child client;
    ASSERT_TRUE(client.Start(install.ClientArgv(), env, (dir / "client.log").string()));
    Child examinee;
    const std::string prefix = std::string("okiosk_") + (*p.scale ? std::string("x") + p.scale + "_" : "");
    std::vector<std::string> args = {screen.Display(), ShotFolder().string(), prefix};
    if (p.endByQuestion) args.emplace_back("end");
    ASSERT_TRUE(examinee.Start(ExamineeArgv("kiosk_keys.py", args), env, (dir / "examinee.log").string()));
    const int rc = examinee.Wait(std::chrono::seconds(1500));
    const std::string walk = FileText(dir / "examinee.log");
    std::cout << walk;
    client.Stop();
    screen.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir / "client.log");
    // The safe choices first, the focus back where it was after each window closed.
    EXPECT_THAT(walk, ::testing::HasSubstr("question focus: 取消"));
    EXPECT_THAT(walk, ::testing::HasSubstr("end question focus: 取消"));
    EXPECT_THAT(walk, ::testing::HasSubstr("hand-in focus: 继续答题"));
    EXPECT_THAT(walk, ::testing::HasSubstr("calculator left: focus on image '计算器'"));
    EXPECT_THAT(walk, ::testing::HasSubstr("hint covers: nothing"));
    EXPECT_THAT(walk, ::testing::HasSubstr("keyboard covers: nothing"));
    EXPECT_THAT(walk, ::testing::Not(::testing::HasSubstr("covers: '")));
    if (p.endByQuestion) EXPECT_THAT(walk, ::testing::HasSubstr("end confirmed by keys"));
    else EXPECT_THAT(walk, ::testing::HasSubstr("hand-in view: 交卷成功"));
    EXPECT_THAT(walk, ::testing::HasSubstr("step: practice ended"));
    // Every press of the next button went on and left the focus for the next press.
    std::smatch presses;
    ASSERT_TRUE(
        std::regex_search(walk, presses, std::regex("next presses: (\\d+), focus kept going on: (\\d+)")));
    EXPECT_GT(std::stoi(presses[1]), 0);
    EXPECT_EQ(presses[2], presses[1]);
}

std::string KioskScreenName(const ::testing::TestParamInfo<KioskScreen>& info) {
    std::string name = std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    if (*info.param.scale) name += std::string("_scale") + info.param.scale;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Screens, KioskKeysOutside,
                         ::testing::Values(KioskScreen{1024, 768}, KioskScreen{2560, 1440, "2", true}),
                         KioskScreenName);

}  // namespace
}  // namespace qxtest
