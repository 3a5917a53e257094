#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "model/exam/stu_exam_info.h"
#include "session/commands/add_time.h"
#include "session/commands/invigilator_commands.h"

using namespace qx;

namespace {

struct Ctx : ICommandContext {
    FakeClock* clock = nullptr;
    TInvigilatorCommands* cmds = nullptr;
    TStuExamInfo info;
    bool clockRuns = true;  // the exam clock ticks during waits
    bool saveEnabled = true, doing = false, started = true, visible = true, lockShowing = false;
    bool epaper3 = false, rollbackResult = true, rollbackConfirmed = true, stateResult = true;
    int handPaperType = 0, handPapers = 0, resets = 0, quits = 0, states = 0;
    int rollbackSetsLeft = -1, dialogSeconds = 120;
    std::vector<TPartTimes> parts;
    std::vector<bool> locked;
    std::vector<std::string> logs, msgs, boxes, reports, events, calls;
    std::string label = "第3题";

    void Log(TLogType, const std::string& t) override { logs.push_back(t); }
    TStuExamInfo& Info() override { return info; }
    TRunRules rules;
    const TRunRules& Rules() override {
        rules = TRunRules();
        rules.Settle(epaper3 ? TRunWay::OfflinePack : TRunWay::ExamRoom, epaper3);
        return rules;
    }
    bool SaveButtonEnabled() override { return saveEnabled; }
    // A save that hangs holds the collection for the whole limit.
    bool WaitForSave(int ms) override {
        if (!saveEnabled) clock->Advance(static_cast<uint64_t>(ms));
        return saveEnabled;
    }
    bool DoingHandPaper() override { return doing; }
    bool StartedAnswering() override { return started; }
    void SetHandPaperType(int t) override { handPaperType = t; }
    void HandPaper() override {
        ++handPapers;
        trace.push_back("handin " + std::to_string(handPaperType));
        // The hand-in runs nested loops: what the invigilator sends meanwhile runs inside it.
        if (whileHandingIn) std::exchange(whileHandingIn, nullptr)();
        if (handInSticks) handedIn = true;
    }
    std::function<void()> whileHandingIn;
    bool handInSticks = false;  // the paper counts as handed in once HandPaper ran
    void ShowInfoBox(const std::string& c, const std::string& t) override { boxes.push_back(c + "|" + t); }
    void ShowMsg(const std::string& t, int n) override {
        // Behind the place kept in the notice queue: seen once it closes, after what fills it.
        if (noticeWait != 0 && !filling) {
            if (behind.size() < kBehindMax) behind.emplace_back(t, n);
            else ++behindRefused;
            return;
        }
        msgs.push_back(t + "|" + std::to_string(n));
        trace.push_back("msg " + t);
    }
    // The notice before the client ends; what the invigilator sends while it shows runs inside it.
    std::function<void()> whileEnding;
    void ShowEndingMsg(const std::string& t, int n) override {
        msgs.push_back(t + "|" + std::to_string(n));
        trace.push_back("ending " + t);
        if (whileEnding) std::exchange(whileEnding, nullptr)();
    }
    // The notice queue as the presenter keeps it: its bound, and one named wait at a time.
    static constexpr size_t kBehindMax = 200;
    uint64_t noticeWait = 0, waitsOpened = 0;
    bool filling = false;
    std::vector<std::pair<std::string, int>> behind;
    size_t behindRefused = 0;
    uint64_t OpenNoticeWait(const std::string&) override { return noticeWait = ++waitsOpened; }
    void CloseNoticeWait(uint64_t wait, const std::function<void()>& fill) override {
        filling = true;
        fill();
        filling = false;
        if (wait == 0 || wait != noticeWait) return;
        noticeWait = 0;
        for (const auto& [t, n] : std::exchange(behind, {})) ShowMsg(t, n);
    }
    void Wait(int ms) override { clock->Advance(static_cast<uint64_t>(ms < 1 ? 1 : ms)); }
    // What the commands posted runs once the caller returned; timers run when a test says so.
    std::vector<std::function<void()>> posted, timers;
    bool postLater = false;
    void Post(std::function<void()> fn) override {
        if (postLater) posted.push_back(std::move(fn));
        else fn();
    }
    void After(int, std::function<void()> fn) override { timers.push_back(std::move(fn)); }
    bool handedIn = false;
    bool HandedIn() override { return handedIn; }
    void RunPosted() {
        while (!posted.empty()) {
            auto fns = std::move(posted);
            posted.clear();
            for (auto& f : fns) f();
        }
    }
    void RunTimers() {
        auto fns = std::move(timers);
        timers.clear();
        for (auto& f : fns) f();
    }
    void AddEventRecord(int op, const std::string& t, TDateTime) override {
        events.push_back(std::to_string(op) + " " + t);
    }
    void SendStuState() override { ++states; }
    void SendState(bool, std::function<void(bool)> done) override {
        trace.push_back("state");
        done(stateResult);
    }
    void Send521(const std::string&, const std::string& code, int actual, int left) override {
        reports.push_back("521 " + code + " " + std::to_string(actual) + " " + std::to_string(left));
        trace.push_back("521 " + code + " " + std::to_string(actual));
    }
    void Send523(const std::string&, const std::string& code, int grpAdd, int flag, int add,
                 int left) override {
        reports.push_back("523 " + code + " " + std::to_string(grpAdd) + " " + std::to_string(flag) + " " +
                          std::to_string(add) + " " + std::to_string(left));
        trace.push_back("523 " + code + " " + std::to_string(grpAdd) + " " + std::to_string(flag));
    }
    TPartTimes* Part(int i) override { return i >= 0 && i < int(parts.size()) ? &parts[i] : nullptr; }
    bool PartLocked(int i) override { return i >= 0 && i < int(locked.size()) && locked[i]; }
    void UnlockPart(int i) override {
        locked[i] = false;
        parts[i].GpLocked = false;
    }
    bool MainWindowVisible() override { return visible; }
    void ShowLockScreen(const std::string& hint) override {
        calls.push_back("lock:" + hint);
        trace.push_back("lock " + hint);
        if (locksStay) lockShowing = true;
        // The lock screen is modal: what the invigilator sends meanwhile runs inside it.
        if (whileLocked) std::exchange(whileLocked, nullptr)();
    }
    std::function<void()> whileLocked;
    // A lock screen shown stays until lifted (ShowLockScreen returns at once in these tests).
    bool locksStay = false;
    // What the examinee and the invigilator saw, in order.
    std::vector<std::string> trace;
    bool CloseLockScreen() override {
        if (!lockShowing) return false;
        lockShowing = false;
        trace.push_back("lift");
        return true;
    }
    void OnlineReset() override { ++resets; }
    void Quit() override { ++quits; }
    void SetExamPause(bool b) override { calls.push_back(b ? "pause" : "resume"); }
    bool ExamRollback(const std::string& id, const std::string& t, int s, int a) override {
        calls.push_back("rollback " + id + " " + t + " " + std::to_string(s) + " " + std::to_string(a));
        if (rollbackSetsLeft >= 0) info.Set_LeftTime0(rollbackSetsLeft);
        return rollbackResult;
    }
    std::string RollbackQuestLabel() override { return label; }
    bool SingleExamRollback(int& s, std::string& r) override {
        s = dialogSeconds;
        r = "断电";
        return rollbackConfirmed;
    }
    void ExamPackRollBackLog(const std::string& reason, const std::string& lbl, int s, int a,
                             int type) override {
        calls.push_back("packlog " + reason + "|" + lbl + "|" + std::to_string(s) + "|" + std::to_string(a) +
                        "|" + std::to_string(type));
    }
    bool Logged(const std::string& part) const {
        for (const auto& l : logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// The controller is the host of both command processors; events land in one list.
struct AddHost : IAddTimeHost {
    Ctx& c;
    explicit AddHost(Ctx& ctx) : c(ctx) {}
    void AddEventRecord(int op, const std::string& t, TDateTime when) override {
        c.AddEventRecord(op, t, when);
    }
    void Send521(const std::string&, const std::string& code, int actual, int) override {
        c.trace.push_back("521 " + code + " " + std::to_string(actual));
    }
    void ShowMsg(const std::string& t, int) override { c.trace.push_back("msg " + t); }
};

// The commands with their recording host: examinee S01 (admission 2601) of a 60-minute exam with
// 3000 s left.
struct Rig {
    FakeClock clock;
    Ctx ctx;
    AddHost addHost{ctx};
    IPartClockHost partHost;
    TPartClock partClock{clock, partHost};
    TAddTimeCommands addTime{clock, ctx.info, addHost, &partClock};
    TInvigilatorCommands cmds{clock, ctx, addTime};

    Rig() {
        ctx.clock = &clock;
        ctx.cmds = &cmds;
        settle();
    }
    // The examinee and the code sequence as they start (a table case starts them again).
    void settle() {
        ctx.info.StundentNo = "S01";
        ctx.info.PermitCardID = "2601";
        ctx.info.ExamLength = 60;
        ctx.info.Set_LeftTime(3000);
        cmds.SeedForTest(1);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
};

struct Fixture : ::testing::Test, Rig {
    void SetUp() override {
        settle();
        ctx.parts = {TPartTimes{"第一部分", 10, 550, 50, false}, TPartTimes{"第二部分", 10, 300, 300, true}};
        ctx.locked = {false, true};
        partClock.partsTimeLimited = true;
    }
};

}  // namespace

TEST_F(Fixture, UnlockTable) {
    struct Case {
        const char* name;
        int part;
        int seconds;
        bool clockRuns;
        std::string report;  // 523 code grpAdd flag add left
        int partLeft;        // left time of part 1 afterwards
        int left;
        bool shown;
    };
    const Case cases[] = {
        {"locked part, no time", 1, 0, true, "523 U1 0 1 0 3000", 300, 3000, true},
        // The exam has 600 s of room, the part only 300: both gain the part's 300.
        {"locked part with time", 1, 900, true, "523 U1 300 1 300 3300", 600, 3300, true},
        {"part not locked", 0, 60, true, "523 U1 50 -2 50 3000", 300, 3000, false},
        {"exam clock stands still", 1, 60, false, "523 U1 0 0 0 3000", 300, 3000, false},
    };
    for (const Case& c : cases) {
        SetUp();
        ctx.reports.clear();
        ctx.msgs.clear();
        addTime.state = {};
        ctx.clockRuns = c.clockRuns;
        cmds.OnGroupUnlock(c.part, ctx.parts[c.part].title, c.seconds, "U1");
        EXPECT_TRUE(ctx.reports.empty()) << c.name << ": carried out by the clock's tick";
        if (c.clockRuns) cmds.OnClockTick();
        else ctx.RunTimers();  // no tick within the bound
        EXPECT_EQ(ctx.reports, std::vector<std::string>{c.report}) << c.name;
        EXPECT_EQ(ctx.parts[1].Examlefttime, c.partLeft) << c.name;
        EXPECT_EQ(ctx.info.LeftTime(), c.left) << c.name;
        EXPECT_EQ(!ctx.msgs.empty(), c.shown) << c.name;
        EXPECT_NE(cmds.iQX_GrpUnlockFlag, 1) << c.name;  // nothing left for a late tick
        EXPECT_EQ(cmds.Waiting(), 0u) << c.name;
        ctx.timers.clear();
        EXPECT_EQ(addTime.state.sQX_VerifyCode1.size(), 6u);
    }
    EXPECT_TRUE(ctx.Logged("部分解锁失败：处理失败"));
}

TEST_F(Fixture, UnlockedPartGetsEventRecordsAndTheMessage) {
    cmds.OnGroupUnlock(1, "第二部分", 120, "U2");
    cmds.OnClockTick();
    EXPECT_FALSE(ctx.locked[1]);
    EXPECT_EQ(ctx.events, (std::vector<std::string>{"68 第二部分", "67 请求补时120秒实际补时120秒",
                                                    "67 分组“第二部分”实际补时120秒"}));
    EXPECT_EQ(ctx.msgs, std::vector<std::string>{"您的“第二部分”已解锁，同时补时120秒，可以进入作答。|60"});
    EXPECT_EQ(ctx.parts[1].examUseTime, 600 - 420);
    EXPECT_EQ(addTime.state.iQX_AddTimeFlag, 2);
}

// A part unlock that comes right after an added time, before the exam clock applied it: both
// grants count (they share the add-time fields).
TEST_F(Fixture, AnAddedTimeStillWaitingWhenAnUnlockComesIsKept) {
    addTime.OnPush("S01", 60, "A1");
    ASSERT_EQ(addTime.state.iQX_AddTimeFlag, 1) << "granted, waiting for the exam clock";
    cmds.OnGroupUnlock(1, "第二部分", 30, "U1");
    cmds.OnClockTick();
    EXPECT_EQ(ctx.info.LeftTime(), 3000 + 60 + 30);
    EXPECT_EQ(ctx.parts[1].Examlefttime, 300 + 30);
    EXPECT_EQ(ctx.events,
              (std::vector<std::string>{"67 请求补时60秒实际补时60秒", "68 第二部分",
                                        "67 请求补时30秒实际补时30秒", "67 分组“第二部分”实际补时30秒"}));
    addTime.ApplyPending();
    EXPECT_EQ(ctx.info.LeftTime(), 3000 + 60 + 30) << "nothing applied twice";
}

TEST_F(Fixture, CollectionTable) {
    struct Case {
        const char* name;
        THandPaperCommand msg;
        bool pushed304, saveEnabled, doing, started;
        int handType;  // 0: dropped
        std::string box;
    };
    const Case cases[] = {
        {"end of exam", kEndOfExam, false, true, false, false, 5, ""},
        {"unified", kCollectTY, true, true, false, true, 3, ""},
        {"type 4", kCollectWB, true, true, false, false, 4, ""},
        {"forced", kCollectQZ, true, true, false, false, 5, ""},
        {"no 304 pushed", kCollectTY, false, true, false, true, 0, ""},
        {"hand-in running", kCollectWB, true, true, true, true, 0, ""},
        {"not answering yet", kCollectTY, true, true, false, false, 0, ""},
        {"save hangs", kCollectTY, true, false, false, true, 0,
         "提示|上次保存操作未完成，无法执行统一收卷命令，请与监考老师联系！"},
        {"save hangs, forced", kCollectQZ, true, false, false, true, 0,
         "提示|上次保存操作未完成，无法执行监考端收卷命令，请与监考老师联系！"},
    };
    for (const Case& c : cases) {
        ctx.saveEnabled = c.saveEnabled;
        ctx.doing = c.doing;
        ctx.started = c.started;
        ctx.handPaperType = 0;
        ctx.handPapers = 0;
        ctx.boxes.clear();
        const uint64_t before = clock.MonotonicMs();
        cmds.OnHandPaperCommand(c.msg, c.pushed304);
        EXPECT_EQ(ctx.handPaperType, c.handType) << c.name;
        EXPECT_EQ(ctx.handPapers, c.handType ? 1 : 0) << c.name;
        EXPECT_EQ(ctx.boxes.empty() ? "" : ctx.boxes[0], c.box) << c.name;
        if (!c.box.empty()) {
            EXPECT_GE(clock.MonotonicMs() - before, 30000u) << c.name;
        }
    }
}

TEST_F(Fixture, RefreshTable) {
    struct Case {
        int type;
        std::string hint;
        std::string msg;  // first message shown
        std::function<bool(Ctx&, TInvigilatorCommands&)> check;
    };
    const Case cases[] = {
        {0, "", "", [](Ctx& c, auto&) { return c.Logged("状态刷新成功"); }},
        {1, "夹带", "您已被违纪登记。\r\n违纪类型：夹带|30", nullptr},
        {2, "", "您的违纪登记已经被取消。|30", nullptr},
        {3, "7", "自动作答|3",
         [](Ctx&, auto& m) {
             return m.refresh.bAutoExam && m.refresh.iAutoExamInterval == 7 && m.refresh.qx_bAutoExam2;
         }},
        {3, "x", "自动作答|3", [](Ctx&, auto& m) { return m.refresh.iAutoExamInterval == 5; }},
        {4, "", "取消自动作答|3",
         [](Ctx&, auto& m) { return !m.refresh.bAutoExam && !m.refresh.qx_bAutoExam; }},
        {5, "请等待", "", [](Ctx& c, auto&) { return c.calls.back() == "lock:请等待"; }},
        {6, "", "", [](Ctx& c, auto&) { return c.Logged("考生端没有锁屏"); }},
        {7, "", "现场评分|3", [](Ctx&, auto& m) { return m.refresh.G_iEPfType == 1; }},
        {8, "", "取消现场评分|3", [](Ctx&, auto& m) { return m.refresh.G_iEPfType == 0; }},
        {10, "", "", [](Ctx& c, auto&) { return c.Logged("无效的刷新类型 10"); }},
        {12, "", "", [](Ctx& c, auto&) { return c.Logged("无效的刷新类型 12"); }},
        {9, "", "在线重置，考生端即将退出|3", [](Ctx& c, auto&) { return c.resets == 1 && c.quits == 1; }},
        {9, "", "", [](Ctx& c, auto&) { return c.resets == 1 && c.quits == 1; }},  // once only
        // While the client ends, a state refresh is still answered; nothing else is obeyed.
        {1, "夹带", "", [](Ctx& c, auto&) { return c.Logged("考生端即将退出，忽略刷新类型 1"); }},
        {5, "请等待", "", [](Ctx& c, auto&) { return c.Logged("考生端即将退出，忽略刷新类型 5"); }},
        {0, "", "", [](Ctx& c, auto&) { return c.Logged("状态刷新成功") && c.trace.back() == "state"; }},
    };
    for (const Case& c : cases) {
        ctx.msgs.clear();
        cmds.OnRefresh(c.type, c.hint, "s01");
        EXPECT_EQ(ctx.msgs.empty() ? "" : ctx.msgs[0], c.msg) << c.type;
        if (c.check) {
            EXPECT_TRUE(c.check(ctx, cmds)) << c.type << " " << c.hint;
        }
    }
}

TEST_F(Fixture, RefreshForAnotherExamineeIsIgnored) {
    cmds.OnRefresh(3, "5", "S02");
    cmds.OnRefresh(1, "夹带", "2699");
    EXPECT_FALSE(cmds.refresh.bAutoExam);
    EXPECT_TRUE(ctx.msgs.empty());
    cmds.OnRefresh(3, "5", "all");  // meant for every examinee
    EXPECT_TRUE(cmds.refresh.bAutoExam);
    cmds.OnRefresh(4, "", "2601");  // by admission number
    EXPECT_FALSE(cmds.refresh.bAutoExam);
}

TEST_F(Fixture, RollbackTable) {
    struct Case {
        const char* name;
        std::string subject, hint;
        bool viewResult, epaper3;
        std::vector<std::string> reports;
        int left;
        int quits;
        std::string msg;
    };
    const Case cases[] = {
        {"four items",
         "1",
         "2601,Q1,1,R1",
         true,
         false,
         {},
         3000,
         0,
         "当前考生 S01 在线回滚失败：回滚参数不正确|5"},
        {"another examinee", "1", "2699,Q1,1,R1,300", true, false, {}, 3000, 0, ""},
        // By seconds: capped at the exam length, reported with the seconds gained.
        {"by seconds",
         "1",
         "2601,Q1,1,R1,900",
         true,
         false,
         {"521 R1 600 3600"},
         3600,
         0,
         "回滚成功：回滚补时900秒，回滚实际补时600秒。|5"},
        {"by seconds fails",
         "1",
         "2601,Q1,1,R1,300",
         false,
         false,
         {"521 R1 -4 3000"},
         3000,
         0,
         "当前考生 S01 在线回滚失败：执行回滚失败|5"},
        {"to a question",
         "2",
         "2601,Q1,1,R2,300",
         true,
         false,
         {"521 R2 3000 3000"},
         3000,
         1,
         "回滚到“第3题”成功。\r\n考生端即将退出。|5"},
        {"other subject code", "0", "2601,Q1,1,R1,300", true, false, {}, 3000, 0, ""},
    };
    for (const Case& c : cases) {
        ctx.info.Set_LeftTime0(3000);
        ctx.info.SpecialtySubjectCode = c.subject;
        ctx.rollbackResult = c.viewResult;
        ctx.epaper3 = c.epaper3;
        ctx.reports.clear();
        ctx.msgs.clear();
        ctx.calls.clear();
        ctx.quits = 0;
        cmds.OnRefresh(11, c.hint, "");
        EXPECT_EQ(ctx.reports, c.reports) << c.name;
        EXPECT_EQ(ctx.info.LeftTime(), c.left) << c.name;
        EXPECT_EQ(ctx.quits, c.quits) << c.name;
        EXPECT_EQ(ctx.msgs.empty() ? "" : ctx.msgs[0], c.msg) << c.name;
        EXPECT_FALSE(cmds.refresh.qx_bOnlineReset) << c.name;
    }
    // The one for another examinee never reached the view.
    EXPECT_TRUE(ctx.Logged("不是本考生"));
}

TEST_F(Fixture, StandAloneRollbackInTheOfflinePack) {
    ctx.epaper3 = true;
    ctx.info.SpecialtySubjectCode = "1";
    ctx.info.Set_LeftTime0(3400);
    cmds.OnRefresh(11, "2601,00000,播放试题,0000,600", "");
    // The dialog's 120 s count; the room is 200 s; no report in the pack.
    EXPECT_EQ(ctx.info.LeftTime(), 3520);
    EXPECT_TRUE(ctx.reports.empty());
    EXPECT_EQ(ctx.calls.at(1), "rollback all 1 120 0");
    EXPECT_EQ(ctx.calls.back(), "packlog 断电||120|120|5");

    ctx.rollbackConfirmed = false;
    ctx.calls.clear();
    cmds.OnRefresh(11, "2601,00000,播放试题,0000,600", "");
    EXPECT_TRUE(ctx.calls.empty());
    EXPECT_FALSE(cmds.refresh.qx_bOnlineReset);
}

TEST_F(Fixture, FailedRollbackToAQuestionRestoresTimeAndLiftsThePause) {
    ctx.rollbackResult = false;
    ctx.rollbackSetsLeft = 2500;  // the view changed the time before failing
    EXPECT_FALSE(cmds.QX_ExamStudent_Rollback("Q1", "1", "R9", 10000));
    EXPECT_EQ(ctx.calls, (std::vector<std::string>{"pause", "rollback Q1 1 3600 0", "resume"}));
    EXPECT_EQ(ctx.info.LeftTime(), 3000);
    EXPECT_EQ(ctx.reports, std::vector<std::string>{"521 R9 -4 2500"});

    ctx.rollbackResult = true;
    ctx.calls.clear();
    ctx.reports.clear();
    EXPECT_TRUE(cmds.QX_ExamStudent_Rollback0("Q1", "1", "R9", 1000));
    EXPECT_EQ(ctx.calls, (std::vector<std::string>{"pause", "rollback Q1 1 1000 600"}));
    EXPECT_EQ(ctx.info.LeftTime(), 3100);  // 2500 + 600
    EXPECT_EQ(ctx.reports, std::vector<std::string>{"521 R9 600 3100"});
}

TEST(CommandsUnlockWithExamClock, TheRunningClockCarriesTheUnlockOut) {
    FakeClock fake;
    struct Wiring : Ctx {
        TExamClock* examClock = nullptr;
        // The exam clock's next second.
        void Second() {
            clock->Advance(1000);
            examClock->Tick();
        }
    } ctx;
    ctx.clock = &fake;
    ctx.info.StundentNo = "S01";
    ctx.info.ExamLength = 60;
    ctx.info.Set_LeftTime(3000);
    ctx.parts = {TPartTimes{"第一部分", 10, 0, 600, true}};
    ctx.locked = {true};
    AddHost addHost{ctx};
    IPartClockHost partHost;
    TPartClock partClock{fake, partHost};
    partClock.partsTimeLimited = true;
    TAddTimeCommands addTime{fake, ctx.info, addHost, &partClock};
    TInvigilatorCommands cmds{fake, ctx, addTime};
    struct ClockHost : IExamClockHost {
        TInvigilatorCommands* cmds = nullptr;
        TAddTimeCommands* addTime = nullptr;
        void ApplyPendingUnlockAndAddTime() override { cmds->OnClockTick(); }
    } clockHost;
    clockHost.cmds = &cmds;
    clockHost.addTime = &addTime;
    TExamClock examClock(fake, ctx.info, clockHost);
    examClock.testMode = true;
    examClock.Start();
    ctx.examClock = &examClock;

    cmds.OnGroupUnlock(0, "第一部分", 120, "U7");
    EXPECT_TRUE(ctx.locked[0]) << "nothing waits in the handler";
    ctx.Second();
    EXPECT_FALSE(ctx.locked[0]);
    EXPECT_EQ(ctx.parts[0].Examlefttime, 120);
    ASSERT_EQ(ctx.reports.size(), 1u);
    EXPECT_EQ(ctx.reports[0].substr(0, 16), "523 U7 120 1 120");
    EXPECT_EQ(ctx.info.LeftTime(), 3000 - 1 + 120);  // one second counted, then the grant

    examClock.paused = true;  // a rollback holds the clock: the handler does not wait for ever
    ctx.locked = {true};
    cmds.OnGroupUnlock(0, "第一部分", 0, "U8");
    ctx.Second();
    EXPECT_TRUE(ctx.locked[0]);
    ASSERT_EQ(ctx.reports.size(), 1u);
    ctx.RunTimers();  // the bound passes without a tick
    EXPECT_EQ(ctx.reports.back().substr(0, 12), "523 U8 0 0 0");
    examClock.paused = false;
    fake.Advance(1000);
    examClock.Tick();
    EXPECT_TRUE(ctx.locked[0]);  // the abandoned request is not carried out later
}

namespace {

// One pushed command as the main window hands it on, and what answers it (in the trace).
struct TPushKind {
    const char* name;
    // second: the same kind came first, so this one carries other values.
    std::function<void(Fixture&, bool second)> send;
    std::function<std::vector<std::string>(bool second)> seen;
};

std::vector<TPushKind> PushKinds() {
    return {
        {"305",
         [](Fixture& f, bool second) { f.cmds.SubmitAddTime("S01", second ? 45 : 60, second ? "A2" : "A1"); },
         [](bool second) {
             return second ? std::vector<std::string>{"521 A2 45", "msg 您已补时45秒。"}
                           : std::vector<std::string>{"521 A1 60", "msg 您已补时60秒。"};
         }},
        {"308",
         [](Fixture& f, bool second) {
             if (second) f.cmds.OnGroupUnlock(2, "第三部分", 0, "U2");
             else f.cmds.OnGroupUnlock(1, "第二部分", 30, "U1");
         },
         [](bool second) {
             return second
                        ? std::vector<std::string>{"523 U2 0 1", "msg 您的“第三部分”已解锁，可以进入作答。"}
                        : std::vector<std::string>{"523 U1 30 1",
                                                   "msg 您的“第二部分”已解锁，同时补时30秒，可以进入作答。"};
         }},
        {"306/0", [](Fixture& f, bool) { f.cmds.Submit([&f] { f.cmds.OnRefresh(0, "", "S01"); }); },
         [](bool) { return std::vector<std::string>{"state"}; }},
        {"306/1",
         [](Fixture& f, bool second) {
             f.cmds.Submit([&f, second] { f.cmds.OnRefresh(1, second ? "抄袭" : "携带手机", "S01"); });
         },
         [](bool second) {
             return std::vector<std::string>{std::string("msg 您已被违纪登记。\r\n违纪类型：") +
                                             (second ? "抄袭" : "携带手机")};
         }},
        {"306/5",
         [](Fixture& f, bool second) {
             f.cmds.Submit([&f, second] { f.cmds.OnRefresh(5, second ? "再等" : "请等待", "S01"); });
         },
         [](bool second) { return std::vector<std::string>{second ? "lock 再等" : "lock 请等待"}; }},
        {"304/3",
         [](Fixture& f, bool) { f.cmds.Submit([&f] { f.cmds.OnHandPaperCommand(kCollectTY, true); }); },
         [](bool) { return std::vector<std::string>{"handin 3"}; }},
        {"304/5",
         [](Fixture& f, bool) { f.cmds.Submit([&f] { f.cmds.OnHandPaperCommand(kCollectQZ, true); }); },
         [](bool) { return std::vector<std::string>{"handin 5"}; }},
        {"303",
         [](Fixture& f, bool) { f.cmds.Submit([&f] { f.cmds.OnHandPaperCommand(kEndOfExam, false); }); },
         [](bool) { return std::vector<std::string>{"handin 5"}; }},
    };
}

size_t indexOf(const std::vector<std::string>& trace, const std::string& what) {
    return static_cast<size_t>(std::find(trace.begin(), trace.end(), what) - trace.begin());
}

}  // namespace

// Every ordered pair of pushed commands, the second arriving before the first is done (before the
// clock's next tick; for the lock screen, while it shows): each is obeyed and answered with its own
// code and values, the first before the second, and nothing is left waiting.
TEST_F(Fixture, EveryOrderedPairIsObeyedInArrivalOrderWithItsOwnValues) {
    const std::vector<TPushKind> kinds = PushKinds();
    for (const TPushKind& a : kinds)
        for (const TPushKind& b : kinds) {
            SetUp();
            addTime.state = {};
            ctx.trace.clear();
            ctx.parts.push_back(TPartTimes{"第三部分", 10, 300, 300, true});
            ctx.locked = {false, true, true};
            const bool same = std::string(a.name) == b.name;
            const std::string pair = std::string(a.name) + " then " + b.name;
            // The second comes while the first is in hand: inside the lock screen, or before the tick.
            bool sent = false;
            if (std::string(a.name) == "306/5")
                ctx.whileLocked = [&] {
                    sent = true;
                    b.send(*this, same);
                };
            a.send(*this, false);
            ctx.whileLocked = nullptr;
            if (!sent) b.send(*this, same);
            for (int second = 0; second < 4 && cmds.Waiting() > 0; ++second) {
                clock.Advance(1000);
                cmds.OnClockTick();
            }
            EXPECT_EQ(cmds.Waiting(), 0u) << pair;
            const auto first = a.seen(false), then = b.seen(same);
            for (const auto& w : first)
                EXPECT_LT(indexOf(ctx.trace, w), ctx.trace.size()) << pair << ": " << w;
            for (const auto& w : then)
                EXPECT_LT(indexOf(ctx.trace, w), ctx.trace.size()) << pair << ": " << w;
            // The first's answer comes first (the two end-of-exam kinds answer alike: nothing to tell).
            if (first.front() != then.front()) {
                EXPECT_LT(indexOf(ctx.trace, first.front()), indexOf(ctx.trace, then.front())) << pair;
            }
            EXPECT_FALSE(ctx.Logged("忽略新的解锁命令")) << pair;
            ctx.timers.clear();
        }
}

// Three added times within one clock second: each waits for the grant before it to be applied,
// then is granted and reported with its own 521; all three count.
TEST_F(Fixture, ThreeAddedTimesWithinOneSecondAreEachGrantedAndReported) {
    cmds.SubmitAddTime("S01", 10, "T1");
    cmds.SubmitAddTime("S01", 20, "T2");
    cmds.SubmitAddTime("S01", 30, "T3");
    EXPECT_EQ(ctx.trace, (std::vector<std::string>{"521 T1 10", "msg 您已补时10秒。"}));
    EXPECT_EQ(cmds.Waiting(), 2u);
    for (int second = 0; second < 3; ++second) cmds.OnClockTick();
    EXPECT_EQ(ctx.trace, (std::vector<std::string>{"521 T1 10", "msg 您已补时10秒。", "521 T2 20",
                                                   "msg 您已补时20秒。", "521 T3 30", "msg 您已补时30秒。"}));
    EXPECT_EQ(ctx.info.LeftTime(), 3000 + 10 + 20 + 30);
    // A clock standing still does not hold a waiting grant for ever: the bound applies it.
    cmds.SubmitAddTime("S01", 5, "T4");
    cmds.SubmitAddTime("S01", 6, "T5");
    ctx.RunTimers();
    EXPECT_EQ(ctx.trace.back(), "msg 您已补时6秒。");
    EXPECT_EQ(ctx.info.LeftTime(), 3000 + 60 + 5 + 6);
}

// Added times waiting for the clock hold nothing up: a lock screen, a state refresh and a
// collection behind them are obeyed on arrival. The collection first answers and applies every
// added time that came before it; the tick applies all that wait at once, each with its own 521;
// past the bound an added time is ignored with a log line, and nothing else is dropped.
TEST_F(Fixture, AddedTimesWaitingForTheClockHoldNothingUpAndAreBounded) {
    ctx.info.ExamLength = 24 * 60;  // room for every grant
    struct Case {
        const char* name;
        int addTimes;  // sent before the other commands, with no tick between
        bool tickFirst;
    };
    for (const Case c : {Case{"a few, then the tick", 5, true}, Case{"a few, then the collection", 5, false},
                         Case{"past the bound", 20000, true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        ctx.info.ExamLength = 24 * 60;
        addTime.state = {};
        ctx.trace.clear();
        ctx.logs.clear();
        ctx.handedIn = false;
        for (int i = 0; i < c.addTimes; ++i) cmds.SubmitAddTime("S01", 1, "C" + std::to_string(i));
        const size_t answered = std::min<size_t>(c.addTimes, TInvigilatorCommands::kMaxWaitingAddTimes + 1);
        EXPECT_LE(cmds.WaitingAddTimes(), TInvigilatorCommands::kMaxWaitingAddTimes);
        EXPECT_EQ(cmds.WaitingAddTimes(), answered - 1);
        size_t ignored = 0;
        for (const auto& l : ctx.logs) ignored += l.find("忽略：已有") != std::string::npos;
        EXPECT_EQ(ignored, c.addTimes - answered);
        // Obeyed on arrival, not after the tick.
        cmds.Submit([&] { cmds.OnRefresh(5, "请等待", "S01"); }, true);
        cmds.Submit([&] { cmds.OnRefresh(0, "", "S01"); });
        EXPECT_EQ(indexOf(ctx.trace, "lock 请等待"), 2u) << "behind the first grant only";
        EXPECT_LT(indexOf(ctx.trace, "state"), ctx.trace.size());
        if (c.tickFirst) {
            clock.Advance(1000);
            cmds.OnClockTick();
        }
        cmds.SubmitAlone([&] { cmds.OnHandPaperCommand(kCollectTY, true); });
        EXPECT_EQ(cmds.Waiting(), 0u);
        // Every one not ignored is answered with its own 521, in arrival order, before the hand-in.
        size_t at = 0;
        for (size_t i = 0; i < answered; ++i) {
            const size_t next = indexOf(ctx.trace, "521 C" + std::to_string(i) + " 1");
            ASSERT_LT(next, ctx.trace.size()) << i;
            EXPECT_LE(at, next) << i;
            at = next;
        }
        EXPECT_LT(at, indexOf(ctx.trace, "handin 3"));
        EXPECT_EQ(ctx.info.LeftTime(), 3000 + static_cast<int>(answered)) << "each applied";
        ctx.timers.clear();
    }
}

// A notice of a command obeyed while added times wait for the clock is queued after theirs: the
// examinee reads the notices in the order the pushes came.
TEST_F(Fixture, NoticesFollowArrivalOrderWhileAddedTimesWait) {
    cmds.SubmitAddTime("S01", 10, "T1");
    cmds.SubmitAddTime("S01", 20, "T2");
    cmds.Submit([&] { cmds.OnRefresh(1, "夹带", "S01"); });
    cmds.Submit([&] { cmds.OnRefresh(0, "", "S01"); });
    EXPECT_EQ(ctx.trace, (std::vector<std::string>{"521 T1 10", "msg 您已补时10秒。", "state"}))
        << "the refresh is obeyed at once, its notice waits";
    cmds.OnClockTick();
    EXPECT_EQ(ctx.trace,
              (std::vector<std::string>{"521 T1 10", "msg 您已补时10秒。", "state", "521 T2 20",
                                        "msg 您已补时20秒。", "msg 您已被违纪登记。\r\n违纪类型：夹带"}));
    EXPECT_EQ(ctx.states, 1) << "the state is reported once for the grants of one tick";
}

// A lift is obeyed whatever is in hand and whatever state the paper is in: a lock screen shown
// before a collection or an end is lifted while it hands in and after; the other refreshes after
// the hand-in stay dropped.
TEST_F(Fixture, ALiftClosesALockScreenDuringAndAfterAHandIn) {
    for (const THandPaperCommand end : {kCollectTY, kEndOfExam}) {
        for (const bool during : {true, false}) {
            SCOPED_TRACE(std::string(end == kEndOfExam ? "303" : "304") + (during ? " during" : " after"));
            SetUp();
            ctx.trace.clear();
            ctx.logs.clear();
            ctx.handedIn = false;
            ctx.handInSticks = true;
            ctx.locksStay = true;
            cmds.Submit([&] { cmds.OnRefresh(5, "请等待", "S01"); }, true);
            ASSERT_TRUE(ctx.lockShowing);
            if (during) ctx.whileHandingIn = [&] { cmds.SubmitLift("S01"); };
            cmds.SubmitAlone([&] { cmds.OnHandPaperCommand(end, true); });
            if (!during) {
                cmds.Submit([&] { cmds.OnRefresh(1, "夹带", "S01"); });
                cmds.SubmitLift("S01");
            }
            EXPECT_FALSE(ctx.lockShowing);
            EXPECT_EQ(ctx.trace,
                      (std::vector<std::string>{
                          "lock 请等待", "handin " + std::to_string(end == kEndOfExam ? 5 : 3), "lift"}));
            EXPECT_EQ(cmds.Waiting(), 0u);
            // A second lift finds none.
            cmds.SubmitLift("S01");
            EXPECT_TRUE(ctx.Logged("考生端没有锁屏"));
            ctx.locksStay = false;
        }
    }
}

// A lift that comes while the lock screen it lifts still waits behind a command in hand lifts it
// in its turn: the examinee is not left behind it.
TEST_F(Fixture, ALiftBehindAWaitingLockScreenLiftsItInItsTurn) {
    ctx.locksStay = true;
    cmds.SubmitAlone([&] {
        cmds.Submit([&] { cmds.OnRefresh(5, "请等待", "S01"); }, true);
        cmds.SubmitLift("S01");
        EXPECT_EQ(cmds.Waiting(), 2u);
    });
    EXPECT_FALSE(ctx.lockShowing);
    EXPECT_EQ(ctx.trace, (std::vector<std::string>{"lock 请等待", "lift"}));
    EXPECT_FALSE(ctx.Logged("考生端没有锁屏"));
    // With an unlock waiting for the clock and no lock screen anywhere, the lift says so at once.
    cmds.OnGroupUnlock(1, "第二部分", 30, "U1");
    ASSERT_EQ(cmds.Waiting(), 1u);
    cmds.SubmitLift("S01");
    EXPECT_TRUE(ctx.Logged("考生端没有锁屏"));
}

// Commands pile up only while something holds the queue (here a hand-in running its loops). A
// sender can push as many as its socket takes while a hand-in lasts: a million of one kind keep
// at most kMaxWaitingCommands waiting and a few kilobytes per hundred; past it each is ignored,
// logged on the first and every thousandth; an end or a collection still finds a place, and the
// commands kept are obeyed in their turn once the hand-in is over.
TEST_F(Fixture, CommandsWaitingBehindAHandInAreBoundedWhateverASenderPushes) {
    constexpr size_t kPushes = 1000000;
    struct Case {
        const char* name;
        std::function<void(TInvigilatorCommands&)> push;
        size_t kept;  // waiting once the pushes came
    };
    const size_t bound = TInvigilatorCommands::kMaxWaitingCommands;
    const std::vector<Case> cases{
        {"state refreshes (306/0)", [](auto& c) { c.Submit([&c] { c.OnRefresh(0, "", "S01"); }); }, bound},
        {"lock screens (306/5)", [](auto& c) { c.Submit([&c] { c.OnRefresh(5, "请等待", "S01"); }, true); },
         bound},
        {"part unlocks (308)", [](auto& c) { c.OnGroupUnlock(1, "第二部分", 30, "U1"); }, bound},
        {"collections (304)",
         [](auto& c) { c.SubmitAlone([&c] { c.OnHandPaperCommand(kCollectTY, true); }); },
         bound + TInvigilatorCommands::kMaxWaitingAlone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ctx.trace.clear();
        ctx.logs.clear();
        ctx.handedIn = false;
        ctx.handInSticks = true;
        ctx.handPapers = 0;
        // grownHeapBytes: memory the pushes past the bound leave allocated (not a time).
        size_t waiting = 0, grownHeapBytes = 0;
        bool collectionKept = false;
        ctx.whileHandingIn = [&] {
            const size_t before = mallinfo2().uordblks;
            for (size_t i = 0; i < kPushes; ++i) c.push(cmds);
            waiting = cmds.Waiting();
            grownHeapBytes = mallinfo2().uordblks - std::min(before, mallinfo2().uordblks);
            const size_t atFull = cmds.Waiting();
            cmds.SubmitAlone([&] { cmds.OnHandPaperCommand(kEndOfExam, true); });
            collectionKept = cmds.Waiting() == atFull + 1 || c.kept > bound;
        };
        const auto start = std::chrono::steady_clock::now();
        cmds.SubmitAlone([&] { cmds.OnHandPaperCommand(kCollectTY, true); });
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        std::cout << c.name << ": " << kPushes << " pushes, " << waiting << " kept, " << grownHeapBytes / 1024
                  << " KiB, " << ms << " ms\n";
        EXPECT_EQ(waiting, c.kept);
        EXPECT_LT(grownHeapBytes, 4u << 20) << "nothing is built for the pushes past the bound";
        EXPECT_TRUE(collectionKept) << "an end still finds a place past the bound";
        size_t lines = 0;
        for (const auto& l : ctx.logs) lines += l.find("监考命令忽略：已有") != std::string::npos;
        const size_t refused = kPushes - c.kept + (c.kept > bound ? 1 : 0);
        EXPECT_EQ(lines, 1 + refused / 1000) << "the first and every thousandth";
        EXPECT_EQ(cmds.Waiting(), 0u)
            << "the ones kept are obeyed (or dropped after the hand-in) in their turn";
        // Each end kept after the first finds the paper handed in, which the hand-in says.
        EXPECT_EQ(ctx.handPapers, 1 + static_cast<int>(c.kept > bound ? c.kept : 1));
    }
}

// The notices of commands obeyed while added times wait for the clock wait behind a place kept
// for the added times' own notices in the one notice queue: the commands keep none of them, so a
// sender can push as many violation notices as its socket takes meanwhile and the commands grow
// by nothing; at the tick the added times' notices take that place, in front of them.
TEST_F(Fixture, NoticesWhileAddedTimesWaitQueueBehindTheirPlaceAndTheCommandsKeepNone) {
    constexpr int kPushes = 1000000;
    ctx.trace.clear();
    cmds.SubmitAddTime("S01", 10, "T1");
    cmds.SubmitAddTime("S01", 20, "T2");  // waits apart for the tick
    ASSERT_NE(ctx.noticeWait, 0u) << "a place is kept for the waiting added times' notices";
    const size_t heapBefore = mallinfo2().uordblks;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPushes; ++i) cmds.OnRefresh(1, "夹带" + std::to_string(i), "S01");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    const size_t grown = mallinfo2().uordblks - std::min(heapBefore, mallinfo2().uordblks);
    std::cout << kPushes << " notices while an added time waits: " << ctx.behind.size() << " queued, "
              << ctx.behindRefused << " refused by the queue, " << grown / 1024 << " KiB, " << ms << " ms\n";
    EXPECT_LT(grown, 1u << 20) << "the commands keep nothing of the notices";
    for (const auto& t : ctx.trace)
        EXPECT_EQ(t.rfind("msg 您已被违纪登记", 0), std::string::npos) << "seen before the added times' own";
    cmds.OnClockTick();
    std::vector<std::string> shown;
    for (const auto& t : ctx.trace)
        if (t.rfind("msg ", 0) == 0) shown.push_back(t);
    ASSERT_EQ(shown.size(), 2 + Ctx::kBehindMax);
    EXPECT_EQ(shown[0], "msg 您已补时10秒。");
    EXPECT_EQ(shown[1], "msg 您已补时20秒。");
    EXPECT_NE(shown[2].find("夹带0"), std::string::npos);
    EXPECT_NE(shown.back().find("夹带" + std::to_string(Ctx::kBehindMax - 1)), std::string::npos);
    EXPECT_EQ(ctx.noticeWait, 0u) << "the place is gone once filled";
}

// Pushes that come while the client's ending notice shows (an online reset, a rollback to a
// question): what answers the invigilator still runs, an added time with its 521 and a state
// refresh with its report; nothing else is obeyed, and nothing covers the ending notice.
TEST(CommandsWhileTheClientEnds, PushesWhileTheEndingNoticeShowsAreStillAnswered) {
    struct Case {
        const char* name;
        std::function<void(TInvigilatorCommands&, Ctx&)> end;
        const char* ending;
    };
    const Case cases[] = {
        {"online reset",
         [](TInvigilatorCommands& cmds, Ctx&) {
             cmds.SubmitAlone([&cmds] { cmds.OnRefresh(9, "", "S01"); });
         },
         "ending 在线重置，考生端即将退出"},
        {"rollback to a question",
         [](TInvigilatorCommands& cmds, Ctx& ctx) {
             ctx.info.SpecialtySubjectCode = "2";
             cmds.SubmitAlone([&cmds] { cmds.OnRefresh(11, "2601,Q3,1,R1,300", "S01"); });
         },
         "ending 回滚到“第3题”成功。\r\n考生端即将退出。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Ctx& ctx = rig.ctx;
        TInvigilatorCommands& cmds = rig.cmds;
        ctx.whileEnding = [&] {
            cmds.SubmitAddTime("S01", 30, "E1");
            cmds.Submit([&] { cmds.OnRefresh(0, "", "S01"); });
            cmds.Submit([&] { cmds.OnRefresh(1, "夹带", "S01"); });
            cmds.Submit([&] { cmds.OnRefresh(5, "请等待", "S01"); }, true);
            cmds.SubmitAlone([&] { cmds.OnHandPaperCommand(kCollectTY, true); });
        };
        c.end(cmds, ctx);
        const auto has = [&](const std::string& what) {
            return std::find(ctx.trace.begin(), ctx.trace.end(), what) != ctx.trace.end();
        };
        EXPECT_TRUE(has(c.ending));
        EXPECT_TRUE(has("521 E1 30")) << "the added time is answered";
        EXPECT_TRUE(has("state")) << "the state refresh is answered";
        EXPECT_FALSE(has("msg 您已被违纪登记。\r\n违纪类型：夹带"));
        for (const auto& call : ctx.calls) EXPECT_NE(call.rfind("lock:", 0), 0u) << "no lock screen";
        EXPECT_EQ(ctx.handPapers, 0);
        EXPECT_EQ(ctx.quits, 1);
        EXPECT_EQ(cmds.Waiting(), 0u);
    }
}
