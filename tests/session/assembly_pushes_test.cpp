// The invigilator's commands in the assembled session: what the commands ask of the session is
// answered by the session's own state (the save worker, the reply store, the lock screen, the
// pause), and the main window's messages reach the commands with the data module's push values.
#include "session/support/exam_session_fixture.h"

#include "appcore/wait_until.h"
#include "model/contracts/client_intf.h"
#include "session/commands/invigilator_commands.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qxtest {
namespace {

// A log whose lines from other threads wait at a gate: a save worker stays busy until opened.
class TGatedLog : public qx::test::TLockedLog {
public:
    explicit TGatedLog(std::thread::id main) : m_main(main) {}
    void Debug(const std::string& s, const std::string& d) override {
        if (std::this_thread::get_id() != m_main) {
            std::unique_lock<std::mutex> l(m_mutex);
            m_cv.wait(l, [this] { return m_open; });
        }
        qx::test::TLockedLog::Debug(s, d);
    }
    void Open() {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

private:
    std::thread::id m_main;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

class AssemblyPushes : public ExamSessionTest {
protected:
    void Arrange(qx::TExamSessionParts& parts) override {
        parts.dataModule = &dm;
        // Waits take real time as well, so the save worker's report reaches the main thread.
        parts.wait = [this](int ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            clock.Advance(static_cast<uint64_t>(ms));
            QApplication::processEvents();
        };
        parts.showLockScreen = [this](const std::string& hint) {
            calls.push_back("lock " + hint);
            // The invigilator lifts it while it shows (the window's nested loop runs the message).
            push.refreshType = 6;
            exam->FormModel().Message(qx::kRefreshMessage, 0, 0, &push);
        };
        parts.closeLockScreen = [this] {
            calls.push_back("unlock");
            return true;
        };
        parts.mainWindowVisible = [] { return true; };
    }
    bool Shown(const std::string& text) const {
        for (const auto& c : presenter.calls)
            if (c.text.find(text) != std::string::npos) return true;
        return false;
    }

    // Starts a save whose worker stays busy until the returned gate is opened.
    std::shared_ptr<TGatedLog> StartHeldSave(qx::TSaveOrHandPaper& worker) {
        auto gated = std::make_shared<TGatedLog>(std::this_thread::get_id());
        worker.Log = gated;
        worker.StartWork();
        return gated;
    }

    qx::TRecordingDataModule dm;
    qx::TInvigilatorPush push;
};

// A collection waits while a save runs and hands in once it has ended; it needs the 304 its
// message carries, whatever the reply store holds by then.
TEST_F(AssemblyPushes, ACollectionWaitsForTheRunningSave) {
    qx::TSaveOrHandPaper& worker = exam->SaveService().Worker();
    const auto gated = StartHeldSave(worker);
    ASSERT_TRUE(worker.IsBusy());
    EXPECT_FALSE(exam->CommandContext().SaveButtonEnabled()) << "a running save disables the save button";

    const int typeBefore = session.g_LocalParam.HandPaperType();
    dm.packs[304] = {{"posttype", "4"}, {"stuno", "S01"}};
    exam->FormModel().Message(qx::kCollectWB, 0, 0);
    EXPECT_EQ(session.g_LocalParam.HandPaperType(), typeBefore) << "no 304 pushed with it: nothing";

    // Another 304 since (for another examinee) left nothing in the store: the collection still runs.
    dm.packs.erase(304);
    qx::TInvigilatorPush collection;
    collection.frameCmd = 304;
    QTimer::singleShot(0, [&] { gated->Open(); });
    exam->FormModel().Message(qx::kCollectWB, 0, 0, &collection);
    EXPECT_FALSE(worker.IsBusy());
    EXPECT_TRUE(gated->Has("1-4步保存执行完成")) << "the save ran to its end";
    EXPECT_EQ(session.g_LocalParam.HandPaperType(), 4);
    EXPECT_FALSE(Shown("上次保存操作未完成"));
}

// A save that does not end holds the collection for the limit on the session's clock, then the
// examinee is told and nothing is handed in; the wait ends on that clock, not on a poll.
TEST_F(AssemblyPushes, ACollectionGivesUpOnASaveThatDoesNotEnd) {
    qx::TSaveOrHandPaper& worker = exam->SaveService().Worker();
    const auto gated = StartHeldSave(worker);
    ASSERT_TRUE(worker.IsBusy());
    const int typeBefore = session.g_LocalParam.HandPaperType();
    qx::TInvigilatorPush collection;
    collection.frameCmd = 304;
    QTimer::singleShot(0, [this] { clock.Advance(qx::TInvigilatorCommands::kSaveWaitMs); });
    exam->FormModel().Message(qx::kCollectTY, 0, 0, &collection);
    EXPECT_TRUE(worker.IsBusy());
    EXPECT_TRUE(Shown("上次保存操作未完成，无法执行统一收卷命令，请与监考老师联系！"));
    EXPECT_EQ(session.g_LocalParam.HandPaperType(), typeBefore);
    gated->Open();
    EXPECT_TRUE(
        qx::waitUntil([&worker] { return !worker.IsBusy(); }, worker.Ended(), 60000, qx::RealClock()));
}

// The refresh command works on the session: the lock screen shown and lifted, on-site scoring
// and the automatic exam switched on and off.
TEST_F(AssemblyPushes, RefreshTypesChangeTheSession) {
    push.refreshType = 5;
    push.hintMsg = "请停止作答";
    exam->FormModel().Message(qx::kRefreshMessage, 0, 0, &push);
    EXPECT_EQ(calls, (std::vector<std::string>{"lock 请停止作答", "unlock"}));

    push.refreshType = 7;
    exam->FormModel().Message(qx::kRefreshMessage, 0, 0, &push);
    EXPECT_EQ(session.G_iEPfType, 1);
    EXPECT_TRUE(Shown("现场评分"));
    push.refreshType = 3;
    push.hintMsg = "8";
    exam->FormModel().Message(qx::kRefreshMessage, 0, 0, &push);
    EXPECT_TRUE(exam->Ctrl().bAutoExam);
    EXPECT_EQ(exam->Commands().refresh.iAutoExamInterval, 8);
    push.refreshType = 4;
    exam->FormModel().Message(qx::kRefreshMessage, 0, 0, &push);
    EXPECT_FALSE(exam->Ctrl().bAutoExam);
    push.refreshType = 8;
    exam->FormModel().Message(qx::kRefreshMessage, 0, 0, &push);
    EXPECT_EQ(session.G_iEPfType, 0);
    for (const auto& c : presenter.calls) {
        if (c.kind == "ShowDelayMsg") {
            EXPECT_TRUE(c.wait) << "the commands' notices are modal: " << c.text;
        }
    }

    exam->FormModel().Message(4321, 0, 0);
    EXPECT_TRUE(log->Has("message 4321: unknown"));
    EXPECT_FALSE(log->Has("not wired"));
}

// A rollback by seconds goes through the question view with the exam paused, gives the time
// back (or restores it when the view refuses) and reports 521 with a new check code.
TEST_F(AssemblyPushes, ARollbackBySecondsPausesRollsTheViewBackAndReports) {
    Remake(qx::TRunWay::Practice, false);  // the invigilator's rollback, not the offline pack's dialog
    qx::TStuExamInfo& info = *session.g_StuExamInfo;
    info.SpecialtySubjectCode = "1";
    for (const bool viewRollsBack : {true, false}) {
        SCOPED_TRACE(viewRollsBack ? "the view rolls back" : "the view refuses");
        info.Set_LeftTime0(5000);
        show->calls.clear();
        show->rollbackResult = viewRollsBack;
        session.sQX_VerifyCode1.clear();
        push.refreshType = 11;
        push.hintMsg = "2026010001,all,1,RB1,120";
        exam->FormModel().Message(qx::kRefreshMessage, 0, 0, &push);
        const std::vector<std::string> viewCalls = {"SetExamPause(1)", "ExamRollback(all,1,120,0)",
                                                    "SetExamPause(0)"};
        EXPECT_EQ(show->calls, viewCalls);
        EXPECT_FALSE(exam->ExamClock().paused);
        EXPECT_EQ(session.sQX_VerifyCode1.size(), 6u) << "a 521 whose code the acknowledgement must echo";
        EXPECT_EQ(session.sQX_VerifyCode1, exam->AddTime().state.sQX_VerifyCode);
        EXPECT_EQ(exam->AddTime().state.sQX_AddTimeCode, "RB1");
        if (viewRollsBack) {
            EXPECT_EQ(info.LeftTime(), 5120);
            EXPECT_TRUE(Shown("回滚成功：回滚补时120秒，回滚实际补时120秒。"));
        } else {
            EXPECT_EQ(info.LeftTime(), 5000);
            EXPECT_TRUE(Shown("在线回滚失败：执行回滚失败"));
        }
        EXPECT_FALSE(exam->Commands().refresh.qx_bOnlineReset) << "the next rollback may come";
    }
}

}  // namespace
}  // namespace qxtest
