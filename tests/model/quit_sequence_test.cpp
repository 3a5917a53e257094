// The quit sequence: its order as the lock-down and process fakes see it, the orderly exit, the
// guard program's start, and which temporary folders it may delete.
#include "model/locator/quit_sequence.h"
#include "model/services/answer_flush.h"

#include "common/process_services.h"
#include "model/helpers/process_helpers.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"

#include "model/locator_test_support.h"
#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qx {
namespace {

namespace fs = std::filesystem;

// Notes what the lock-down had seen, and whether the recordings were still held, when the guard
// program was started and when a child was ended.
class OrderedProcesses : public platform::FakeProcesses {
public:
    std::optional<int> Start(const std::vector<std::string>& argv, const std::string& workDir,
                             std::string* error) override {
        lockAtStart = lock->calls;
        streamsAtStart = session->qx_lstKYMS.size();
        return FakeProcesses::Start(argv, workDir, error);
    }
    bool Terminate(int pid) override {
        streamsAtTerminate = session->qx_lstKYMS.size();
        return FakeProcesses::Terminate(pid);
    }
    platform::FakeLockDown* lock = nullptr;
    TSessionState* session = nullptr;
    std::vector<std::string> lockAtStart;
    size_t streamsAtStart = 0, streamsAtTerminate = 99;
};

class QuitTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(d / "app");
        fs::create_directories(d / "tmp");
        procs.currentExePath = d / "app/QVTMPractice";
        procs.lock = &lock;
        procs.session = &session;
        procs.processes = {
            {100, 1, "QVTMPractice", "QVTMPractice"},
            {200, 100, "office", "office"},            // our child: ended
            {201, 100, "Quendra", "Quendra"},          // excluded child: kept
            {300, 1, "QVTMPractice", "QVTMPractice"},  // another client of ours: not ours to end
        };
        platform::SetProcesses(&procs);
        test::SetSession(&session);
        SetMessagePresenter(&presenter);
        SetChildProcessExclusions({"Torvell.exe", "Quendra.exe"});
        qx::test::ResetProcessServices();
        qx::test::ProcessServices().InstallFactories(
            [this](TQXServiceFactories& f) { f.LogService = [this](const std::string&) { return log; }; });
        qx::test::ProcessServices().GetLogService();
        SetQuitExitHook([this](int code) {
            exits.push_back(code);
            lockAtExit = lock.calls;
            procsAtExit = procs.calls;
        });
        session.qx_app_handle = 77;
        session.qx_lstKYMS = {std::make_shared<std::string>("pcm1"), std::make_shared<std::string>("pcm2")};
    }
    void TearDown() override {
        SetQuitExitHook(nullptr);
        qx::test::ResetProcessServices();
        SetChildProcessExclusions({});
        SetMessagePresenter(nullptr);
        test::SetSession(nullptr);
        platform::SetProcesses(nullptr);
    }

    // The lock-down and temporary files are not installed process-wide: the sequence must use these.
    TQuitParts parts() {
        return {&session, d / "app/", &procs, &temps, &lock, &platform::FileSystem(), session.Run(), {}};
    }

    test::ScratchDir d;
    OrderedProcesses procs;
    platform::FakeLockDown lock;
    platform::FakeTempFiles temps{d / "tmp/"};
    TSessionState session;
    TRecordingMessagePresenter presenter;
    std::shared_ptr<test::TRecLog> log = std::make_shared<test::TRecLog>();
    std::vector<int> exits;
    std::vector<std::string> lockAtExit, procsAtExit;
};

TEST_F(QuitTest, StepsInOrderThenAnOrderlyExit) {
    fs::create_directories(d / "tmp/qxtk1/tk");
    session.G_TkTmpDir = d / "tmp/qxtk1/";
    QX_DoQuitStuExam(parts());

    const std::vector<std::string> desktop = {"EnableStartButton(true)", "ShowTaskBar(true)",
                                              "SuspendLogon(false)", "SuspendLogon(false)",
                                              "SuspendLogon(false)"};
    EXPECT_EQ(procs.lockAtStart, desktop);    // the desktop is given back before the guard starts
    EXPECT_EQ(procs.streamsAtStart, 2u);      // recordings are freed after the guard starts
    EXPECT_EQ(procs.streamsAtTerminate, 0u);  // and before the children are ended

    std::vector<std::string> wantLock = desktop;
    for (const char* c : {"StopUsbLock", "SetIpLock(false,)", "ConfinePointer(none)", "HideDrives(false,C)"})
        wantLock.push_back(c);
    EXPECT_EQ(lockAtExit, wantLock);
    EXPECT_EQ(procsAtExit, (std::vector<std::string>{"Start(" + d / "app/Torvell" + " 77|" + d / "app/" + ")",
                                                     "Detach(5000)", "Terminate(200)"}));
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(session.qx_lstKYMS.empty());
    EXPECT_FALSE(test::exists(d / "tmp/qxtk1"));  // our private question-bank folder
    EXPECT_TRUE(log->Has("Debug|QX_Set_CtrlAltDel|解禁CTRL+ALT+DEL OK"));
    EXPECT_TRUE(log->Has("Debug|启动考生端守护进程 QXDEBUG: |out"));
}

