/*
 * Checks the exam countdown, the per-part countdown, the label texts and the server time
 * correction without real timers or a real server. A fake clock is advanced by hand, one call of
 * Tick follows, and recording hosts keep what the clocks asked the screen or storage to do, so
 * tests compare counts and strings. State such as left time sits in structs shared between test
 * and clock, which is why the tests can set it between ticks. The clocks need Start before the
 * first Tick. The last tests follow a server time from reply text to left seconds and on to the
 * bounded correction of exam and part time.
 */
#include <gtest/gtest.h>

#include <limits>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "base/clock.h"
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"
#include "session/clock/exam_clocks.h"

using namespace qx;

// The total since base is rounded first, then the seconds already reported in last are taken off.
// For base 0, now 9000 and last 4 the total is 9, the result 5, and last becomes 9 for the next
// call.
TEST(CalcTimePassedInSecond, WholeSecondsAcrossTheWrapWithHalvesToEven) {
    struct Case {
        uint32_t base, now;
        int last, result, newLast;
    };
    const std::vector<Case> cases = {
        {1000, 6000, 0, 5, 5},         // plain
        {4294966296u, 4000, 0, 5, 5},  // the counter wrapped between base and now
        {4294967000u, 4294967000u, 0, 0, 0},
        {0, 1499, 0, 1, 1},
        {0, 1500, 0, 2, 2},  // 1.5 -> 2
        {0, 2500, 0, 2, 2},  // 2.5 -> 2
        {0, 2501, 0, 3, 3},
        {0, 500, 0, 0, 0},
        {0, 9000, 4, 5, 9},  // only what passed since the previous call
    };
    for (const auto& c : cases) {
        int last = c.last;
        // The function takes now before base, the reverse of the struct's order, and updates last
        // through a reference, hence the copy made from the const case.
        EXPECT_EQ(CalcTimePassedInSecond(c.now, c.base, last), c.result) << c.base << " " << c.now;
        EXPECT_EQ(last, c.newLast);
    }
}

TEST(FormatLeftTime, HoursMinutesSeconds) {
    EXPECT_EQ(FormatLeftTime(3725), "01:02:05");
    EXPECT_EQ(FormatLeftTime(0), "00:00:00");
    EXPECT_EQ(FormatLeftTime(36000), "10:00:00");
}

// The three calls differ only in the two leading flags. Without the first, exam time 3725 fills
// both main labels and the question counts appear; with it alone the labels show the subject's 100
// s; with both, exam time returns to the main label and the subject's time moves to lblLeftTime2.
TEST(RefreshInfoTexts, SubjectOrExamTimeByMode) {
    const TClockTexts single = RefreshInfoTexts(false, false, 3725, 100, 40, 12, 28);
    EXPECT_EQ(single.lblLeftTime, "01:02:05");
    EXPECT_EQ(single.lbltimeleftA, "01:02:05");
    EXPECT_EQ(single.lblQuestFinishInfo, "总共40题，已做12题，还剩28题");
    EXPECT_EQ(single.lblLeftTime2, "");

    const TClockTexts subject = RefreshInfoTexts(true, false, 3725, 100, 40, 12, 28);
    EXPECT_EQ(subject.lblLeftTime, "00:01:40");
    EXPECT_EQ(subject.lbltimeleftA, "00:01:40");
    EXPECT_EQ(subject.lblLeftTime2, "");
    EXPECT_EQ(subject.lblQuestFinishInfo, "");

    const TClockTexts total = RefreshInfoTexts(true, true, 3725, 100, 40, 12, 28);
    EXPECT_EQ(total.lblLeftTime, "01:02:05");
    EXPECT_EQ(total.lblLeftTime2, "00:01:40");
}

