// The ordered writer: writes run one at a time in queue order off the owner's thread, their
// completions come back through the owner's poster in the same order, a flush waits for every
// write and reports failures; and the saver's writes split into a job decided first and written
// later, a remark of a record that failed to be written coming back to the view.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "files/answers/answer_result.h"
#include "records/answer_write_queue.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The owner thread's queue as the test runs it: posted calls wait until the test runs them.
class OwnerQueue {
public:
    bool post(std::function<void()> fn) {
        std::lock_guard<std::mutex> g(m_mutex);
        if (refuse) return false;
        m_calls.push_back(std::move(fn));
        m_posted.notify_all();
        return true;
    }
    bool waitForCall(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_posted.wait_for(g, limit, [&] { return !m_calls.empty(); });
    }
    void runAll() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                if (m_calls.empty()) return;
                fn = std::move(m_calls.front());
                m_calls.pop_front();
            }
            fn();
        }
    }
    TAnswerWriteQueue::TPost poster() {
        return [this](std::function<void()> fn) { return post(std::move(fn)); };
    }
    bool refuse = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_calls;
};

TAnswerWriteOutcome Outcome(TRecordStatus status, std::vector<std::string> failedCopies = {}) {
    TAnswerWriteOutcome o;
    TRecordResult r;
    r.status = status;
    r.failedCopies = std::move(failedCopies);
    o.results.push_back(r);
    return o;
}

TEST(AnswerWriteQueue, WritesAndCompletionsKeepTheirOrderAndCompletionsRunOnTheOwner) {
    OwnerQueue owner;
    TAnswerWriteQueue queue(owner.poster());
    const auto ownerThread = std::this_thread::get_id();
    std::vector<int> written, completed;  // written: writer thread only, until the flush
    std::vector<std::thread::id> writerThreads;
    bool completionsOnOwner = true;
    for (int i = 0; i < 20; ++i)
        queue.Enqueue(
            [&, i] {
                if (i == 0) std::this_thread::sleep_for(20ms);  // later jobs pile up behind it
                written.push_back(i);
                writerThreads.push_back(std::this_thread::get_id());
                return Outcome(TRecordStatus::Written);
            },
            [&, i](TAnswerWriteOutcome) {
                completed.push_back(i);
                completionsOnOwner = completionsOnOwner && std::this_thread::get_id() == ownerThread;
            });
    // Completions wait for the owner: none has run before it runs what was posted.
    ASSERT_TRUE(owner.waitForCall(5s));
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(queue.Flush());
    std::vector<int> order(20);
    for (int i = 0; i < 20; ++i) order[i] = i;
    EXPECT_EQ(written, order);
    EXPECT_EQ(completed, order);
    EXPECT_TRUE(completionsOnOwner);
    for (const auto& id : writerThreads) EXPECT_NE(id, ownerThread);
    // The posted calls find nothing left to deliver.
    owner.runAll();
    EXPECT_EQ(completed.size(), 20u);
}

TEST(AnswerWriteQueue, PostedCallDeliversWithoutAFlush) {
    OwnerQueue owner;
    TAnswerWriteQueue queue(owner.poster());
    int done = 0;
    queue.Enqueue([] { return Outcome(TRecordStatus::Written); }, [&](TAnswerWriteOutcome) { ++done; });
    ASSERT_TRUE(owner.waitForCall(5s));
    owner.runAll();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(queue.Pending(), 0u);
}