TEST_F(QuitTest, GuardProgramStartedOnlyWhenMissing) {
    procs.processes.push_back({400, 1, "torvell", "torvell"});
    EXPECT_TRUE(QX_Start_Torvell(d / "app/", session.qx_app_handle, procs));
    EXPECT_TRUE(procs.calls.empty());

    procs.processes.pop_back();
    procs.startFails = true;
    EXPECT_FALSE(QX_Start_Torvell(d / "app/", session.qx_app_handle, procs));
    EXPECT_TRUE(log->Has("Debug|启动考生端守护进程出错 QXDEBUG: |start refused"));

    // A guard that cannot be started does not stop the quit sequence.
    QX_DoQuitStuExam(parts());
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(QuitTest, CtrlAltDelIsLiftedThreeTimesAndTheFailureLogged) {
    lock.result = platform::LockResult::Failed;
    lock.lastError = 2;
    EXPECT_FALSE(QX_Set_CtrlAltDel(lock, false));
    EXPECT_EQ(lock.calls, std::vector<std::string>(3, "SuspendLogon(false)"));
    EXPECT_TRUE(log->Has("Debug|QX_Set_CtrlAltDel|解禁CTRL+ALT+DEL FAIL 2"));

    lock.calls.clear();
    EXPECT_FALSE(QX_Set_CtrlAltDel(lock, true));
    EXPECT_EQ(lock.calls, std::vector<std::string>{"SuspendLogon(true)"});
    EXPECT_TRUE(log->Has("Debug|QX_Set_CtrlAltDel|禁用CTRL+ALT+DEL FAIL"));
    lock.result = platform::LockResult::Ok;
    EXPECT_TRUE(QX_Set_CtrlAltDel(lock, true));
}

TEST_F(QuitTest, ExamPackFolderIsDeletedOnlyInsideOurTemporaryFolder) {
    fs::create_directories(d / "outside/pack");
    fs::create_directories(d / "tmp/inner");
    fs::create_symlink(d / "outside/pack", d / "tmp/link");
    struct Case {
        const char* label;
        bool mode3;
        std::string dir;      // FSysTempPath2
        std::string watched;  // what must go or stay
        bool deleted;
    } cases[] = {
        {"pack in our temporary folder", true, d / "tmp/pack", d / "tmp/pack", true},
        {"not the offline pack mode", false, d / "tmp/pack", d / "tmp/pack", false},
        {"three characters", true, "/a/", d / "tmp/pack", false},
        {"outside", true, d / "outside/pack", d / "outside/pack/f", false},
        {"climbing out", true, d / "tmp/inner/../../outside/pack", d / "outside/pack/f", false},
        {"a link leading out", true, d / "tmp/link", d / "outside/pack/f", false},
        {"the temporary folder itself", true, d / "tmp", d / "tmp/pack", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::create_directories(d / "tmp/pack/sub");
        fs::create_directories(d / "outside/pack");
        std::ofstream(d / "outside/pack/f") << "x";
        session = TSessionState{};  // each case settles its own way
        session.SettleRun(c.mode3 ? TRunWay::OfflinePack : TRunWay::ExamRoom, false);
        session.FSysTempPath2 = c.dir;
        exits.clear();
        QX_DoQuitStuExam(parts());
        EXPECT_EQ(exits.size(), 1u);
        EXPECT_EQ(test::exists(c.watched), !c.deleted);
    }
}

// The answer writes still queued are waited for first, while the exam-pack folder and the desktop
// are still there, then the audio streams are closed; a failed flush is logged and the quit goes on.
TEST_F(QuitTest, QueuedAnswerWritesAreWaitedForBeforeAnythingIsTornDown) {
    for (bool flushOk : {true, false}) {
        SCOPED_TRACE(flushOk ? "flushed" : "a write failed");
        fs::create_directories(d / "tmp/pack/sub");
        session.SettleRun(qx::TRunWay::OfflinePack, true);
        session.FSysTempPath2 = d / "tmp/pack";
        size_t lockCallsAtFlush = 99;
        bool packThereAtFlush = false;
        lock.calls.clear();
        exits.clear();
        // The audio streams are closed after the flush, before the desktop is given back.
        std::vector<std::string> order;
        TQuitParts p = parts();
        p.closeAudio = [&] { order.push_back("audio closed at " + std::to_string(lock.calls.size())); };
        SetAnswerFlushHook([&] {
            order.push_back("flushed");
            lockCallsAtFlush = lock.calls.size();
            packThereAtFlush = test::exists(d / "tmp/pack");
            return flushOk;
        });
        QX_DoQuitStuExam(p);
        SetAnswerFlushHook(nullptr);
        EXPECT_EQ(order, (std::vector<std::string>{"flushed", "audio closed at 0"}));
        EXPECT_EQ(lockCallsAtFlush, 0u);
        EXPECT_TRUE(packThereAtFlush);
        EXPECT_EQ(exits, std::vector<int>{0});
        EXPECT_EQ(log->Has("Error|QX_DoQuitStuExam|答案保存失败（退出前写入未全部完成）"), !flushOk);
    }
}

// Each required part is refused by its name before anything is torn down.
TEST_F(QuitTest, AMissingPartIsRefusedByNameBeforeAnyStep) {
    const struct {
        const char* name;
        void (*unset)(TQuitParts&);
    } cases[] = {
        {"session state", [](TQuitParts& p) { p.session = nullptr; }},
        {"processes", [](TQuitParts& p) { p.processes = nullptr; }},
        {"temporary files", [](TQuitParts& p) { p.tempFiles = nullptr; }},
        {"lock-down", [](TQuitParts& p) { p.lockDown = nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQuitParts p = parts();
        c.unset(p);
        try {
            QX_DoQuitStuExam(p);
            ADD_FAILURE() << "accepted";
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
        EXPECT_TRUE(lock.calls.empty());
        EXPECT_TRUE(exits.empty());
    }
}

}  // namespace
}  // namespace qx