namespace {

// Stands in for the exam screen and counts the clock's calls. With reenter set it also calls back
// into the clock from inside a save, as a nested message loop could.
struct RecordingHost : IExamClockHost {
    int kind = 0;
    std::vector<int> saves;
    std::vector<std::string> notices;
    int refreshes = 0;
    int pending = 0;
    TExamClock* clock = nullptr;
    bool reenter = false;
    void RefreshInfo() override { ++refreshes; }
    void ApplyPendingUnlockAndAddTime() override { ++pending; }
    int CurrentQuestionKind() override { return kind; }
    void AutoSave(int k) override {
        saves.push_back(k);
        if (reenter && clock) {
            // Cleared before calling back, because the forced save below lands in this method
            // again and would otherwise recurse without end.
            reenter = false;
            clock->AutoSaveAns(false);  // guarded: ignored
            clock->AutoSaveAns(true);   // passes the guard
        }
    }
    void ShowDelayMsg(const std::string& text, int countdown) override {
        notices.push_back(text + "|" + std::to_string(countdown));
    }
};

// The tick counter starts 2500 ms before its wrap, so with one-second steps the wrap falls inside
// the third step. The clock member is built from fake, info and host and has to stay declared
// after them.
struct ExamClockFixture : ::testing::Test {
    // Just below the 32-bit wrap of the tick counter.
    FakeClock fake{EncodeDateTime(2026, 1, 1, 8, 0, 0), 4294967296ull - 2500};
    TStuExamInfo info;
    RecordingHost host;
    TExamClock clock{fake, info, host};

    void SetUp() override {
        info.ExamLength = 120;
        info.Set_LeftTime(3600);
        host.clock = &clock;
        clock.Start();
    }
    // Returns what Tick reports, the whole seconds taken off by this one call, which can be 0 or
    // more than 1.
    int Step(uint64_t ms = 1000) {
        fake.Advance(ms);
        return clock.Tick();
    }
};

}  // namespace

// Five steps of 1 s and one of 5 s make 10 s, so 3600 falls to 3590. The host is called once per
// tick, not once per second: six ticks give six refreshes even though ten seconds passed.
TEST_F(ExamClockFixture, CountsDownAcrossTheWrapAndSubtractsAStallAtOnce) {
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(Step(), 1);
        EXPECT_EQ(info.LeftTime(), 3600 - k);
    }
    EXPECT_EQ(Step(5000), 5);  // the message loop was blocked for 5 s
    EXPECT_EQ(info.LeftTime(), 3590);
    // Times are counted in days, so a tolerance of 1e-9 is below a tenth of a millisecond.
    EXPECT_NEAR(clock.NowTime(), EncodeDateTime(2026, 1, 1, 8, 0, 10), 1e-9);
    EXPECT_EQ(host.pending, 6);
    EXPECT_EQ(host.refreshes, 6);
}

// Rounding works on the total since the start, not on each interval. The totals 0.7, 1.4 and 2.1 s
// round to 1, 1 and 2, so the ticks take 1, 0 and 1 s; rounding each 0.7 s alone would have taken
// 3.
TEST_F(ExamClockFixture, LateTimerEventsDoNotDrift) {
    Step(700);
    Step(700);  // 1.4 s -> 1
    Step(700);  // 2.1 s -> 2
    EXPECT_EQ(info.LeftTime(), 3598);
}

// The credit and the elapsed second are applied in the same tick: 3600 + 30 - 1 = 3629. The
// pending field is then zeroed, which keeps the next tick from adding it again, while the total
// field remembers the 30.
TEST_F(ExamClockFixture, InterpretationCreditIsAddedOnce) {
    info.KYAutoAddLeftTime = 30;
    Step();
    EXPECT_EQ(info.LeftTime(), 3629);
    EXPECT_EQ(info.KYAutoAddLeftTime, 0);
    EXPECT_EQ(info.KYAutoAddLeftTimeTotal, 30);
    Step();
    EXPECT_EQ(info.LeftTime(), 3628);
}

