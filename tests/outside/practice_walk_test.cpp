// The practice walk from outside: the real QVTMPractice runs as a separate process on its own
// virtual X screen, with no window manager (a kiosk) and under openbox, from 1024x768 to 2560x1440,
// and an examinee (practice_walk.py on xexaminee.py) drives it only through the X server, from
// the seat screen to the hand-in view on the bundled sample practice paper. The examinee checks
// the geometry of every window at every step and shoots the whole screen at each window
// (build/screenshots/owalk_<wm>_<window>_<size>.png); afterwards this test reads back what the
// client left on disk.
#include "outside/support/outside_run.h"

#include <gmock/gmock.h>

#include <iostream>
#include <regex>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

struct WalkScreen {
    const char* wm;  // "" for none
    int width, height;
    const char* scale = "";  // QT_SCALE_FACTOR, "" for none
};

class PracticeWalkOutside : public ::testing::TestWithParam<WalkScreen> {};

TEST_P(PracticeWalkOutside, FromTheSeatScreenToTheHandInView) {
    const WalkScreen& p = GetParam();
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon", p.wm}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxowalk");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    PracticeInstall install(dir);
    OutsideScreen screen;
    ASSERT_EQ(screen.Start(dir, p.width, p.height, p.wm, install.Env()), "");
    auto env = screen.Env(install.Env());
    if (*p.scale) env.push_back(std::string("QT_SCALE_FACTOR=") + p.scale);
    Child client;
    ASSERT_TRUE(client.Start(install.ClientArgv(), env, (dir / "client.log").string()));
    const std::string prefix = std::string("owalk_") + (*p.wm ? p.wm : "kiosk") + "_" +
                               (*p.scale ? std::string("x") + p.scale + "_" : "");
    Child examinee;
    ASSERT_TRUE(
        examinee.Start(ExamineeArgv("practice_walk.py", {screen.Display(), ShotFolder().string(), prefix}),
                       env, (dir / "examinee.log").string()));
    const int rc = examinee.Wait(kWalkLimit);
    const std::string walk = FileText(dir / "examinee.log");
    std::cout << walk;
    client.Stop();  // the practice client stays at its hand-in view
    screen.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir / "client.log");
    // What the screen showed: every question answered (the hand-in check says so), the hint of
    // the operation question, the hand-in view with the examinee.
    EXPECT_THAT(walk, ::testing::HasSubstr("questions: 17"));
    EXPECT_THAT(walk, ::testing::HasSubstr("board follows the view:"));
    EXPECT_THAT(walk, ::testing::HasSubstr("confirm-text: 全部作答完成"));
    EXPECT_THAT(walk, ::testing::HasSubstr("step: operation hint"));
    // The header, the bottom bar and the hand-in view's title were read whole (or elided with a
    // tooltip), and the hint covered none of the exam window's controls.
    EXPECT_THAT(walk, ::testing::HasSubstr("covers: nothing"));
    EXPECT_THAT(walk, ::testing::HasSubstr("hand-in title lines: 1"));
    EXPECT_THAT(walk, ::testing::HasSubstr("view-text: label 请保持座位安静，听从监考员安排。"));
    // The hand-in view is shot once the practice hand-in has ended: success, and the way out.
    EXPECT_THAT(walk, ::testing::HasSubstr("hand-in view: 交卷成功"));
    EXPECT_THAT(walk, ::testing::HasSubstr("view-text: push button 退出模拟练习"));
    EXPECT_THAT(walk, ::testing::HasSubstr("准考证号：73920485162738"));
    // What the client left on disk: the operation question's program was started on its
    // material, and the calculator's notepad was kept for the examinee.
    EXPECT_THAT(FileText(install.Started()), ::testing::HasSubstr("/5001/"));
    EXPECT_TRUE(fs::exists(install.Program() / "UpPath" / "73920485162738" / "note.qtx"));
    // The material of every question that has some was in the examinee's folder when the paper
    // showed; the hint named that folder, "打开素材" opened it with the opener of StartApp.ini,
    // and after the examinee lost the document "重做本题" put it back.
    const fs::path work = install.Program() / "73920485162738";
    EXPECT_THAT(walk, ::testing::HasSubstr("hint folder: " + (work / "5001").string() + "\n"));
    EXPECT_THAT(walk, ::testing::HasSubstr("material: 通知.docx\n"));
    EXPECT_THAT(walk, ::testing::HasSubstr("examinee removed: 通知.docx\n"));
    EXPECT_THAT(walk, ::testing::HasSubstr("redo: 重做本题执行成功！"));
    EXPECT_THAT(walk, ::testing::HasSubstr("after redo: 通知.docx\n"));
    EXPECT_THAT(FileText(install.Started()), ::testing::HasSubstr((work / "5001").string() + "\n"));
    struct Material {
        fs::path file;
        const char* part;  // a part an office document of that kind holds
    };
    for (const Material& m :
         {Material{work / "5001" / "通知.docx", "word/document.xml"},
          Material{work / "6001" / "成绩.xlsx", "xl/worksheets/sheet1.xml"},
          Material{work / "5002" / "文章.txt", ""}, Material{work / "5003" / "site" / "index.html", ""},
          Material{work / "Colligate" / "7001" / "网络拓扑说明.txt", ""}}) {
        const std::string bytes = FileText(m.file);
        EXPECT_FALSE(bytes.empty()) << m.file;
        if (*m.part) {
            EXPECT_EQ(bytes.substr(0, 2), "PK") << m.file << " is no zip";
            EXPECT_THAT(bytes, ::testing::HasSubstr(m.part)) << m.file;
        }
    }
}

