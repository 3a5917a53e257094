// The paper worker: results and errors through its future, the done flag also after an error,
// progress on the caller's thread in order, the caller's cancel reaching the work, a running
// worker ended by its owner, and a real rule-based draw of the sample bank on the worker.
#include "support/waitexam_fixture.h"

#include "model/exam/paper.h"
#include "model/exam/stu_paper.h"
#include "startup/waitexam/later_removal.h"
#include "startup/waitexam/paper_worker.h"
#include "startup/waitexam/wait_exam_ctrl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {

using qx::TPaperWorker;
using qx::TPaperWorkResult;

std::unique_ptr<qx::TPaper> paperWithId(const std::string& id) {
    auto p = std::make_unique<qx::TPaper>();
    p->PaperID = id;
    return p;
}

TEST(PaperWorker, TheResultOrTheErrorComesBackThroughTheFuture) {
    qxtest::waitExamApp();
    {
        TPaperWorker worker;
        ASSERT_TRUE(worker.Start([](const qx::TProgressFunc&) {
            TPaperWorkResult r;
            r.paper = paperWithId("P7");
            return r;
        }));
        EXPECT_FALSE(worker.Start([](const qx::TProgressFunc&) { return TPaperWorkResult{}; }));
        ASSERT_TRUE(worker.Wait(-1, qx::RealClock()));
        EXPECT_TRUE(worker.ThreadDone());
        EXPECT_TRUE(worker.WorkDone());
        EXPECT_EQ(worker.TakeResult().paper->PaperID, "P7");
    }
    {
        TPaperWorker worker;
        worker.Start(
            [](const qx::TProgressFunc&) -> TPaperWorkResult { throw std::runtime_error("bank closed"); });
        ASSERT_TRUE(worker.Wait(-1, qx::RealClock()));
        // The done flag is set on an error too, so the caller's wait ends.
        EXPECT_TRUE(worker.ThreadDone());
        EXPECT_THROW(worker.TakeResult(), std::runtime_error);
    }
}

TEST(PaperWorker, ProgressReachesTheCallerInOrderAndItsCancelReachesTheWork) {
    qxtest::waitExamApp();
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> seen;
    bool onCaller = true;
    TPaperWorker worker([&](const std::string&, int current, int, bool& cancel) {
        onCaller = onCaller && std::this_thread::get_id() == caller;
        seen.push_back(current);
        if (current == 3) cancel = true;
    });
    std::atomic<int> reports{0};
    worker.Start([&reports](const qx::TProgressFunc& progress) {
        // A builder that stops once it is told to.
        TPaperWorkResult r;
        for (int i = 1; i <= 100000; ++i) {
            bool cancel = false;
            progress("step", i, 100000, cancel);
            ++reports;
            if (cancel) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        r.paper = paperWithId("never cancelled");
        return r;
    });
    ASSERT_TRUE(worker.Wait(-1, qx::RealClock()));
    EXPECT_EQ(worker.TakeResult().paper, nullptr);
    EXPECT_TRUE(worker.CancelRequested());
    EXPECT_TRUE(onCaller);
    ASSERT_GE(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i) + 1);
    EXPECT_LT(reports.load(), 100000);
}

TEST(PaperWorker, TheOwnerEndsARunningWorker) {
    qxtest::waitExamApp();
    std::atomic<bool> stopped{false};
    {
        TPaperWorker worker([](const std::string&, int, int, bool&) {});
        worker.Start([&stopped](const qx::TProgressFunc& progress) {
            bool cancel = false;
            while (!cancel) {
                progress("busy", 1, 2, cancel);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            stopped = true;
            return TPaperWorkResult{};
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }  // the destructor cancels and joins
    EXPECT_TRUE(stopped);
}

TEST(PaperWorker, TheSampleBankIsDrawnByModuleOnTheWorker) {
    qxtest::TWaitExamWorld w;
    w.Resettle(qx::TRunWay::ExamRoom, false);
    w.env.prepareAnswerDisk = [] { return true; };
    w.session.g_LocalParam.StuPaperTactic().Tactic = 0;
    w.stu().ModuleID = "01";
    qx::TWaitExamCtrl ctrl(w.env);
    ASSERT_TRUE(ctrl.JudgeKsType()) << ctrl.m_errMessage;
    qx::TPaper* paper = w.session.g_LocalParam.StuPaper()->Paper();
    ASSERT_NE(paper, nullptr);
    EXPECT_GT(paper->QuestionList.size(), 0u);
    EXPECT_EQ(paper->ModuleID, "01");
}

// A folder or file removed later is gone from its place at once and from the trash folder once
// the removals are done; without a usable trash folder it is removed in place, as before.
TEST(LaterRemoval, ThePathGoesAtOnceAndItsMovedCopyInTheBackground) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("qxlater" + std::to_string(::getpid()));
    fs::remove_all(root);
    struct Case {
        const char* what;
        bool folder;
        bool trashExists;
    };
    const Case cases[] = {{"folder", true, true}, {"file", false, true}, {"no trash", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path place = root / "run" / "tk", trash = root / "trash";
        fs::create_directories(place);
        if (c.trashExists) fs::create_directories(trash);
        const fs::path victim = place / (c.folder ? "TkData01" : "TKData_EXP.PTQ");
        if (c.folder) {
            fs::create_directories(victim / "tkdata");
            std::ofstream(victim / "tkdata" / "TKData.db") << "db";
        } else {
            std::ofstream(victim) << "package";
        }
        qx::QX_RemoveLater(victim.string() + (c.folder ? "/" : ""), trash.string());
        EXPECT_FALSE(fs::exists(victim));
        qx::QX_WaitForRemovals();
        EXPECT_TRUE(!fs::exists(trash) || fs::is_empty(trash));
        EXPECT_TRUE(fs::exists(place));  // only the path named goes
        fs::remove_all(root);
    }
    qx::QX_RemoveLater((root / "missing").string(), root.string());  // nothing there: nothing done
    qx::QX_WaitForRemovals();
    EXPECT_FALSE(fs::exists(root));
}

}  // namespace