TEST_F(ExamClockFixture, StandsStillAfterHandInAndWhilePaused) {
    clock.handedIn = true;
    EXPECT_EQ(Step(), 0);
    clock.handedIn = false;
    clock.paused = true;
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(info.LeftTime(), 3600);
    EXPECT_EQ(host.refreshes, 0);
}

// Each case drops from 2 s to 1 s. The two practice modes refill at that point, before 0 is
// reached, while None simply leaves 1.
TEST_F(ExamClockFixture, PracticeClockStartsAgainInsteadOfRunningOut) {
    const std::vector<std::tuple<TPracticeRestart, int>> cases = {
        {TPracticeRestart::Practice, 3600}, {TPracticeRestart::Preview, 7200}, {TPracticeRestart::None, 1}};
    for (const auto& [mode, expected] : cases) {
        clock.practiceRestart = mode;
        info.Set_LeftTime(2);
        Step();
        EXPECT_EQ(info.LeftTime(), expected);
    }
    // Relies on None being the last case, so the clock has 1 s left and no restart. Taking 5 s
    // from it must clamp at 0 instead of going negative.
    Step(5000);  // the exam-room clock runs out and stays at 0
    EXPECT_EQ(info.LeftTime(), 0);
}

// Each left time is set one second above a check point so that a single step lands on it. Passing
// 360 gives tag 2 and 60 gives tag 3; 660 gives tag 4, but not once another point has been taken.
TEST_F(ExamClockFixture, CheckPointsAreTakenOnceAnd660OnlyBeforeAnyOther) {
    info.Set_LeftTime(361);
    Step();
    EXPECT_EQ(clock.TimeCheckTag(), 2);
    info.Set_LeftTime(661);  // time added back after the 360-s point
    Step();
    EXPECT_EQ(clock.TimeCheckTag(), 2);
    info.Set_LeftTime(61);
    Step();
    EXPECT_EQ(clock.TimeCheckTag(), 3);
    EXPECT_EQ(clock.CheckTimeCounter(), 0);

    // A separate clock is needed because the fixture's one already carries a tag, which blocks the
    // 660 s point.
    FakeClock fake2;
    TStuExamInfo info2;
    TExamClock fresh(fake2, info2, host);
    fresh.Start();
    info2.Set_LeftTime(661);
    fake2.Advance(1000);
    fresh.Tick();
    EXPECT_EQ(fresh.TimeCheckTag(), 4);
}

// Starting at 301, the ticks show 300, 299 and 298. The notice is due at 299 and must not repeat
// at 298. Limited parts and test mode each suppress it; an interpretation paper does so only
// together with KSMode0 of 1, as the cases with just one of the two still show it.
TEST_F(ExamClockFixture, FiveMinuteWarningOnceAndOnlyWhereItBelongs) {
    struct Case {
        bool partsLimited, interpretation;
        int ksMode0;
        bool testMode, shown;
    };
    const std::vector<Case> cases = {
        {false, false, 0, false, true}, {true, false, 0, false, false}, {false, true, 1, false, false},
        {false, true, 0, false, true},  {false, false, 1, false, true}, {false, false, 0, true, false},
    };
    for (const auto& c : cases) {
        FakeClock f;
        TStuExamInfo i;
        RecordingHost h;
        TExamClock ec(f, i, h);
        ec.partsTimeLimited = c.partsLimited;
        ec.interpretationPaper = c.interpretation;
        ec.testMode = c.testMode;
        i.KSMode0 = c.ksMode0;
        i.Set_LeftTime(301);
        ec.Start();
        f.Advance(1000);
        ec.Tick();  // 300: not yet below five minutes
        EXPECT_TRUE(h.notices.empty());
        f.Advance(1000);
        ec.Tick();
        f.Advance(1000);
        ec.Tick();
        const std::vector<std::string> expected =
            c.shown ? std::vector<std::string>{"考试剩余时间已不足5分钟|6"} : std::vector<std::string>{};
        EXPECT_EQ(h.notices, expected) << c.partsLimited << c.interpretation << c.ksMode0 << c.testMode;
    }
}

