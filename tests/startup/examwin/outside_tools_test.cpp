// The examinee's tools seen from outside the client: the real QVTMPractice runs as a separate
// process on a virtual X screen of 1366x768 with no window manager (a kiosk) and under openbox,
// and an examinee (outside/tools_examinee.py on tests/outside/xexaminee.py) clicks and
// types through XTest, reading the screen through the windows' titles, the controls' accessible
// names and whole-screen shots. It logs in, opens the calculator from the view's button,
// computes 2 + 3 with the mouse and 6 * 7 on the keyboard, closes and reopens it (one window at a
// time), makes it overflow so that it reopens itself, and clicks the icon of an operation
// question, which starts the desktop opener named in StartApp.ini (a stub that records what it was
// asked to open) and shows the operation hint. Afterwards the files are read back from disk: the
// stub's record and note.qtx. Screenshots: build/screenshots/outside_*.
#include "base/durable_file.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"

#include "outside/support/outside_run.h"
#include "platform/storage/temp_files.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

class OutsideTools : public ::testing::TestWithParam<const char*> {};

TEST_P(OutsideTools, CalculatorAndOperationProgramThroughTheXServer) {
    if (const std::string missing = MissingTool({"Xvfb", "python3"}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxoutside");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    // The program folder as the launcher writes it, with the starter's settings and a stub opener.
    PracticeInstall install(dir);
    const std::string manager = GetParam();  // empty: none, a kiosk
    if (!manager.empty() && !OnPath(manager)) GTEST_SKIP() << manager << " is not installed";
    OutsideScreen screen;
    const std::string failed = screen.Start(dir, 1366, 768, manager, install.Env());
    ASSERT_EQ(failed, "");
    const auto env = screen.Env(install.Env());
    Child client;
    ASSERT_TRUE(client.Start(install.ClientArgv(), env, (dir / "client.log").string()));
    Child examinee;
    ASSERT_TRUE(examinee.Start(
        ExamineeArgv((fs::path(QX_SOURCE_DIR) / "tests/startup/examwin/outside/tools_examinee.py").string(),
                     {screen.Display(), ShotFolder().string()}),
        env, (dir / "examinee.log").string()));
    const int rc = examinee.Wait(kWalkLimit);
    const std::string walk = FileText(dir / "examinee.log");
    std::cout << walk;
    client.Stop();
    screen.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir / "client.log");
    EXPECT_THAT(walk, ::testing::HasSubstr("calculators open: 1"));
    EXPECT_THAT(walk, ::testing::HasSubstr("calculator reopened"));
    EXPECT_THAT(walk, ::testing::HasSubstr("operation hint shown"));

    // The icon started the desktop opener on the question's material folder.
    EXPECT_THAT(FileText(install.Started()), ::testing::HasSubstr("/5001/"));
    // The notepad is kept enciphered in the program's folder (no data folder in the practice).
    const fs::path note = install.Program() / "UpPath" / "73920485162738" / "note.qtx";
    ASSERT_TRUE(fs::exists(note));
    std::string raw;
    ASSERT_TRUE(qx::ReadFileBytes(note.string(), raw));
    EXPECT_EQ(raw.find("2 + 3 = 5"), std::string::npos) << "enciphered on disk";
    const fs::path copy = dir / "note.copy";
    fs::copy_file(note, copy);
    qx::TEncryptFactory enc;
    const qx::TStuRltFileVerifyExt checker(enc, qx::platform::TempFiles(), {});
    ASSERT_TRUE(checker.DecryQuestFile(copy.string()));
    std::string text;
    ASSERT_TRUE(qx::ReadFileBytes(copy.string(), text));
    EXPECT_THAT(text, ::testing::HasSubstr("2 + 3 = 5"));
    EXPECT_THAT(text, ::testing::HasSubstr("6 * 7 = 42")) << "typed on the keyboard";
}

std::string ManagerName(const ::testing::TestParamInfo<const char*>& p) {
    return std::string(*p.param ? p.param : "kiosk");
}

INSTANTIATE_TEST_SUITE_P(Screens, OutsideTools, ::testing::Values("", "openbox"), ManagerName);

}  // namespace
}  // namespace qxtest
