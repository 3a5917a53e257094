/*
 * Gives a start-up test a folder, session, clock and message presenter of its own and takes them
 * away afterwards. SetUp makes the folder before it settles the session, whose temp folder lies
 * inside it, and then installs the globals that TearDown clears. The data module is made on the
 * first call of dm().
 */
#include "startup/support/startup_fixture.h"

#include "common/process_session.h"
#include "link/datamodule/support/dm_required_parts.h"
#include "model/exam/stu_exam_info.h"

#include <unistd.h>

namespace qx::test {

QApplication& App() {
    // QApplication keeps a reference to argc and uses argv later on, so both must live as long as
    // the application object.
    static int argc = 1;
    static char name[] = "startup_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // kept: Qt's caches outlive main
    return *a;
}

void StartupTest::SetUp() {
    App();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id, suite and test name keep parallel runs out of each other's folders.
    dir = std::filesystem::temp_directory_path() /
          ("qx_startup_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ResettleSession(TRunWay::Practice, true);
    SetSession(&session);
    SetClock(&clock);
    SetMessagePresenter(&presenter);
}

void StartupTest::ResettleSession(TRunWay way, bool byLauncher) {
    // Taken out before the session is overwritten, or the examinee record would be lost.
    auto stu = session.g_StuExamInfo ? session.g_StuExamInfo : std::make_shared<TStuExamInfo>();
    session = TSessionState{};
    session.SettleRun(way, byLauncher);
    session.g_StuExamInfo = std::move(stu);
    session.G_TkTmpDir = (dir / "tmp").string();
    std::filesystem::create_directories(session.G_TkTmpDir);
}

void StartupTest::TearDown() {
    // The data module goes first, while the session and clock it was given are still installed.
    m_dm.reset();
    SetMessagePresenter(nullptr);
    SetClock(nullptr);
    SetSession(nullptr);
    std::filesystem::remove_all(dir);
}

TdmMain* StartupTest::dm() {
    if (!m_dm) {
        TdmMainDeps d = qxtest::RequiredDmDeps({appPath(), session, clock, hotKeys, lockDown, processes,
                                                answerLog, presenter, config, dmCipher});
        // Waiting, quitting and message boxes are cut short, so a test neither blocks nor ends the
        // process; a box is answered with 1.
        d.sleep = [](int) {};
        d.quit = [] {};
        d.showBox = [](const TMsgBoxRequest&) { return 1; };
        d.listenForCommands = false;
        m_dm = std::make_unique<TdmMain>(std::move(d));
    }
    return m_dm.get();
}

std::string StartupTest::SamplePaper() { return std::string(QX_BINARY_DIR) + "/share/sample/practice.zip"; }

}  // namespace qx::test