// Kinds 4, 9 and 10 are saved and kinds 1 and 0 are not. Twenty seconds hold one full interval of
// 15 but not two, so the expected count is exactly 1.
TEST_F(ExamClockFixture, AutoSaveEvery15SecondsOnlyForWrittenKinds) {
    const std::vector<std::tuple<int, size_t>> cases = {{4, 1}, {9, 1}, {10, 1}, {1, 0}, {0, 0}};
    for (const auto& [kind, count] : cases) {
        FakeClock f;
        TStuExamInfo i;
        RecordingHost h;
        h.kind = kind;
        TExamClock ec(f, i, h);
        i.Set_LeftTime(3600);
        ec.Start();
        for (int s = 1; s <= 20; ++s) {
            f.Advance(1000);
            ec.Tick();
            // Pins the lower edge: a save at or before second 14 would mean the throttle is too
            // short.
            if (s == 14) {
                EXPECT_TRUE(h.saves.empty()) << kind;
            }
        }
        EXPECT_EQ(h.saves.size(), count) << kind;
    }
}

// No time passes here, so a save can come only from the forced flag. The first call gives 1; the
// second gives the outer save plus the nested forced one, making 3, while the nested unforced call
// adds nothing.
TEST_F(ExamClockFixture, AutoSaveNowPassesTheThrottleAndTheGuard) {
    host.kind = 4;
    clock.AutoSaveAns(true);
    EXPECT_EQ(host.saves.size(), 1u);
    host.reenter = true;
    clock.AutoSaveAns(true);
    EXPECT_EQ(host.saves.size(), 3u);  // the outer save and the nested bNow one
    clock.AutoSaveAns(false);          // within 15 s of the last
    EXPECT_EQ(host.saves.size(), 3u);
}

namespace {

// Records the part clock's requests as plain strings and counters. The colour flag keeps its
// latest value only, and the event time is dropped so that expected texts stay fixed.
struct PartHost : IPartClockHost {
    std::vector<std::string> notices, events, logs;
    std::vector<bool> partsPage;
    int saves = 0, closes = 0, posts = 0;
    bool lastRed = false;
    void ShowPartsPage(bool onlyIfHidden) override { partsPage.push_back(onlyIfHidden); }
    void SetPartLabels(bool red, int) override { lastRed = red; }
    void ShowDelayMsg(const std::string& t, int c) override {
        notices.push_back(t + "|" + std::to_string(c));
    }
    void PostCheckTimeMsg() override { ++posts; }
    void AddEventRecord(int op, const std::string& t, TDateTime) override {
        events.push_back(std::to_string(op) + " " + t);
    }
    void SaveAnswers() override { ++saves; }
    void CloseMsgWindows() override { ++closes; }
    void Log(TLogType, const std::string& t) override { logs.push_back(t); }
};

// The part is 10 minutes long, and its 302 s left plus 298 s used make up those 600 s. The spaces
// around its name are deliberate: notices and events are expected with the name trimmed.
struct PartClockFixture : ::testing::Test {
    FakeClock fake;
    PartHost host;
    TPartClock clock{fake, host};
    TPartTimes part{" 第一部分 ", 10, 302, 298, false};

    void SetUp() override {
        clock.partsTimeLimited = true;
        clock.current = &part;
        // The running count lives in the clock, not in the part, so it has to be set to match the
        // part's own left time before Start.
        clock.gpCurrentLeftTime = 302;
        clock.Start();
    }
    void Step(uint64_t ms = 1000) {
        fake.Advance(ms);
        clock.Tick();
    }
};

}  // namespace

