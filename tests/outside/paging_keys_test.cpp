// Paging by Space alone from outside (paging_keys.py): the real practice client on the sample
// paper, in a kiosk and under openbox. From question 1, Space on "下一题" (and on the "下一部分" that
// replaces it at a part's end) moves one question on at every press up to the last; then Space
// on "上一题" moves one back at every press to the first.
#include "outside/support/outside_run.h"

#include <gmock/gmock.h>

#include <iostream>
#include <regex>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

class PagingKeysOutside : public ::testing::TestWithParam<const char*> {};

struct TPresses {
    int presses = -1, movedOne = -1, focusKept = -1;
};

// "forward presses: N moved one on: M focus kept: K" for the direction.
TPresses Presses(const std::string& walk, const std::string& direction) {
    std::smatch m;
    const std::regex line(direction + " presses: (\\d+) moved one on: (\\d+) focus kept: (\\d+)");
    if (!std::regex_search(walk, m, line)) return {};
    return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
}

TEST_P(PagingKeysOutside, EverySpaceOnTheNextAndPreviousButtonsMovesOneQuestion) {
    const std::string wm = GetParam();
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon", wm}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxopage");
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
    ASSERT_TRUE(examinee.Start(
        ExamineeArgv("paging_keys.py", {screen.Display(), ShotFolder().string(), "opage_" + name + "_"}), env,
        (dir / "examinee.log").string()));
    const int rc = examinee.Wait(kWalkLimit);
    const std::string walk = FileText(dir / "examinee.log");
    std::cout << walk;
    client.Stop();
    screen.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir / "client.log");
    // The sample paper: 19 questions, one composite of three shown whole, so 16 stops.
    EXPECT_THAT(walk, ::testing::HasSubstr("questions: 19"));
    const TPresses forward = Presses(walk, "forward"), back = Presses(walk, "back");
    EXPECT_EQ(forward.presses, 16);
    EXPECT_EQ(forward.movedOne, forward.presses);
    EXPECT_EQ(forward.focusKept, forward.presses);
    EXPECT_EQ(back.presses, 16);
    EXPECT_EQ(back.movedOne, back.presses);
    EXPECT_EQ(back.focusKept, back.presses);
    // At the last question the hand-in leads on; at the first, 下一题.
    EXPECT_THAT(walk, ::testing::HasSubstr("focus at the last question: push button '交  卷'"));
    EXPECT_THAT(walk, ::testing::HasSubstr("focus at the first question: image '下一题'"));
}

std::string WmName(const ::testing::TestParamInfo<const char*>& info) {
    return *info.param ? info.param : "kiosk";
}

INSTANTIATE_TEST_SUITE_P(Screens, PagingKeysOutside, ::testing::Values("", "openbox"), WmName);

}  // namespace
}  // namespace qxtest