// A flush waits for a slow write, runs its completion and says it failed; failures are never
// dropped, also when the owner's queue refuses the hand-over, or the write throws.
TEST(AnswerWriteQueue, FlushWaitsForEveryWriteAndReportsFailures) {
    struct Case {
        const char* name;
        std::function<TAnswerWriteOutcome()> write;
        bool ok;
        bool refuse;
    };
    const Case cases[] = {
        {"written", [] { return Outcome(TRecordStatus::Written); }, true, false},
        {"record failed", [] { return Outcome(TRecordStatus::WriteFailed); }, false, false},
        {"copy failed", [] { return Outcome(TRecordStatus::Written, {"/x/copy"}); }, false, false},
        {"folder missing", [] { return Outcome(TRecordStatus::AnswerFolderMissing); }, false, false},
        {"snapshot without paper", [] { return Outcome(TRecordStatus::NoPaper); }, true, false},
        {"write throws", []() -> TAnswerWriteOutcome { throw std::runtime_error("disk gone"); }, false,
         false},
        {"owner refuses, failed", [] { return Outcome(TRecordStatus::WriteFailed); }, false, true},
    };
    for (const Case& c : cases) {
        OwnerQueue owner;
        owner.refuse = c.refuse;
        TAnswerWriteQueue queue(owner.poster());
        std::vector<TRecordResult> seen;
        std::atomic<bool> slowDone{false};
        queue.Enqueue(
            [&] {
                std::this_thread::sleep_for(30ms);
                slowDone = true;
                return c.write();
            },
            [&](TAnswerWriteOutcome o) { seen = o.results; });
        EXPECT_EQ(queue.Flush(), c.ok) << c.name;
        EXPECT_TRUE(slowDone) << c.name;
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(RecordWriteFailed(seen[0]), !c.ok) << c.name;
        if (std::string(c.name) == "write throws") {
            EXPECT_EQ(seen[0].error, "disk gone");
        }
        // A failure is told once; the next flush starts clean.
        EXPECT_TRUE(queue.Flush()) << c.name;
    }
}

// A writer of the same folders drains the queue before writing: the queued write has ended and
// its completion run, while its failure is kept for the flush of the hand-in or the quit.
TEST(AnswerWriteQueue, DrainingLeavesAFailureToTheNextFlush) {
    OwnerQueue owner;
    TAnswerWriteQueue queue(owner.poster());
    int done = 0;
    queue.Enqueue(
        [] {
            std::this_thread::sleep_for(30ms);
            return Outcome(TRecordStatus::WriteFailed);
        },
        [&](TAnswerWriteOutcome) { ++done; });
    queue.Drain();
    EXPECT_EQ(queue.Pending(), 0u);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(queue.Flush());
    EXPECT_TRUE(queue.Flush());
}

TEST(AnswerWriteQueue, DestroyingTheQueueFinishesQueuedWritesAndRunsTheirCompletions) {
    OwnerQueue owner;
    std::atomic<int> written{0};
    int completed = 0;
    {
        TAnswerWriteQueue queue(owner.poster());
        for (int i = 0; i < 5; ++i)
            queue.Enqueue(
                [&] {
                    std::this_thread::sleep_for(5ms);
                    ++written;
                    return Outcome(TRecordStatus::Written);
                },
                [&](TAnswerWriteOutcome) { ++completed; });
    }
    EXPECT_EQ(written, 5);
    EXPECT_EQ(completed, 5);
    owner.runAll();  // the posted calls outlive the queue harmlessly
    EXPECT_EQ(completed, 5);
}

// The saver decides on the calling thread and leaves the files to the job.
class AnswerWriteJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        root =
            fs::path(::testing::TempDir()) /
            ("qx_writejob_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "ans");
        fs::create_directories(root / "bak");
        TRecordSession s;
        s.clientDataPath = (root / "data").string();
        s.admissionNumber = "A123";
        s.sessionId = "12";
        s.answerFolder = (root / "ans").string();
        s.backupFolder = (root / "bak").string();
        s.answerLog = &answerLog;
        TRecordCopyIo io = DefaultRecordCopyIo();
        io.pause = [](int) {};
        writer = std::make_unique<TAnswerRecordWriter>(s, io);
        TSaverHooks hooks;
        hooks.groupState = [] { return TRecordGroupState{}; };
        hooks.fetchEventLog = [] { return std::string(); };
        hooks.now = [this] { return clock += 1.0 / 86400; };
        saver = std::make_unique<TAnswerSaver>(*writer, hooks);
    }
    void TearDown() override {
        TAnswerResult::SetSaveIo({});
        fs::remove_all(root);
    }
    TSaveRequest Choice(const std::string& qid, const std::string& value) {
        TSaveRequest r;
        r.questionId = qid;
        r.value = value;
        r.optionOrders = "ABCD";
        return r;
    }
    size_t Files(const fs::path& dir) const {
        size_t n = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) ++n;
        return n;
    }

    fs::path root;
    TAnswerLogState answerLog;  // the run's
    std::unique_ptr<TAnswerRecordWriter> writer;
    std::unique_ptr<TAnswerSaver> saver;
    TDateTime clock = EncodeDateTime(2026, 12, 14, 9, 0, 0);
    std::string stored;
};