TEST_F(PartClockFixture, WarnsOnceUnderFiveMinutes) {
    Step();
    Step();
    // Two steps bring 302 to exactly 300, which does not yet count as under five minutes.
    EXPECT_TRUE(host.notices.empty());
    EXPECT_FALSE(host.lastRed);
    Step();  // 300 left
    Step();
    EXPECT_EQ(host.notices, std::vector<std::string>{"“第一部分”的剩余作答时间已不足5分钟。|6"});
    EXPECT_TRUE(host.lastRed);
    // The counter goes on past the first warning, to 2 after the ticks at 299 and 298, yet one
    // notice was shown. Left and used time moved by 4 s in opposite directions, so their sum is
    // still 600.
    EXPECT_EQ(clock.countMsgTime, 2);
    EXPECT_EQ(part.Examlefttime, 298);
    EXPECT_EQ(part.examUseTime, 302);
}

// Show type 2 drops the message box but still counts the warning at 199 s.
TEST_F(PartClockFixture, GroupShowType2CountsTheWarningWithoutABox) {
    clock.questionGroupShowType = 2;
    clock.gpCurrentLeftTime = 200;
    Step();
    EXPECT_TRUE(host.notices.empty());
    EXPECT_EQ(clock.countMsgTime, 1);
}

// The second step takes 3 s from the remaining 1 s, so the count has to stop at 0 and still
// trigger the lock. The part's own left time began at 302 and ends at 0, which shows that it is
// overwritten from the clock's running count.
TEST_F(PartClockFixture, LocksAtZeroSavesAndRecordsOnce) {
    clock.gpCurrentLeftTime = 2;
    Step();
    EXPECT_FALSE(part.GpLocked);
    Step(3000);  // a stall past the end
    EXPECT_TRUE(part.GpLocked);
    EXPECT_EQ(part.Examlefttime, 0);
    EXPECT_EQ(host.events, std::vector<std::string>{"64 “第一部分”<时间用完>"});
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(host.partsPage, std::vector<bool>{false});
    // Dropping the current part is what makes locking a one-time act: the next tick finds no part,
    // records nothing more, and asks for the parts page only if it is hidden.
    EXPECT_EQ(clock.current, nullptr);
    Step();
    EXPECT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.partsPage, (std::vector<bool>{false, true}));
}

// Used time grows from 298 to 302 while both left times keep their starting 302.
TEST_F(PartClockFixture, WithoutLimitsOnlyUseTimeCounts) {
    clock.partsTimeLimited = false;
    Step(4000);
    EXPECT_EQ(part.examUseTime, 302);
    EXPECT_EQ(part.Examlefttime, 302);
    EXPECT_EQ(clock.gpCurrentLeftTime, 302);
}

