/*
 * Tests how extra exam time is granted, from the request to the added seconds. OnPush checks a
 * request, caps it by the room left, and reports it through the host; the seconds then wait in the
 * command state until ApplyPending adds them to the left time. The flag in that state reads 0 with
 * no grant, 1 while one waits and 2 once it is applied, and the request's code tells a repeat from
 * a new grant. Most tests call ApplyPending themselves, and the last one lets a tick of the exam
 * clock do it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "model/exam/stu_exam_info.h"
#include "session/clock/exam_clocks.h"
#include "session/commands/add_time.h"

using namespace qx;

namespace {

// The defaulted comparison lets a test check a whole report in one expectation.
struct Report521 {
    std::string verify, code;
    int actual, left;
    bool operator==(const Report521&) const = default;
};

// Records what the commands ask of their host, so tests can count reports, messages, events and
// state sends. Setting answering to false plays an examinee who is not in the exam.
struct Host : IAddTimeHost {
    bool answering = true;
    std::vector<Report521> reports;
    std::vector<std::string> msgs, events, logs;
    int states = 0;
    bool Answering() override { return answering; }
    void Send521(const std::string& v, const std::string& c, int a, int l) override {
        reports.push_back({v, c, a, l});
    }
    void ShowMsg(const std::string& t, int c) override { msgs.push_back(t + "|" + std::to_string(c)); }
    void Log(TLogType, const std::string& t) override { logs.push_back(t); }
    void AddEventRecord(int op, const std::string& t, TDateTime) override {
        events.push_back(std::to_string(op) + " " + t);
    }
    void SendStuState() override { ++states; }
    bool Logged(const std::string& part) const {
        for (const auto& l : logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// cmds is built on the clock, info, host and part clock, so these must stay declared before it.
struct AddTimeFixture : ::testing::Test {
    FakeClock fake;
    TStuExamInfo info;
    Host host;
    IPartClockHost partHost;
    TPartClock parts{fake, partHost};
    TAddTimeCommands cmds{fake, info, host, &parts};
    // The blanks around the name are deliberate: the event text is expected without them.
    TPartTimes part{" 第一部分 ", 10, 550, 50, false};

    void SetUp() override {
        info.StundentNo = "S001";
        info.ExamLength = 60;  // 3,600 s
        // Leaves 100 s of room below the exam length, the cap that several tests count on.
        info.Set_LeftTime(3500);
        // Tests read the verify code from the state and don't spell out the number this seed
        // yields.
        cmds.SeedForTest(3);
    }
};

}  // namespace

TEST_F(AddTimeFixture, GrantIsCappedByTheExamReportedAndAppliedByTheClock) {
    // The student number is given in lower case and still matches S001.
    cmds.OnPush("s001", 600, "C1");
    EXPECT_EQ(cmds.state.iQX_AddTimeFlag, 1);
    ASSERT_EQ(host.reports.size(), 1u);
    // The report carries the capped 100 s, not the 600 requested, and the left time before the
    // grant.
    EXPECT_EQ(host.reports[0], (Report521{cmds.state.sQX_VerifyCode, "C1", 100, 3500}));
    EXPECT_EQ(cmds.state.sQX_VerifyCode1, cmds.state.sQX_VerifyCode);
    EXPECT_EQ(cmds.state.sQX_VerifyCode.size(), 6u);
    EXPECT_GE(std::stoi(cmds.state.sQX_VerifyCode), 100000);
    EXPECT_EQ(host.msgs, std::vector<std::string>{"您已补时100秒。|60"});
    EXPECT_EQ(info.LeftTime(), 3500);  // the time waits for the exam clock

    // 3500 + 100 gives 3600, and the flag moves from 1 to 2.
    cmds.ApplyPending();
    EXPECT_EQ(info.LeftTime(), 3600);
    EXPECT_EQ(info.AddTime(), 100);
    EXPECT_EQ(cmds.state.iQX_AddTimeFlag, 2);
    EXPECT_EQ(cmds.state.sQX_AddTimeCode1, "C1");
    EXPECT_EQ(host.states, 1);
    EXPECT_EQ(host.events, std::vector<std::string>{"67 请求补时600秒实际补时100秒"});
    cmds.ApplyPending();  // nothing waits any more
    EXPECT_EQ(info.AddTime(), 100);
}

// The first grant fits whole, as 3600 - 3000 leaves 600 s. The repeat is answered with the same
// 600 but the current left time of 3400, with no second message to the examinee and no change of
// the flag.
TEST_F(AddTimeFixture, SameCodeIsReportedAgainWithoutAddingTime) {
    info.Set_LeftTime(3000);
    cmds.OnPush("S001", 600, "C1");
    cmds.ApplyPending();
    ASSERT_EQ(info.LeftTime(), 3600);
    info.Set_LeftTime(3400);  // time passes
    cmds.OnPush("S001", 600, "C1");
    EXPECT_EQ(info.LeftTime(), 3400);
    EXPECT_EQ(cmds.state.iQX_AddTimeFlag, 2);
    ASSERT_EQ(host.reports.size(), 2u);
    EXPECT_EQ(host.reports[1], (Report521{cmds.state.sQX_VerifyCode, "C1", 600, 3400}));
    EXPECT_EQ(host.msgs.size(), 1u);
    cmds.ApplyPending();
    EXPECT_EQ(info.LeftTime(), 3400);
}

// Added time accumulates over grants: 50 + 120 gives 170. The second grant starts from the left
// time then current, so 3300 becomes 3420.
TEST_F(AddTimeFixture, NewCodeAfterAnAppliedGrantIsASecondGrant) {
    cmds.OnPush("S001", 50, "C1");
    cmds.ApplyPending();
    info.Set_LeftTime(3300);
    cmds.OnPush("S001", 120, "C2");
    EXPECT_EQ(cmds.state.iQX_AddTimeFlag, 1);
    cmds.ApplyPending();
    EXPECT_EQ(info.LeftTime(), 3420);
    EXPECT_EQ(info.AddTime(), 170);
    EXPECT_EQ(cmds.state.sQX_AddTimeCode1, "C2");
}

// The second code gets no report at all, and the waiting 60 s are applied unchanged: 3500 + 60
// gives 3560.
TEST_F(AddTimeFixture, NewCodeWhileAGrantWaitsIsIgnoredAndLeavesTheGrantAlone) {
    cmds.OnPush("S001", 60, "C1");
    cmds.OnPush("S001", 90, "C2");
    EXPECT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(cmds.state.iQX_AddTime, 60);
    EXPECT_EQ(cmds.state.sQX_AddTimeCode, "C1");
    cmds.ApplyPending();
    EXPECT_EQ(info.LeftTime(), 3560);
    EXPECT_EQ(cmds.state.sQX_AddTimeCode1, "C1");
}

// The cases share one fixture, so each must leave the state at zero for the next. They cover
// another examinee, a host not answering, zero seconds and an empty student number.
TEST_F(AddTimeFixture, RefusedPushesChangeNothing) {
    struct Case {
        std::string stuNo;
        int seconds;
        bool answering;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"S002", 60, true, "非当前考生 S002"},
        {"S001", 60, false, "考生不在考试中，不能补时 out "},
        {"S001", 0, true, "补时参数不正确"},
        {"", 60, true, "非当前考生"},
    };
    for (const auto& c : cases) {
        host.answering = c.answering;
        cmds.OnPush(c.stuNo, c.seconds, "C1");
        EXPECT_TRUE(host.Logged(c.logged)) << c.logged;
        EXPECT_TRUE(host.reports.empty());
        EXPECT_EQ(cmds.state.iQX_AddTimeFlag, 0);
        EXPECT_EQ(cmds.state.iQX_AddTime, 0);
    }
}

// The smallest room decides. Here the exam has 1600 s but the part only 600 - 550 = 50, so both
// left times grow by 50 and each gets its own event.
TEST_F(AddTimeFixture, PartAndSubjectCapTheGrant) {
    parts.partsTimeLimited = true;
    parts.current = &part;
    parts.gpCurrentLeftTime = 550;  // 50 s of room in a 10-minute part
    info.Set_LeftTime(2000);
    cmds.OnPush("S001", 600, "C1");
    EXPECT_EQ(cmds.state.iQX_AddTime2, 50);
    cmds.ApplyPending();
    EXPECT_EQ(info.LeftTime(), 2050);
    EXPECT_EQ(parts.gpCurrentLeftTime, 600);
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"67 请求补时600秒实际补时50秒", "67 分组“第一部分”实际补时50秒"}));

    // A second set of objects without a part clock. The exam would allow 3600 - 3000 = 600 s, but
    // with multiModule on the subject length gives 55 * 60 - 3000 = 300.
    TStuExamInfo subject;
    subject.StundentNo = "S001";
    subject.ExamLength = 60;
    subject.ExamLength2 = 55;  // the subject has 300 s of room
    subject.Set_LeftTime(3000);
    Host h2;
    TAddTimeCommands multi(fake, subject, h2);
    multi.multiModule = true;
    multi.OnPush("S001", 600, "C9");
    EXPECT_EQ(multi.state.iQX_AddTime2, 300);
}

// The cap is worked out again when the grant is applied. The part has 600 - 570 = 30 s of room by
// then, so the 100 s granted shrink to 30 for exam and part alike.
TEST_F(AddTimeFixture, PartCapAtApplyKeepsExamAndPartInStep) {
    cmds.OnPush("S001", 300, "C1");  // no part current: 100 s granted by the exam cap
    EXPECT_EQ(cmds.state.iQX_AddTime2, 100);
    parts.partsTimeLimited = true;
    parts.current = &part;
    parts.gpCurrentLeftTime = 570;  // entered a part with 30 s of room before the tick
    cmds.ApplyPending();
    EXPECT_EQ(info.LeftTime(), 3530);
    EXPECT_EQ(parts.gpCurrentLeftTime, 600);
    EXPECT_EQ(cmds.state.iQX_AddTime2, 30);
}

// The room is 3600 - 3700 = -100, which must count as zero; added as it stands it would shorten
// the exam. The code is still remembered, so the repeat brings a second report but no second
// message.
TEST_F(AddTimeFixture, NoRoomGrantsNothingAndNeverTakesTimeAway) {
    info.Set_LeftTime(3700);  // above the exam length after a correction
    cmds.OnPush("S001", 600, "C1");
    EXPECT_EQ(cmds.state.iQX_AddTime2, 0);
    cmds.ApplyPending();
    EXPECT_EQ(info.LeftTime(), 3700);
    cmds.OnPush("S001", 600, "C1");  // still the same code: reported, not granted again
    EXPECT_EQ(host.reports.size(), 2u);
    EXPECT_EQ(host.msgs.size(), 1u);
}

TEST_F(AddTimeFixture, AcknowledgementAndStandAloneDialog) {
    cmds.OnPush("S001", 10, "C1");
    // The failure names the code of the report acknowledged, not the last one sent.
    cmds.OnAck(false, "999999", "123456");
    EXPECT_TRUE(host.Logged("补时确认失败。（123456<>999999）"));
    // Acknowledging with the verify code of the first report is logged as success.
    cmds.OnAck(true, cmds.state.sQX_VerifyCode1, cmds.state.sQX_VerifyCode1);
    EXPECT_TRUE(host.Logged("补时确认成功。"));
    // Applies C1 so that no grant is waiting when the stand-alone one comes.
    cmds.ApplyPending();

    const size_t reports = host.reports.size();
    // An empty optional stands for a cancelled dialog and is only expected to leave a log line.
    cmds.OnStandAlone(std::nullopt);
    EXPECT_TRUE(host.Logged("单机考试取消请求补时。"));
    info.Set_LeftTime(3000);
    // The stand-alone grant has a fixed code in place of a pushed one. The 600 s of room let all
    // 200 through, and they wait for ApplyPending like any other grant.
    cmds.OnStandAlone(200);
    EXPECT_EQ(cmds.state.sQX_AddTimeCode, "SingleExamAddTime");
    EXPECT_EQ(cmds.state.iQX_AddTimeFlag, 1);
    EXPECT_EQ(host.reports.size(), reports);  // no report for the stand-alone grant
    cmds.ApplyPending();
    EXPECT_EQ(info.LeftTime(), 3200);
}

TEST(AddTimeWithExamClock, TheNextTickAppliesTheGrant) {
    FakeClock fake;
    TStuExamInfo info;
    info.StundentNo = "S001";
    info.ExamLength = 60;
    info.Set_LeftTime(3500);
    Host host;
    // Without a part clock, only the exam length limits this grant.
    TAddTimeCommands cmds(fake, info, host);
    struct ClockHost : IExamClockHost {
        TAddTimeCommands* cmds = nullptr;
        void ApplyPendingUnlockAndAddTime() override { cmds->ApplyPending(); }
    } clockHost;
    // The pointer starts null and the tick calls through it, so it must be set before the clock
    // runs.
    clockHost.cmds = &cmds;
    TExamClock clock(fake, info, clockHost);
    clock.testMode = true;
    clock.Start();
    cmds.OnPush("S001", 600, "C1");
    // The grant was fixed at 100 s by the push. Counting one second first leaves 3499 and room for
    // 101, yet still 100 are added.
    fake.Advance(1000);
    clock.Tick();
    EXPECT_EQ(info.LeftTime(), 3599);  // 1 s counted, then 100 s added
}