// The same path by keyboard alone (practice_keys.py): login, the tests, the paper choice, an option,
// the mark, the next button through the paper to two fill-in blanks (Tab moves between them), a
// board tile, the hand-in and the way out of the hand-in view, each reached by Tab; on the way the
// preview asked with no paper chosen. Shots:
// build/screenshots/okeys_<wm>_<window>_<size>.png.
class PracticeKeysOutside : public ::testing::TestWithParam<WalkScreen> {};

TEST_P(PracticeKeysOutside, ThePracticePathByKeyboardAlone) {
    const WalkScreen& p = GetParam();
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon", p.wm}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxokeys");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    PracticeInstall install(dir);
    OutsideScreen screen;
    ASSERT_EQ(screen.Start(dir, p.width, p.height, p.wm, install.Env()), "");
    auto env = screen.Env(install.Env());
    if (*p.scale) env.push_back(std::string("QT_SCALE_FACTOR=") + p.scale);
    Child client;
    ASSERT_TRUE(client.Start(install.ClientArgv(), env, (dir / "client.log").string()));
    Child examinee;
    ASSERT_TRUE(examinee.Start(
        ExamineeArgv("practice_keys.py", {screen.Display(), ShotFolder().string(),
                                          std::string("okeys_") + (*p.wm ? p.wm : "kiosk") + "_"}),
        env, (dir / "examinee.log").string()));
    const int rc = examinee.Wait(kWalkLimit);
    const std::string walk = FileText(dir / "examinee.log");
    std::cout << walk;
    client.Stop();
    screen.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir / "client.log");
    EXPECT_THAT(walk, ::testing::HasSubstr("no input method box closed: focus on push button '切换输入法'"));
    EXPECT_THAT(walk, ::testing::HasSubstr("Tab after the input-method box: focus on"));
    EXPECT_THAT(walk, ::testing::HasSubstr("no paper box closed: focus on push button '预览 '"));
    EXPECT_THAT(walk, ::testing::HasSubstr("blanks: 1024 | 2048"));
    EXPECT_THAT(walk, ::testing::HasSubstr("hand-in view focus: 退出模拟练习"));
    // Every press of the next button went on and left the focus for the next press.
    std::smatch presses;
    ASSERT_TRUE(
        std::regex_search(walk, presses, std::regex("next presses: (\\d+), focus kept going on: (\\d+)")));
    EXPECT_GT(std::stoi(presses[1]), 0);
    EXPECT_EQ(presses[2], presses[1]);
    EXPECT_THAT(walk, ::testing::HasSubstr("step: practice ended"));
}

std::string ScreenName(const ::testing::TestParamInfo<WalkScreen>& info) {
    std::string name = std::string(*info.param.wm ? info.param.wm : "kiosk") + "_" +
                       std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    if (*info.param.scale) name += std::string("_scale") + info.param.scale;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Screens, PracticeWalkOutside,
                         ::testing::Values(WalkScreen{"", 1366, 768}, WalkScreen{"", 1920, 1080},
                                           WalkScreen{"openbox", 1366, 768},
                                           WalkScreen{"openbox", 1920, 1080}, WalkScreen{"", 1024, 768},
                                           WalkScreen{"openbox", 1024, 768}, WalkScreen{"", 1920, 1080, "2"},
                                           WalkScreen{"openbox", 1920, 1080, "2"}, WalkScreen{"", 2560, 1440},
                                           WalkScreen{"openbox", 2560, 1440, "2"}),
                         ScreenName);
INSTANTIATE_TEST_SUITE_P(Screens, PracticeKeysOutside,
                         ::testing::Values(WalkScreen{"", 1024, 768}, WalkScreen{"openbox", 1366, 768}),
                         ScreenName);

}  // namespace
}  // namespace qxtest
