// The step machine and the paper flow on a fake view and facade with simulated time: what plays,
// when recording starts and stops, which reports go out, and the automatic hand-in decision.
#include <gtest/gtest.h>

#include <algorithm>

#include "interpretation/support/ky_fake_host.h"

namespace qx {
namespace {

using test::FakeKYHost;
using test::KYQ;
using Seq = std::vector<std::string>;

// Writes the events in the form of a C++ initialiser list, so a failure shows the actual sequence
// in the same shape as the expected one in the table.
std::string Dump(const Seq& s) {
    std::string out;
    for (const auto& e : s) out += "\"" + e + "\",\n";
    return out;
}

// Each KYQ lists kind, sound, beep, stem and recording seconds, then the stem text and whether the
// question is already done. An expected entry starts with the simulated time in milliseconds.
struct SeqCase {
    const char* name;
    std::vector<KYQ> paper;
    int paperType;
    Seq expected;
};

class StepSequence : public ::testing::TestWithParam<SeqCase> {};

// Times are compared exactly, so a changed polling interval shifts the expected numbers. In
// QuestionSimultaneous the stem appears at 400 and stays 5 s, which brings the beep at 5500; the
// beep's second ends at 6500, where the audio starts. Recording begins at 6550 and after 6 s, at
// 12550, stops the audio, which would have played 8 s. The last beep is awaited until 13550, and
// the next step reports the end at 13600.
TEST_P(StepSequence, PlaysRecordsAndReportsInOrder) {
    const SeqCase& c = GetParam();
    FakeKYHost h(c.paper, c.paperType);
    h.Run();
    EXPECT_FALSE(h.failed) << h.stopText;
    EXPECT_EQ(h.events, c.expected) << Dump(h.events);
    // An index equal to the count means that the paper has moved past its last question.
    EXPECT_EQ(h.st.m_questIndex.load(), h.st.Count());
}

// Kind 1 instructions, 2 question, 3 rest, 4 replay check; paper type 1 consecutive, 2 simultaneous.
INSTANTIATE_TEST_SUITE_P(
    KindsByPaperType, StepSequence,
    ::testing::Values(
        SeqCase{"Instructions", {{1, 3}}, 1, {"200 B", "250 play 0", "3400 A 0"}},
        SeqCase{"InstructionsWithoutAudio", {{1, 0}}, 1, {"200 B", "400 A 0"}},
        // audio to its end - beep not awaited - recording - beep awaited
        SeqCase{"QuestionConsecutive",
                {{2, 4, 1, 5, 6, "stem"}},
                1,
                {"200 B", "350 play 0", "4400 beep", "4500 record 6", "10500 beep", "11600 A 0"}},
        // stem read 5 s - beep awaited - audio - recording while it plays - audio stopped - beep awaited
        SeqCase{"QuestionSimultaneous",
                {{2, 8, 1, 5, 6, "stem"}},
                2,
                {"200 B", "400 stem 0", "5500 beep", "6500 play 0", "6550 record 6", "12550 stop play",
                 "12550 beep", "13600 A 0"}},
        SeqCase{"QuestionWithoutRecording", {{2, 4, 1, -1, 0}}, 1, {"200 B", "350 play 0", "4600 A 0"}},
        SeqCase{"QuestionWithoutBeep",
                {{2, 2, 0, -1, 3}},
                1,
                {"200 B", "350 play 0", "2400 record 3", "5600 A 0"}},
        SeqCase{"Rest", {{3, 0, 0, -1, 3}}, 1, {"200 B", "250 rest", "3250 rest end", "3400 A 0"}},
        // the clock stands still from the panel to the confirmation; the buttons come after the window
        SeqCase{"ReplayCheck",
                {{4, 0, 0, -1, 2}},
                2,
                {"200 B", "250 clock stop", "250 panel 1", "250 main 1,0", "250 replay", "2400 buttons",
                 "3400 confirm", "3400 replay stop", "3400 panel 0", "3400 main 1,1", "3400 clock run",
                 "3600 A 0"}},
        SeqCase{"ReplayCheckWithoutWindow", {{4, 0, 0, -1, 0}}, 1, {"200 B", "400 A 0"}},
        SeqCase{"DoneQuestionsAreNotRepeated",
                {{1, 3, 0, -1, 0, "", true}, {3, 0, 0, -1, 1}},
                1,
                {"200 B", "250 rest", "1250 rest end", "1400 A 1"}}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qx

namespace qx {
namespace {

using test::FakeKYHost;
using test::KYQ;

// The answers are 1 for a replay check still to come, 2 for a decision under way and 3 for free to
// hand in. A replay check counts only if it is unfinished and has a window longer than 0 seconds;
// otherwise the hand-in is free.
TEST(KYAutoHand, DecisionTable) {
    struct Case {
        const char* name;
        std::vector<KYQ> paper;
        // A stateBefore of -1 means undecided. index2 is the replay check to go to, or -1 for
        // none: with kinds 2, 2, 3, 4 and index 0 the answer is 1 and index2 becomes 3.
        int index, stateBefore, want, index2;
    } cases[] = {
        {"AlreadyFree", {{2}, {4, 0, 0, -1, 5}}, 0, 3, 3, -1},
        {"PaperFinished", {{2}}, 1, -1, 3, -1},
        {"DecisionUnderWayIsKept", {{2}, {4, 0, 0, -1, 5}}, 0, 2, 2, -1},
        {"ReplayCheckLaterIsPending", {{2}, {2}, {3}, {4, 0, 0, -1, 5}}, 0, -1, 1, 3},
        {"DoneReplayCheckLaterIsNot", {{2}, {4, 0, 0, -1, 5, "", true}}, 0, -1, 3, -1},
        {"ReplayCheckWithoutWindowIsNot", {{2}, {4, 0, 0, -1, 0}}, 0, -1, 3, -1},
        {"CurrentReplayCheckRuns", {{2}, {4, 0, 0, -1, 5}}, 1, -1, 2, -1},
        {"CurrentReplayCheckDone", {{2}, {4, 0, 0, -1, 5, "", true}}, 1, -1, 3, -1},
    };
    for (const auto& c : cases) {
        FakeKYHost h(c.paper);
        // The position and the earlier decision are set directly and the paper never runs, so each
        // row tests the decision alone.
        h.st.m_questIndex = c.index;
        h.st.qx_iAutoHandPaper = c.stateBefore;
        // The result is returned and also kept in the state, where the steps can read it; both
        // have to agree.
        EXPECT_EQ(h.flow.CanAutoHandPaper(), c.want) << c.name;
        EXPECT_EQ(h.st.qx_iAutoHandPaper.load(), c.want) << c.name;
        EXPECT_EQ(h.st.m_questIndex2.load(), c.index2) << c.name;
    }
}

TEST(KYAutoHand, LastQuestionWithoutReplayStopsTheRecordingAndAnswersThree) {
    FakeKYHost h(std::vector<KYQ>{KYQ(2, 1, 0, -1, 30)});
    int answer = 0;
    // One second of audio is over well before 3000 ms and the recording lasts 30 s, so the call
    // falls into the recording and has to stop it at that same moment.
    h.At(3000, [&] { answer = h.flow.CanAutoHandPaper(); });
    h.Run(10000);
    EXPECT_EQ(answer, 3);
    EXPECT_NE(std::find(h.events.begin(), h.events.end(), "3000 stop record"), h.events.end())
        << Dump(h.events);
}

TEST(KYAutoHand, PendingReplayCheckIsReachedThenHandInIsFree) {
    // The first audio plays from about 350 to 4350 ms. The call at 2000 cuts it off and answers 1,
    // the one at 2500 meets the decision under way and gets 2, and by 20000 the replay check is
    // over, which gives 3.
    FakeKYHost h({{2, 4, 1, -1, 10}, {2, 4, 1, -1, 10}, {3, 0, 0, -1, 30}, {4, 0, 0, -1, 2}});
    std::vector<int> answers;
    h.At(2000, [&] { answers.push_back(h.flow.CanAutoHandPaper()); });
    h.At(2500, [&] { answers.push_back(h.flow.CanAutoHandPaper()); });
    h.At(20000, [&] { answers.push_back(h.flow.CanAutoHandPaper()); });
    h.Run(21000);
    EXPECT_EQ(answers, (std::vector<int>{1, 2, 3}));
    // the audio stopped by the decision is no short playback; questions 2 and 3 are passed over
    for (const auto& e : h.events) {
        EXPECT_EQ(e.find("broken"), std::string::npos) << e;
        // Event numbers are zero-based, so "play 1" would be the audio of the second question.
        EXPECT_EQ(e.find("play 1"), std::string::npos) << e;
        EXPECT_EQ(e.find("rest"), std::string::npos) << e;
    }
    EXPECT_NE(std::find(h.events.begin(), h.events.end(), "2000 stop play"), h.events.end())
        << Dump(h.events);
    EXPECT_TRUE(h.st.At(3)->QFinish2);
    EXPECT_EQ(h.st.m_questIndex.load(), 3);  // handed in from here: the paper does not advance
}

TEST(KYSteps, ShortPlaybackEndsTheExamUnlessAHandInCausedIt) {
    for (bool handIn : {false, true}) {
        FakeKYHost h(std::vector<KYQ>{KYQ(2, 10, 0, -1, 0)});
        // The audio ends after 85 percent of its length. This is reported as broken unless
        // qx_ky_bHandPaper says that a hand-in is in progress, in which case the same shortfall is
        // expected.
        h.stopAtPercent = 85;
        h.st.qx_ky_bHandPaper = handIn;
        h.Run(20000);
        const bool broken = std::any_of(h.events.begin(), h.events.end(), [](const std::string& e) {
            return e.find(" broken 85") != std::string::npos;
        });
        EXPECT_EQ(broken, !handIn) << Dump(h.events);
    }
}

// Each row disturbs one thing and names the text that has to reach the examinee. The first row
// needs no setup, because its kind 5 is itself the failure.
TEST(KYSteps, FailuresStopTheStepsWithTheirTexts) {
    struct Case {
        const char* name;
        KYQ q;
        std::function<void(FakeKYHost&)> setup;
        const char* text;
    } cases[] = {
        {"UnknownKind", {5}, {}, "无效口译试题类型：试题20141 类型5"},
        {"AudioCannotStart", {1, 3}, [](FakeKYHost& h) { h.audioStarts = false; }, "音频无法播放"},
        {"AutoSaveRefused", {2, 0, 0, -1, 3}, [](FakeKYHost& h) { h.armOk = false; }, "正在录音，不能保存"},
        {"RecordingNeverStarts",
         {2, 0, 0, -1, 3},
         [](FakeKYHost& h) { h.recordStartDelayMs = -1; },
         "等待界面响应超时（启动录音，30000毫秒）"},
        {"ReplayCannotStart",
         {4, 0, 0, -1, 3},
         [](FakeKYHost& h) { h.replayOk = false; },
         "录音回放失败，系统即将退出。"},
    };
    for (const auto& c : cases) {
        FakeKYHost h({c.q});
        // An empty std::function throws when it is called, so rows without a setup are passed
        // over.
        if (c.setup) c.setup(h);
        // The limit has to be longer than the 30000 ms hand-over timeout, or the row whose
        // recording never starts would end before it fails.
        h.Run(100000);
        EXPECT_TRUE(h.failed) << c.name;
        EXPECT_EQ(h.stopText, c.text) << c.name;
        EXPECT_EQ(h.quitText, c.text) << c.name;  // the tick shows it and quits
    }
}

TEST(KYSteps, BlankRecordingIsReportedAndThePaperGoesOn) {
    // A second question follows so that the test can see the paper go on: index 2 is reached only
    // if the blank recording did not stop the steps.
    FakeKYHost h({{2, 0, 0, -1, 2}, {1, 1}});
    h.recordEmpty = true;
    h.Run();
    EXPECT_TRUE(std::any_of(h.events.begin(), h.events.end(), [](const std::string& e) {
        return e.find(" state 6,2") != std::string::npos;
    })) << Dump(h.events);
    EXPECT_EQ(h.st.m_questIndex.load(), 2);
}

TEST(KYFlow, ResumeStartsAtTheFirstUnfinishedQuestion) {
    FakeKYHost h({{1, 1, 0, -1, 0, "", true}, {1, 1, 0, -1, 0, "", true}, {1, 1}});
    // Start alone picks the position: questions 0 and 1 are done, so it stops at index 2.
    h.flow.Start();
    EXPECT_EQ(h.st.m_questIndex.load(), 2);
    FakeKYHost all({{1, 1, 0, -1, 0, "", true}});
    all.Run(2000);
    // With nothing left to do the index goes straight to the count, and no step thread is started
    // at all.
    EXPECT_EQ(all.st.m_questIndex.load(), 1);
    EXPECT_EQ(all.threadsStarted, 0);
}

// The credit for a question is the time left by the schedule minus the examinee's own, and never
// less than 0. With 300 and 280 that is 20 for each of the two fixed questions, 40 in all; with
// 300 and 320 it is nothing.
TEST(KYFlow, LeftTimeFixGrantsTheShortfallAndNothingWithoutTheSchedule) {
    struct Case {
        int scheduleLeft, examineeLeft, credit;
    } cases[] = {{-2, 100, 0}, {300, 280, 2 * 20}, {300, 320, 0}};
    for (const auto& c : cases) {
        // two finished questions of kinds 1 and 3, one replay check (never fixed)
        FakeKYHost h({{1, 1}, {3, 0, 0, -1, 1}, {4, 0, 0, -1, 0}});
        h.scheduleLeft = c.scheduleLeft;
        h.examineeLeft = c.examineeLeft;
        h.Run();
        EXPECT_EQ(h.credit, c.credit) << c.scheduleLeft << " " << c.examineeLeft;
        // A negative schedule value stands for a structure that could not be read: no credit is
        // given, and the log says so.
        if (c.scheduleLeft < 0) {
            EXPECT_NE(std::find(h.log.begin(), h.log.end(), "读取试卷结构失败，试题20141不补时"),
                      h.log.end());
        }
    }
}

TEST(KYFlow, PauseHoldsThePaperBetweenQuestions) {
    FakeKYHost h({{1, 1}, {1, 1}});
    // Set before the run, so not even the first question starts and the index is still 0 after
    // 5000 ms.
    h.st.qx_bPause = true;
    h.Run(5000);
    EXPECT_EQ(h.st.m_questIndex.load(), 0);
    h.st.qx_bPause = false;
    // Both flags are reset so that the second Run starts from a clean state on the same host and
    // carries the paper on to its end.
    h.stopTimer = false;
    h.failed = false;
    h.Run(20000);
    EXPECT_EQ(h.st.m_questIndex.load(), 2);
}

}  // namespace
}  // namespace qx