TEST_F(AnswerWriteJobTest, PlanDecidesAndWritesNothingTheJobWritesInOrder) {
    saver->answerLog = "A=090000";
    TAnswerWriteJob first = saver->Plan(Choice("Q1", "A"), {}, stored);
    TAnswerWriteJob second = saver->Plan(Choice("Q2", "B"), {}, stored);
    ASSERT_EQ(first.steps.size(), 1u);
    ASSERT_EQ(second.steps.size(), 1u);
    EXPECT_EQ(saver->answerLog, "");  // taken by the first record when it was decided
    EXPECT_EQ(saver->dicAns["Q1"], "A");
    EXPECT_TRUE(saver->Plan(Choice("Q1", "A"), {}, stored).empty());  // unchanged: nothing to write
    EXPECT_EQ(Files(root), 0u);

    const TAnswerWriteOutcome a = RunAnswerWrites(*writer, first);
    const TAnswerWriteOutcome b = RunAnswerWrites(*writer, second);
    ASSERT_TRUE(a.results.at(0).ok()) << a.results[0].error;
    ASSERT_TRUE(b.results.at(0).ok()) << b.results[0].error;
    TAnswerResult rec1, rec2;
    ASSERT_TRUE(rec1.LoadFromFile(a.results[0].recordFile));
    ASSERT_TRUE(rec2.LoadFromFile(b.results[0].recordFile));
    EXPECT_EQ(rec1.FRemark, "A=090000");
    EXPECT_EQ(rec2.FRemark, "");
    // The running index was given when each was decided.
    EXPECT_LT(a.results[0].recordFile.substr(a.results[0].recordFile.rfind('/') + 1, 5),
              b.results[0].recordFile.substr(b.results[0].recordFile.rfind('/') + 1, 5));
    const fs::path latest = root / "data" / "UpPath" / "A123" / "Quest.qtx";
    TAnswerResult back;
    ASSERT_TRUE(back.LoadFromFile(latest.string()));
    EXPECT_EQ(back.FCurQuestionId, "Q2");
}

TEST_F(AnswerWriteJobTest, RecordThatCannotBeWrittenIsReportedAndItsRemarkComesBack) {
    TAnswerSaveIo failing;
    failing.write = [](const std::string&, std::string_view, std::string* error) {
        if (error) *error = "disk full";
        return false;
    };
    failing.pause = [](int) {};
    TAnswerResult::SetSaveIo(failing);
    saver->answerLog = "A=090000";
    const std::vector<TRecordResult> r = saver->Save(Choice("Q1", "A"), {}, stored);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, TRecordStatus::WriteFailed);
    EXPECT_NE(r[0].error.find("disk full"), std::string::npos) << r[0].error;
    EXPECT_TRUE(RecordWriteFailed(r[0]));
    // The answer log goes back, before what was logged since.
    EXPECT_EQ(saver->answerLog, "A=090000");
    EXPECT_EQ(MergeUnwrittenRemark("A=090000", "B=090005"), "A=090000;B=090005");
    EXPECT_FALSE(fs::exists(root / "data" / "UpPath" / "A123" / "Quest.qtx"));
}

TEST_F(AnswerWriteJobTest, AnswerTextFollowsItsRecordOnlyWhenTheRecordWasWritten) {
    TSaveRequest req;
    req.questionId = "Q9";
    req.kind = 9;
    req.flowId = 4;
    saver->currentQuesType = 9;
    saver->currentQuesId = 4;
    saver->currentAns = "enc";
    TAnswerWriteJob job = saver->Plan(req, {}, stored);
    ASSERT_EQ(job.steps.size(), 2u);
    EXPECT_TRUE(job.steps[1].text);
    TAnswerSaveIo failing;
    failing.write = [](const std::string&, std::string_view, std::string*) { return false; };
    failing.pause = [](int) {};
    job.steps[0].record.file.io = failing;
    const TAnswerWriteOutcome o = RunAnswerWrites(*writer, job);
    ASSERT_EQ(o.results.size(), 1u);
    EXPECT_EQ(o.results[0].status, TRecordStatus::WriteFailed);
    EXPECT_FALSE(fs::exists(root / "data" / "UpPath" / "A123" / "Q9" / "Q9.qtxd"));
}

}  // namespace
}  // namespace qx