TEST(TimeCheckCode, SixFreshCharacters) {
    // The fixed seed makes the run repeatable, and both codes are drawn from the same generator,
    // whose advancing state makes them differ.
    std::mt19937 rng(7);
    const std::string a = MakeTimeCheckCode(rng), b = MakeTimeCheckCode(rng);
    EXPECT_EQ(a.size(), 6u);
    EXPECT_EQ(a.find_first_not_of("1234567890abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    EXPECT_NE(a, b);
}

// The left time is the 3600 s held at org minus the seconds the server is past it: 600.4 s later
// gives 3000. A time equal to org is refused as well as an earlier one. For the last valid day the
// span is over two million days, far more seconds than an int holds, so the result is pinned to
// the lowest int.
TEST(ServerReply, GivesLeftTimeOnlyForAMatchingReadableLaterTime) {
    const TDateTime org = EncodeDateTime(2026, 1, 1, 9, 0, 0);
    // std::to_string keeps six decimals, which for days is an error of up to about 0.04 s. The
    // extra 0.4 s keeps the value clear of a whole second.
    const std::string later = std::to_string(org + 600.4 / 86400.0);
    const std::string earlier = std::to_string(org - 1.0);
    struct Case {
        std::map<std::string, std::string> reply;
        std::optional<int> left;
    };
    const std::vector<Case> cases = {
        {{{"VerifyCode", " ab12cd "}, {"ServerTime", later}}, 3000},
        {{{"VerifyCode", "zzzzzz"}, {"ServerTime", later}}, std::nullopt},
        {{{"VerifyCode", "ab12cd"}, {"ServerTime", "not a time"}}, std::nullopt},
        {{{"VerifyCode", "ab12cd"}}, std::nullopt},
        {{{"VerifyCode", "ab12cd"}, {"ServerTime", earlier}}, std::nullopt},
        {{{"VerifyCode", "ab12cd"}, {"ServerTime", std::to_string(org)}}, std::nullopt},
        // A number no date can be is refused; the last day there is leaves nothing of the time.
        {{{"VerifyCode", "ab12cd"}, {"ServerTime", "1e300"}}, std::nullopt},
        {{{"VerifyCode", "ab12cd"}, {"ServerTime", "3000000"}}, std::nullopt},
        {{{"VerifyCode", "ab12cd"}, {"ServerTime", "2958465.5"}}, std::numeric_limits<int>::min()},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto left = LeftTimeFromServerReply(c.reply, "ab12cd", org, 3600, error);
        EXPECT_EQ(left, c.left);
        // An error text is set exactly when no value is returned, so callers can rely on either
        // sign of failure.
        EXPECT_EQ(error.empty(), c.left.has_value());
    }
}

// A correction has to add more than 5 s and stay below a limit that grows with the time since the
// last one. The first allows 29 but not 30, ten minutes allow 59 but not 60, and three minutes
// still allow 29. A negative difference of 20 s is refused.
TEST(LeftTimeCorrection, OnlyAddsWithinTheAllowedDrift) {
    const TDateTime now = EncodeDateTime(2026, 1, 1, 9, 0, 0);
    struct Case {
        int minutesSinceLast;  // -1: first correction
        int diff;
        bool applied;
    };
    const std::vector<Case> cases = {
        {-1, 5, false}, {-1, 6, true},   {-1, 29, true}, {-1, 30, false}, {-1, -20, false},
        {10, 59, true}, {10, 60, false}, {3, 29, true},  {3, 31, false},
    };
    for (const auto& c : cases) {
        TLeftTimeCorrection corr;
        if (c.minutesSinceLast >= 0) corr.LastCorrTime = now - c.minutesSinceLast / 1440.0;
        TStuExamInfo info;
        info.Set_LeftTime(1000);
        int gp = 0;
        EXPECT_EQ(corr.Apply(1000 + c.diff, now, info, nullptr, gp), c.applied)
            << c.minutesSinceLast << " " << c.diff;
        EXPECT_EQ(info.LeftTime(), c.applied ? 1000 + c.diff : 1000);
        // The time of the last correction moves on even when the change was refused, so the next
        // limit is measured from this attempt.
        EXPECT_EQ(corr.LastCorrTime, now);
    }
}

// Spans as long as the range of dates saturate instead of wrapping round.
TEST(LeftTimeCorrection, TheDriftOfAVeryLongSpanSaturates) {
    TLeftTimeCorrection corr;
    corr.LastCorrTime = 1;
    // The span is about 2.96 million days, or 4.26 billion minutes, already beyond the int maximum
    // of 2147483647 before any scaling.
    EXPECT_EQ(corr.AllowedDrift(2958465.5), std::numeric_limits<int>::max());
    TStuExamInfo info;
    info.Set_LeftTime(1000);
    int gp = 0;
    // The lowest int minus 1000 would wrap to 2147482648, a positive difference just under the
    // saturated limit, and would pass as time to add. Computed without wrapping it stays negative
    // and is refused.
    EXPECT_FALSE(corr.Apply(std::numeric_limits<int>::min(), 2958465.5, info, nullptr, gp));
    EXPECT_EQ(info.LeftTime(), 1000);
}

// The part lasts 5 minutes, so left and used time must sum to 300. Adding 20 s to 100 left gives
// 120 and 180; adding it to 290 would give 310, so left stops at 300 and used falls to 0.
TEST(LeftTimeCorrection, MovesThePartWithinItsWholeTime) {
    const TDateTime now = EncodeDateTime(2026, 1, 1, 9, 0, 0);
    struct Case {
        int gp, left, used, diff, newGp, newLeft, newUsed;
    };
    const std::vector<Case> cases = {
        {100, 100, 200, 20, 120, 120, 180},
        {290, 290, 10, 20, 300, 300, 0},  // capped at the part's whole time
    };
    for (const auto& c : cases) {
        TLeftTimeCorrection corr;
        TStuExamInfo info;
        info.Set_LeftTime(1000);
        TPartTimes part{"p", 5, c.left, c.used, false};
        int gp = c.gp;
        ASSERT_TRUE(corr.Apply(1000 + c.diff, now, info, &part, gp));
        EXPECT_EQ(gp, c.newGp);
        EXPECT_EQ(part.Examlefttime, c.newLeft);
        EXPECT_EQ(part.examUseTime, c.newUsed);
    }
}

// Each wait is 20 ms of fake time, so a reply after three waits arrives at 60 ms. A reply with
// another code ends the call within 100 ms with no value, instead of running on to the 5000 ms
// limit.
TEST(CalLeftTimeWithServer, WaitsOnTheClockForTheMatchingReply) {
    const TDateTime org = EncodeDateTime(2026, 1, 1, 9, 0, 0);
    struct Case {
        int replyAfterWaits;  // -1: never
        bool matchingCode;
        std::optional<int> left;
        uint64_t maxWaitedMs;
    };
    const std::vector<Case> cases = {{3, true, 3000, 100},
                                     {1, true, 3000, 20},
                                     {-1, true, std::nullopt, 5000},
                                     {2, false, std::nullopt, 100}};
    for (const auto& c : cases) {
        char serverTime[64];
        // Ten decimals of a day resolve far below a millisecond, so the 600 s offset survives the
        // trip through text.
        std::snprintf(serverTime, sizeof serverTime, "%.10f", org + 600.0 / 86400.0);
        FakeClock fake;
        TRecordingDataModule dm;
        dm.packs[120] = {{"VerifyCode", "stale"}};  // a reply left over from an earlier request
        std::mt19937 rng(1);
        std::string sent;
        int waits = 0;
        std::vector<std::string> errors;
        const uint64_t start = fake.MonotonicMs();
        const auto left = CalLeftTimeWithServer(
            dm, fake, [&](const std::string& code) { sent = code; },
            [&] {
                // The timeout is measured on this clock, so the wait callback has to advance it;
                // otherwise the case without a reply would never end.
                fake.Advance(20);
                // The reply echoes the code captured by the send callback, so this works only
                // because the request is sent before the waiting reaches the chosen count.
                if (++waits == c.replyAfterWaits)
                    dm.packs[120] = {{"VerifyCode", c.matchingCode ? sent : "other1"},
                                     {"ServerTime", serverTime}};
            },
            rng, org, 3600,
            [&](TLogType level, const std::string& t) {
                if (level == lt_Error) errors.push_back(t);
            });
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(sent.size(), 6u);
        EXPECT_LE(fake.MonotonicMs() - start, c.maxWaitedMs);
        // This holds in the timeout case too, where the stale pack was the only one present, so it
        // must have been removed without being taken as the answer.
        EXPECT_EQ(dm.packs.count(120), 0u);  // read replies do not linger
        EXPECT_EQ(errors.empty(), c.left.has_value());
        if (c.replyAfterWaits < 0) {
            EXPECT_EQ(fake.MonotonicMs() - start, 5000u);
            EXPECT_EQ(errors, std::vector<std::string>{"校时失败！"});
        }
    }
}
