/*
 * Runs the state reporter against a recording context, a fake clock, fake processes and a scratch
 * folder. A test sets the context's fields, calls the reporter, and reads the outcome from files,
 * log lines, sent reports and counters. The data folder gets the current state file with its
 * backups, the program folder the copies queued for upload. A report over the link takes two
 * steps: SendState sends it, and PollReply later finds the 111 reply that the test has put into
 * the data module, or notices that the time limit has passed. Time moves when a test advances the
 * clock or the reporter calls Wait.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/clock.h"
#include "files/answers/answer_result.h"
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"
#include "platform/process/processes.h"
#include "platform/storage/temp_files.h"
#include "session/state/state_reporter.h"

using namespace qx;
namespace fs = std::filesystem;

namespace {

// The reporter's whole surroundings: plain fields are the answers it gets, and the lists and
// counters keep what it did. The clock pointer must be set before the reporter calls Wait.
struct ReporterCtx : IStateContext {
    FakeClock* clock = nullptr;
    TStuExamInfo info;
    TRecordingDataModule dm;
    std::string program, data, chc = "7";
    bool epaper = false, epaper3 = false, multi = true, interp = false;
    // canAuto 3 lets the paper be handed in automatically; the interpretation test uses 1 for a
    // replay that is still running.
    int interval = 0, handResult = 0, canAuto = 3, handPapers = 0;
    bool doing = false, startHand = false, pause = false;
    std::string logName, lastQ;
    TAnswerLogState answerLog;  // the run's
    std::vector<std::string> logs, sent, msgs;
    std::vector<int> conn;
    // -1 means that the button was never touched, which neither false (0) nor true (1) can be
    // mistaken for.
    int quits = 0, saveEnabled = -1, handEnabled = -1;
    // Runs inside Wait before the clock moves, so a test can change files in the middle of a
    // waiting loop.
    std::function<void()> onWait;
    int sendResult = 0;
    std::vector<std::string> posted;

    void Log(TLogType, const std::string& t) override { logs.push_back(t); }
    TRunRules rules;
    const TRunRules& Rules() override {
        // Built anew at each call, so a test may change epaper or epaper3 between two calls.
        // epaper3 wins when both are set. The result lives in a member because a reference to it
        // is returned.
        rules = TRunRules();
        rules.Settle(epaper3  ? TRunWay::OfflinePack
                     : epaper ? TRunWay::Practice
                              : TRunWay::ExamRoom,
                     epaper3);
        return rules;
    }
    bool MultiModuleExamMode() override { return multi; }
    int StatusIntervalMs() override { return interval; }
    TStuExamInfo& Info() override { return info; }
    TGroupSnapshot GroupSnapshot() override {
        TGroupSnapshot g;
        g.gid = "1#2";
        g.GLeftTime = "100#200";
        g.GLock = "0#1";
        // Answers are joined by '#': "A##B#" splits into A, empty, B, empty, which is two of four
        // answered and gives a progress of 50.
        g.AllAnswer = "A##B#";
        g.AMarkStr = "0#0#1#0";
        g.CurGrpId = "1";
        g.LocalIp = "10.0.0.9";
        return g;
    }
    // The tests open written records with TAnswerResult("F"), so the two values have to stay the
    // same.
    std::string IntegrityFactor() override { return "F"; }
    TAnswerLogState& AnswerLog() override { return answerLog; }
    std::string StateFileExt() override { return ".qtx"; }
    std::string AnswerFileExt() override { return ".qtx"; }
    void DoSaveAns() override {}
    bool ServiceSave(int& errorCode) override {
        errorCode = 0;
        return true;
    }
    bool HasClientTest() override { return false; }
    std::string AppHandle() override { return "0"; }
    std::string ProgramFolder() override { return program; }
    std::string ClientDataPath() override { return data; }
    std::string SvrCHCID() override { return chc; }
    std::string AnswerLogFileName() override { return logName; }
    void SetAnswerLogFileName(const std::string& n) override { logName = n; }
    std::string LastQueId() override { return lastQ; }
    int HandPaperResult() override { return handResult; }
    bool DoingHandPaper() override { return doing; }
    bool StartHandPaper() override { return startHand; }
    bool ExamPause() override { return pause; }
    void HandPaper() override { ++handPapers; }
    bool InterpretationPaper() override { return interp; }
    int CanAutoHandPaper() override { return canAuto; }
    void ChangeConnState(int s) override { conn.push_back(s); }
    void EnableSaveButton(bool b) override { saveEnabled = b; }
    void EnableHandPaperButton(bool b) override { handEnabled = b; }
    // Keeps student, state, time left, progress and log file as one string, for example
    // "S01|3|1200|0|Q1\f.qtx"; the two unnamed arguments are dropped. A sendResult of 1 plays a
    // failed send.
    int Send511(const std::string& stu, const std::string&, int state, int left, int progress, int,
                const std::string& lf) override {
        sent.push_back(stu + "|" + std::to_string(state) + "|" + std::to_string(left) + "|" +
                       std::to_string(progress) + "|" + lf);
        return sendResult;
    }
    IDataModule& DataModule() override { return dm; }
    void Wait(int ms) override {
        if (onWait) onWait();
        // Even a wait of 0 moves the clock by 1 ms, so a loop that waits for a time limit comes to
        // an end.
        clock->Advance(static_cast<uint64_t>(ms < 1 ? 1 : ms));
    }
    void ShowEndingMsg(const std::string& t, int s) override { msgs.push_back(t + "|" + std::to_string(s)); }
    void Quit() override { ++quits; }
    void PostRefresh(int type, const std::string& hint) override {
        posted.push_back(std::to_string(type) + ":" + hint);
    }
    bool watching = false;
    // True while the reporter has a report out and needs PollReply to be called, false once
    // nothing is pending.
    void WatchReplies(bool on) override { watching = on; }
    // Looks for a part of a line in everything logged since the test began, so a line from an
    // earlier step matches too.
    bool Logged(const std::string& part) const {
        for (const auto& l : logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// The reporter is built on the clock, context, processes and temporary files of the fixture, so it
// is declared after them and destroyed first.
struct StateFixture : ::testing::Test {
    fs::path root;
    FakeClock clock;
    ReporterCtx ctx;
    platform::FakeProcesses processes;
    std::unique_ptr<platform::FakeTempFiles> temps;
    std::unique_ptr<TStateReporter> rep;

    void SetUp() override {
        // Process id and test name keep parallel runs apart; a folder left behind under the same
        // name is removed before use.
        root = fs::temp_directory_path() / ("qx_state_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "prog");
        fs::create_directories(root / "data");
        fs::create_directories(root / "tmp");
        temps = std::make_unique<platform::FakeTempFiles>((root / "tmp").string() + "/");
        ctx.clock = &clock;
        // The program folder ends with a slash and the data folder does not; the paths below fit
        // the reporter's only with this form.
        ctx.program = (root / "prog").string() + "/";
        ctx.data = (root / "data").string();
        ctx.info.PermitCardID = "2601";
        ctx.info.StundentNo = "S01";
        ctx.info.ExamLength = 60;
        ctx.info.ExamLength2 = 60;
        ctx.info.Set_LeftTime(1200);
        rep = std::make_unique<TStateReporter>(clock, ctx, processes, *temps);
    }
    void TearDown() override { fs::remove_all(root); }
    // Both folders are spelled out for card 2601 and SvrCHCID 7. A test that changes those ids
    // must build its own paths.
    fs::path PaperDir() const { return root / "data" / "UpPath" / "2601"; }
    fs::path UploadDir() const { return root / "prog" / "UpPath" / "7" / "2601"; }
    int LeftOf(const fs::path& file) {
        TAnswerResult r("F");
        // EXPECT, because a fatal gtest assertion can only stand in a function returning void.
        EXPECT_TRUE(r.LoadFromFile(file.string())) << file << " " << r.QX_LastErrMsg;
        return r.FWholeTimeLeft;
    }
    // A file that cannot be opened reads as an empty string.
    static std::string Bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Counts the files directly in the folder, without going into subfolders; a missing folder
    // counts as 0.
    size_t Count(const fs::path& dir) {
        size_t n = 0;
        if (fs::exists(dir))
            for (auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }
};

}  // namespace

TEST_F(StateFixture, RotationLeavesStatusAndTwoBackupsOfThePreviousState) {
    ctx.epaper = true;
    ctx.epaper3 = true;  // the offline exam pack writes the state file
    // After the third report status.qtx holds 1000 and both backups hold 1100, the state before
    // it. The 1200 is no longer in the paper folder, but its upload copy remains, hence three
    // files there.
    for (int left : {1200, 1100, 1000}) {
        ctx.info.Set_LeftTime(left);
        EXPECT_TRUE(rep->SendStuState());  // the real result: written
        clock.Advance(1000);
    }
    EXPECT_EQ(LeftOf(PaperDir() / "status.qtx"), 1000);
    EXPECT_EQ(LeftOf(PaperDir() / "status.qtx.bak"), 1100);
    EXPECT_EQ(LeftOf(PaperDir() / "status.qtx.bak2"), 1100);
    // LeftOf has loaded both backups by now, so this does not compare two missing files.
    EXPECT_EQ(Bytes(PaperDir() / "status.qtx.bak"), Bytes(PaperDir() / "status.qtx.bak2"));

    // The record carries command 511 with operation 55, and the group lock and answers come
    // through just as the snapshot gave them.
    TAnswerResult r("F");
    ASSERT_TRUE(r.LoadFromFile((PaperDir() / "status.qtx").string()));
    EXPECT_EQ(r.FPermitcardId, "2601");
    EXPECT_EQ(r.FCmdType, 511);
    EXPECT_EQ(r.FOperation, 55);
    EXPECT_EQ(r.FGroupLock, "0#1");
    EXPECT_EQ(r.GetAnswertStr(), "A##B#");
    EXPECT_EQ(ctx.info.Progress, 50);  // two of four answered
    EXPECT_EQ(Count(UploadDir()), 3u);
    EXPECT_EQ(Count(root / "tmp"), 0u);  // the temporary file is gone
}

TEST_F(StateFixture, UploadCopiesAreBounded) {
    // Five reports more than the limit, so the five oldest copies have to make room.
    for (int i = 0; i < TStateReporter::kMaxUploadStateCopies + 5; ++i) {
        ASSERT_TRUE(rep->SendStuState());
        clock.Advance(1000);
    }
    ASSERT_EQ(Count(UploadDir()), static_cast<size_t>(TStateReporter::kMaxUploadStateCopies));
    // The newest copy stays.
    std::string newest;
    // The greatest name is the newest copy, as names sort by time; its bytes must equal the
    // current state file.
    for (auto& e : fs::directory_iterator(UploadDir()))
        newest = std::max(newest, e.path().filename().string());
    EXPECT_EQ(Bytes(UploadDir() / newest), Bytes(PaperDir() / "status.qtx"));
}

// epaper without epaper3 settles as practice. The report still returns true, so a caller sees
// success although no folder was made.
TEST_F(StateFixture, EpaperPathOutsideTheOfflinePackWritesNothing) {
    ctx.epaper = true;
    EXPECT_TRUE(rep->SendStuState());
    EXPECT_FALSE(fs::exists(root / "data" / "UpPath"));
}

TEST_F(StateFixture, IdsThatLeaveTheirFolderAreRefused) {
    // Card id and SvrCHCID become folder names, so an empty id, "..", and both kinds of slash are
    // refused.
    struct Case {
        std::string adm, chc;
    };
    for (const Case& c : {Case{"", "7"}, Case{"..", "7"}, Case{"a/b", "7"}, Case{"a\\b", "7"},
                          Case{"2601", "../x"}, Case{"2601", ""}}) {
        ctx.info.PermitCardID = c.adm;
        ctx.chc = c.chc;
        ctx.logName = "";
        EXPECT_FALSE(rep->SendStuState()) << c.adm << "|" << c.chc;
        EXPECT_FALSE(rep->WaitDeltaFileFinish());
    }
    // The case {"2601", "../x"} has a good card id, yet the data folder stays empty too: both ids
    // are checked before anything is written.
    EXPECT_FALSE(fs::exists(root / "data" / "UpPath"));
    EXPECT_FALSE(fs::exists(root / "prog" / "UpPath"));
    EXPECT_FALSE(fs::exists(root / "x"));
}

TEST_F(StateFixture, MultiSubjectTimerReportsEveryTickAndHandsInAtZero) {
    ctx.interval = 0;  // no local.ini
    // True keeps the timer running. With an interval of 0 the first tick already writes the state
    // file.
    EXPECT_TRUE(rep->OnTimer());
    EXPECT_TRUE(fs::exists(PaperDir() / "status.qtx"));
    EXPECT_EQ(ctx.handPapers, 0);
    // With no time left the next tick hands in, once.
    ctx.info.Set_LeftTime2(0);
    ctx.info.Set_LeftTime(0);
    EXPECT_TRUE(rep->OnTimer());
    EXPECT_EQ(ctx.handPapers, 1);
    ctx.pause = true;  // a rollback holds the exam
    EXPECT_TRUE(rep->OnTimer());
    EXPECT_EQ(ctx.handPapers, 1);
    // A hand-in result of 1 ends the timer: OnTimer returns false and logs the stop.
    ctx.handResult = 1;
    EXPECT_FALSE(rep->OnTimer());
    EXPECT_TRUE(ctx.Logged(" 终止定时器! "));
}

TEST_F(StateFixture, InterpretationPaperWaitsForTheReplay) {
    ctx.interp = true;
    ctx.info.Set_LeftTime(0);
    ctx.canAuto = 1;
    // Two ticks at zero time are held back while the replay runs. Once canAuto is 3, the next tick
    // hands in with no other trigger.
    rep->OnTimer2();
    rep->OnTimer2();
    EXPECT_EQ(ctx.handPapers, 0);
    EXPECT_TRUE(ctx.Logged("回放未结束，不可以自动交卷"));
    ctx.canAuto = 3;
    rep->OnTimer2();
    EXPECT_EQ(ctx.handPapers, 1);
}

TEST_F(StateFixture, SingleSubjectTimerReportsEvery15Seconds) {
    ctx.multi = false;
    int written = 0;
    for (int s = 0; s < 33; ++s) {  // reports at 16 s and 32 s
        clock.Advance(1000);
        // Removed before the tick, so that finding the file afterwards means this very tick wrote
        // it. Removing a missing file is no error.
        fs::remove(PaperDir() / "status.qtx");
        rep->OnTimer();
        written += fs::exists(PaperDir() / "status.qtx");
    }
    // A report needs more than 15 s since the last one, so with one-second ticks it falls on every
    // 16th; the next would be at 48 s, after the loop.
    EXPECT_EQ(written, 2);
}

TEST_F(StateFixture, MissingGuardProgramIsLoggedOnceAndNeverStarted) {
    for (int s = 0; s < 30; ++s) {
        clock.Advance(1000);
        rep->OnTimer2();
    }
    // The program is looked for on disk first: without it the process layer is not even asked
    // whether it runs.
    EXPECT_TRUE(processes.calls.empty());
    int logged = 0;
    for (const auto& l : ctx.logs) logged += l.find("守护程序不存在") != std::string::npos;
    EXPECT_EQ(logged, 1);
}

TEST_F(StateFixture, InstalledGuardProgramIsStartedWhenNotRunning) {
    // The file's presence in the program folder is enough; the fake processes run nothing.
    std::ofstream(root / "prog" / "Torvell") << "#";
    // 1000 s, far longer than the 12 simulated seconds, which keeps periodic state reports out of
    // this test.
    ctx.interval = 1000000;
    for (int s = 0; s < 12; ++s) {
        clock.Advance(1000);
        rep->OnTimer2();
    }
    // Started once; afterwards it runs and is left alone.
    int starts = 0;
    // Counts just the calls that begin with "Start(", since other process calls may be recorded as
    // well.
    for (const auto& c : processes.calls) starts += c.rfind("Start(", 0) == 0;
    EXPECT_EQ(starts, 1);
    EXPECT_NE(processes.calls[0].find("Torvell 0|"), std::string::npos);
}

TEST_F(StateFixture, SendStateReplies) {
    // State 5 says the answer log was saved and sets its name to "-1"; 2 and 6 show a message with
    // 30 and quit once; 9 changes nothing. All four count as a reply.
    struct Case {
        std::string state;
        std::string logAfter;
        int quits;
        std::string msg;
    };
    for (const Case& c :
         {Case{"5", "-1", 0, ""}, Case{"2", "Q1\\f.qtx", 1, "该考生已经在别的电脑上登录，系统即将退出！|30"},
          Case{"6", "Q1\\f.qtx", 1, "该考生已经设为单机作答，系统即将退出！|30"},
          Case{"9", "Q1\\f.qtx", 0, ""}}) {
        ctx.logName = "Q1\\f.qtx";
        ctx.quits = 0;
        ctx.msgs.clear();
        ctx.sent.clear();
        std::vector<bool> outcome;
        // True sends the answer log's name along. The callback runs from PollReply, not from here,
        // because no reply is there yet.
        rep->SendState(true, [&](bool replied) { outcome.push_back(replied); });
        EXPECT_TRUE(ctx.watching);
        rep->PollReply();
        EXPECT_TRUE(outcome.empty()) << "no reply yet";
        ctx.dm.packs[111] = {{"state", c.state}};
        rep->PollReply();
        EXPECT_EQ(outcome, std::vector<bool>{true}) << c.state;
        EXPECT_FALSE(ctx.watching);
        EXPECT_EQ(ctx.sent.at(0), "S01|3|1200|0|Q1\\f.qtx");
        EXPECT_EQ(ctx.logName, c.logAfter);
        EXPECT_EQ(ctx.quits, c.quits);
        EXPECT_EQ(ctx.msgs.empty() ? "" : ctx.msgs[0], c.msg);
        // The reply is deleted once used; left in place, it would answer the next report.
        EXPECT_EQ(ctx.dm.packs.count(111), 0u);
    }
    // The log line names the file without its folder: "Q1\f.qtx" is logged as "f.qtx".
    EXPECT_TRUE(ctx.Logged("作答日志保存成功：f.qtx"));
}

TEST_F(StateFixture, SendStateWithoutReplyGivesUpAfterTenSecondsAndNetErrorFailsAtOnce) {
    std::vector<bool> outcome;
    const auto record = [&](bool replied) { outcome.push_back(replied); };
    rep->SendState(false, record);
    // At 9990 ms the report still waits; the 10 ms below reach the limit of 10000, and the next
    // poll gives up.
    clock.Advance(9990);
    rep->PollReply();
    EXPECT_TRUE(outcome.empty());
    clock.Advance(10);
    rep->PollReply();
    EXPECT_EQ(outcome, std::vector<bool>{false});
    EXPECT_FALSE(ctx.watching);
    // A send that fails reports false from inside SendState, so no poll is needed.
    ctx.sendResult = 1;
    rep->SendState(false, record);
    EXPECT_EQ(outcome, (std::vector<bool>{false, false})) << "a failed send is told at once";
    EXPECT_TRUE(ctx.Logged(" 发送 511 失败！ LF="));
    // With the link marked as down nothing is sent; the callback still gets its false, and the log
    // tells this case apart from a failed send.
    rep->m_bNetOK = false;
    ctx.sent.clear();
    rep->SendState(false, record);
    EXPECT_EQ(outcome.size(), 3u);
    EXPECT_FALSE(outcome.back());
    EXPECT_TRUE(ctx.sent.empty());
    EXPECT_TRUE(ctx.Logged(" 发送 511 失败！NET ERROR"));
}

// A data module that keeps replies by their request's SEQ, and a link that numbers its requests.
struct SeqDataModule : TRecordingDataModule {
    std::map<int, TTextDict> bySeq;  // the 111s by SEQ
    // Answers by SEQ alone and does not look at packs[111], so a reply stored there is invisible
    // to a reporter that asks by SEQ.
    const TTextDict* GetReply(int cmd, int seq) const override {
        auto it = bySeq.find(seq);
        return cmd == 111 && it != bySeq.end() ? &it->second : nullptr;
    }
    void DeleteReply(int, int seq) override { bySeq.erase(seq); }
};

// The state report takes the 111 that carries its own SEQ: a 511 sent by another part of the
// client meanwhile (a device test, the interpretation view) is answered apart, and its reply,
// even one that comes first, is not this report's. A report given up names its own SEQ.
TEST_F(StateFixture, AStateReportTakesOnlyTheReplyWithItsOwnSEQ) {
    struct SeqCtx : ReporterCtx {
        SeqDataModule seqDm;
        int nextSeq = 40;
        std::vector<int> abandoned;
        IDataModule& DataModule() override { return seqDm; }
        // The number of the request just sent, read after sending. The test sets nextSeq before
        // SendState: 40 for the first report, 42 for the second.
        int LastRequestSEQ() override { return nextSeq; }
        void AbandonReply(int seq) override { abandoned.push_back(seq); }
    } c;
    // This context is separate from the fixture's, so the clock, student number and time left have
    // to be set again.
    c.clock = &clock;
    c.info.StundentNo = ctx.info.StundentNo;
    c.info.Set_LeftTime(1200);
    auto r = std::make_unique<TStateReporter>(clock, c, processes, *temps);
    c.logName = "Q1\\f.qtx";
    std::vector<bool> outcome;
    r->SendState(true, [&](bool replied) { outcome.push_back(replied); });  // SEQ 40
    // Another 511 (SEQ 41) is answered first, with the state that would mark the log saved.
    c.seqDm.bySeq[41] = {{"state", "5"}};
    // The same reply is also stored without a SEQ, so a reporter that ignored the SEQ would take
    // it and fail here.
    c.seqDm.packs[111] = {{"state", "5"}};
    r->PollReply();
    EXPECT_TRUE(outcome.empty()) << "another report's reply taken";
    EXPECT_EQ(c.logName, "Q1\\f.qtx");
    c.seqDm.bySeq[40] = {{"state", "1"}};
    r->PollReply();
    EXPECT_EQ(outcome, std::vector<bool>{true});
    EXPECT_EQ(c.logName, "Q1\\f.qtx") << "its own reply did not say the log was saved";
    EXPECT_EQ(c.seqDm.bySeq.count(40), 0u);
    EXPECT_EQ(c.seqDm.bySeq.count(41), 1u) << "the other report's reply is left alone";

    c.nextSeq = 42;
    r->SendState(false, [&](bool replied) { outcome.push_back(replied); });
    // No reply ever comes for SEQ 42, so the limit passes and that number alone is given up; 40
    // was answered and is not in the list.
    clock.Advance(TStateReporter::kReplyWaitMs);
    r->PollReply();
    EXPECT_EQ(outcome, (std::vector<bool>{true, false}));
    EXPECT_EQ(c.abandoned, std::vector<int>{42});
}

// Reports asked while one waits for its reply go out one after another, each after the previous
// reply (or its time limit): every request gets its own 511 and its own outcome, in order, and
// nothing waits inside the call. Repeated answer-log notices are one.
TEST_F(StateFixture, ReportsAskedWhileOneWaitsAreQueuedAndEachAnswered) {
    // Holds i for a reply and -i for none. As -0 equals 0, the report left unanswered has to be a
    // later one, here 7.
    std::vector<int> outcome;
    for (int i = 0; i < 30; ++i)
        rep->SendState(false, [&, i](bool replied) { outcome.push_back(replied ? i : -i); });
    EXPECT_EQ(ctx.sent.size(), 1u) << "one report in flight";
    // The report in flight counts as pending too, so this is 30 and not 29.
    EXPECT_EQ(rep->PendingReports(), 30u);
    const uint64_t before = clock.MonotonicMs();
    for (int i = 0; i < 30; ++i) {
        if (i == 7) {
            clock.Advance(TStateReporter::kReplyWaitMs);  // this one is never answered
        } else {
            // Put in again each round, because PollReply removes the reply it takes.
            ctx.dm.packs[111] = {{"state", "1"}};
        }
        rep->PollReply();
        // Finishing report i sends report i + 1, which makes i + 2 sent in all: 2 after the first
        // poll, 30 after i = 28, and still 30 after the last.
        EXPECT_EQ(ctx.sent.size(), std::min<size_t>(i + 2, 30)) << i;
    }
    std::vector<int> want;
    for (int i = 0; i < 30; ++i) want.push_back(i == 7 ? -7 : i);
    EXPECT_EQ(outcome, want);
    EXPECT_EQ(rep->PendingReports(), 0u);
    EXPECT_FALSE(ctx.watching);
    // Only report 7 cost any time. Its limit runs from its own sending, and one full wait is all
    // the clock moved for 30 reports.
    EXPECT_EQ(clock.MonotonicMs() - before, static_cast<uint64_t>(TStateReporter::kReplyWaitMs))
        << "no waiting inside";

    ctx.sent.clear();
    ctx.logName = "Q1\\f.qtx";
    // Without a callback these are plain notices. The first goes out, the repeats merge into it,
    // and so does the one asked after the refresh.
    for (int tick = 0; tick < 5; ++tick) rep->SendState(true);  // the timer's answer-log notice
    rep->SendState(false, [](bool) {});
    rep->SendState(true);
    EXPECT_EQ(rep->PendingReports(), 2u) << "one notice and the refresh";
    ctx.dm.packs[111] = {{"state", "5"}};
    rep->PollReply();
    EXPECT_EQ(ctx.logName, "-1");
    ctx.dm.packs[111] = {{"state", "1"}};
    rep->PollReply();
    // The refresh was asked with false, so its last field is empty.
    EXPECT_EQ(ctx.sent, (std::vector<std::string>{"S01|3|1200|0|Q1\\f.qtx", "S01|3|1200|0|"}));
}

TEST_F(StateFixture, UploaderLinkCheckFollowsItsStatusFile) {
    rep->OnStateImgTimer();  // no uploadstatus.ini
    EXPECT_EQ(ctx.conn.back(), 1);
    EXPECT_FALSE(rep->m_bNetOK);
    // The time in the file is compared with the one seen at the previous check: a new value means
    // the uploader is alive, the same value that the link is lost.
    std::ofstream(root / "prog" / "UploadStatus.ini") << "[data]\ntime=46000.5\n";
    rep->OnStateImgTimer();  // changed: link up, the lost link is reported again
    EXPECT_EQ(ctx.conn.back(), 0);
    EXPECT_EQ(ctx.sent.size(), 1u);
    // The reply to the report sent by that check settles the link flags.
    ctx.dm.packs[111] = {{"state", "1"}};
    rep->PollReply();
    EXPECT_TRUE(rep->m_bNetOK);
    EXPECT_FALSE(rep->FDisConn);
    rep->OnStateImgTimer();  // unchanged: lost again
    EXPECT_EQ(ctx.conn.back(), 1);
    EXPECT_FALSE(rep->m_bNetOK);
}

TEST_F(StateFixture, SaveCallbacksReportAndGiveTheButtonsBack) {
    struct Case {
        int code;
        std::string text;
        int conn;
    };
    // Code 0 means saved and shows the link as up; the others show it as down. 77 has no text of
    // its own, so the message "m" goes into the general one.
    for (const Case& c : {Case{0, "", 0}, Case{1, "保存到本地文件失败,请稍后重试！", 1},
                          Case{31, "验证作答包超时,请稍后重试！", 1}, Case{77, "thread return m,", 1}}) {
        // Set back to -1 so that a 1 below can only come from this round's callback.
        ctx.saveEnabled = ctx.handEnabled = -1;
        rep->OnRunStateCallBack(c.code, "m");
        EXPECT_EQ(ctx.conn.back(), c.conn);
        EXPECT_EQ(rep->m_bNetOK, c.code == 0);
        EXPECT_EQ(ctx.saveEnabled, 1);
        EXPECT_EQ(ctx.handEnabled, 1);
        if (!c.text.empty()) {
            EXPECT_TRUE(ctx.Logged(c.text)) << c.code;
        }
    }
    ctx.doing = true;  // during a hand-in the notices go elsewhere
    ctx.saveEnabled = -1;
    rep->OnRunStateCallBack(1, "m");
    EXPECT_EQ(ctx.saveEnabled, -1);

    // doing is still true here. The callback above left the button alone, but the e-paper save
    // enables it and returns true.
    ctx.epaper = true;
    EXPECT_TRUE(rep->Save(false));
    EXPECT_EQ(ctx.saveEnabled, 1);
    EXPECT_TRUE(ctx.Logged("TMainCtrl.Save ,return True"));
}

TEST_F(StateFixture, WaitDeltaFileFinishWaitsForTheQueueOnTheClock) {
    fs::create_directories(UploadDir() / "Q1");
    // The file lies in a subfolder and has an upper-case extension; it still counts as waiting for
    // upload.
    std::ofstream(UploadDir() / "Q1" / "a.QTX") << "x";
    int waits = 0;
    ctx.onWait = [&] {
        // The file disappears during the fifth wait, so the check after it finds an empty queue
        // and no sixth wait follows.
        if (++waits == 5) fs::remove(UploadDir() / "Q1" / "a.QTX");
    };
    EXPECT_TRUE(rep->WaitDeltaFileFinish());
    EXPECT_EQ(waits, 5);

    std::ofstream(UploadDir() / "b.qtx") << "x";
    ctx.onWait = nullptr;
    const uint64_t before = clock.MonotonicMs();
    EXPECT_FALSE(rep->WaitDeltaFileFinish());
    // b.qtx never leaves, so the wait ends with false after about 600 s of fake time; the loop may
    // stop up to 100 ms early.
    EXPECT_GE(clock.MonotonicMs() - before, 600000u - 100);
    // b.qtx is still there, but the offline pack does not wait for the queue and gets true.
    ctx.epaper3 = true;
    EXPECT_TRUE(rep->WaitDeltaFileFinish());
}

TEST_F(StateFixture, HandPaperLogRecordCarriesTheEventList) {
    rep->SaveHandPaperLog();  // no last question: nothing
    EXPECT_FALSE(fs::exists(PaperDir()));
    // The event must be in the list before the save; it comes back in the record as text starting
    // with "61,".
    ctx.dm.AddToLogRecList(61, "进入", 46000.0);
    ctx.lastQ = "Q9";
    rep->SaveHandPaperLog();
    ASSERT_TRUE(fs::exists(PaperDir() / "Q9"));
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(PaperDir() / "Q9")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    TAnswerResult rec("F");
    ASSERT_TRUE(rec.LoadFromFile(files[0].string())) << rec.QX_LastErrMsg;
    EXPECT_EQ(rec.FOperation, 70);
    EXPECT_EQ(rec.FCmdType, 0);
    EXPECT_NE(rec.FLogList.find("61,"), std::string::npos);
    // The upload copy has the same file name but lies directly in the card's folder, not under Q9.
    EXPECT_TRUE(fs::exists(UploadDir() / files[0].filename()));
    // From the card's folder this would lead to data/UpPath/Q9, one level up, so nothing may
    // appear there.
    ctx.lastQ = "../Q9";  // an id that would leave the folder
    rep->SaveHandPaperLog();
    EXPECT_FALSE(fs::exists(root / "data" / "UpPath" / "Q9"));
}

TEST_F(StateFixture, ExamPackRollbackPostsTheRefresh) {
    EXPECT_TRUE(rep->QX_ExamPack_Rollback());
    // The text before the colon is the refresh type, 11; the hint after it begins with the card
    // id.
    EXPECT_EQ(ctx.posted, std::vector<std::string>{"11:2601,00000,播放试题,0000,600"});
}

// StatusInterval N writes the state file every N seconds whether the one-second timer runs a
// little fast, exact or a little slow.
TEST_F(StateFixture, StatusIntervalIsKeptWhateverTheTickJitter) {
    // Two ticks of 950 ms make 1900 ms, short of a 2 s interval, yet the report must come on the
    // second tick. Comparing the elapsed time strictly with 2000 would slip to the third.
    for (const int intervalS : {2, 5}) {
        for (const int tickMs : {950, 1000, 1040}) {
            ctx.interval = intervalS * 1000;
            // A new reporter for each pair, so the time of the last report does not carry over
            // from the previous one.
            rep = std::make_unique<TStateReporter>(clock, ctx, processes, *temps);
            std::vector<int> reportTicks;
            for (int tick = 1; tick <= 16; ++tick) {
                clock.Advance(static_cast<uint64_t>(tickMs));
                ASSERT_TRUE(rep->OnTimer2());
                if (Count(UploadDir()) > 0) reportTicks.push_back(tick);
                // Cleared after each tick, so a copy found at the next check was written by that
                // tick.
                fs::remove_all(UploadDir());
            }
            // With a single report the loop below would compare nothing. The gaps are checked, not
            // the tick of the first report.
            ASSERT_GE(reportTicks.size(), 2u);
            for (size_t i = 1; i < reportTicks.size(); ++i)
                EXPECT_EQ(reportTicks[i] - reportTicks[i - 1], intervalS)
                    << "StatusInterval " << intervalS << ", ticks of " << tickMs << " ms";
        }
    }
}
