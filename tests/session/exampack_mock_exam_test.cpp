/*
 * Drives the automatic answering of an exam, the choice of a preview paper and the debugging
 * switches against small fakes of the client. The fakes hold what the tested code may ask for and
 * record what it does, so a test sets fields, makes a call and compares what was recorded. No
 * timer runs here: arming is only noted, and a test calls Step itself for each move. The debug
 * switch is the exception, being read from a real ini file in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "model/contracts/answer_controls_intf.h"
#include "model/exam/question.h"
#include "model/services/auto_test.h"
#include "session/commands/invigilator_commands.h"
#include "session/mock/mock_auto_exam.h"
#include "session/mock/preview_and_test.h"

using namespace qx;

namespace {

// Takes the answers given to one question. Options, blanks and editors are counts set by the test;
// what is chosen or typed is kept by index, so an untouched control leaves its containers empty.
struct Controls : IAnswerControls {
    std::string id;
    int options = 0, blanks = 0, editors = 0;
    bool multiple = false;
    std::vector<int> chosen;
    std::map<int, std::string> blankTexts, editorTexts;
    std::string QuestionId() const override { return id; }
    int OptionCount() const override { return options; }
    bool MultipleChoice() const override { return multiple; }
    void ChooseOptions(const std::vector<int>& i) override { chosen = i; }
    int BlankCount() const override { return blanks; }
    void SetBlank(int i, const std::string& t) override { blankTexts[i] = t; }
    int EditorCount() const override { return editors; }
    void SetEditorText(int i, const std::string& t) override { editorTexts[i] = t; }
    bool HasDoneBox() const override { return false; }
    void SetDone(bool) override {}
    std::string CurrentAnswer() const override { return {}; }
};

struct Provider : IAnswerControlsProvider {
    IAnswerControls* current = nullptr;
    std::vector<IAnswerControls*> all;
    IAnswerControls* CurrentAnswerControls() override { return current; }
    std::vector<IAnswerControls*> AllAnswerControls() override { return all; }
};

// Timer calls only change armed and armedMs, while navigation is appended to calls in order, which
// lets a test compare the exact sequence. The initial -1 in armedMs tells never armed apart from
// armed with 0 ms.
struct MockExamCtx : IMockExamContext {
    TQuestion* question = nullptr;
    Provider provider;
    bool armed = false, last = false, lastOfPart = false, canSwitch = true, sample = false;
    int armedMs = -1, showType = 0, nextPart = -1;
    std::vector<std::string> calls;
    void ArmTimer(int ms) override {
        armed = true;
        armedMs = ms;
    }
    void DisarmTimer() override { armed = false; }
    bool TimerArmed() override { return armed; }
    bool SampleCountdownRunning() override { return sample; }
    TQuestion* CurrentQuestion() override { return question; }
    bool CanSwitchQuestion() override { return canSwitch; }
    IAnswerControlsProvider* Controls() override { return &provider; }
    int QuestionGroupShowType() override { return showType; }
    void ShowClient(bool q, int part) override {
        calls.push_back("ShowClient(" + std::to_string(q) + "," + std::to_string(part) + ")");
    }
    bool IsLastQuestion(TQuestion*) override { return last; }
    bool IsLastQuestionOfPart(TQuestion*) override { return lastOfPart; }
    void CheckIfAllGroupLocked() override { calls.push_back("CheckIfAllGroupLocked"); }
    int NextPartIndex() override { return nextPart; }
    void GoToNextQuestion() override { calls.push_back("next"); }
    void GoToPrioQuestion() override { calls.push_back("prior"); }
    void Pause(int ms) override { calls.push_back("pause " + std::to_string(ms)); }
};

// The mock is built from ctx and flags, so both must be declared before it. The fixed seed keeps
// the random choices repeatable, and the question and its controls get the same id, Q1.
struct MockFixture : ::testing::Test {
    MockExamCtx ctx;
    TRefreshState flags;
    TMockAutoExam mock{ctx, flags};
    TQuestion q;
    Controls c;
    void SetUp() override {
        mock.SeedForTest(11);
        flags.qx_bAutoExam2 = true;
        q.QuestionID = "Q1";
        c.id = "Q1";
        ctx.question = &q;
        ctx.provider.current = &c;
    }
    bool Called(const std::string& s) const {
        for (const auto& x : ctx.calls)
            if (x == s) return true;
        return false;
    }
};

}  // namespace

TEST_F(MockFixture, DelayIsNMinusOneOrN) {
    EXPECT_EQ(mock.QX_AutoExamDelay(1), 0);
    EXPECT_EQ(mock.QX_AutoExamDelay(0), 0);
    // With 5 the delay is either 4 or 5; 200 draws are plenty to see both, and comparing the exact
    // set also rules out other values.
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) seen.insert(mock.QX_AutoExamDelay(5));
    EXPECT_EQ(seen, (std::set<int>{4, 5}));
}

TEST_F(MockFixture, ArmingIsGuarded) {
    flags.iAutoExamInterval = 1;
    mock.QX_AutoExam();
    EXPECT_TRUE(ctx.armed);
    // An interval of 1 gives a delay of 0, which still arms the timer.
    EXPECT_EQ(ctx.armedMs, 0);
    ctx.armed = false;
    flags.qx_bAutoExam2 = false;  // paused from the view's menu
    mock.QX_AutoExam();
    EXPECT_FALSE(ctx.armed);
}

TEST_F(MockFixture, AnswersByKindAndMovesOn) {
    struct Case {
        int kind;
        int options, blanks, editors;
        bool multiple;
    };
    for (const Case& k : {Case{1, 4, 0, 0, false}, Case{2, 5, 0, 0, true}, Case{3, 2, 0, 0, false},
                          Case{4, 0, 3, 0, false}, Case{9, 0, 0, 2, false}}) {
        q.QuestionType = k.kind;
        // Answers from the previous kind must not count for this one. The reset also wipes the id,
        // which is why it is set again.
        c = Controls{};
        c.id = "Q1";
        c.options = k.options;
        c.blanks = k.blanks;
        c.editors = k.editors;
        c.multiple = k.multiple;
        ctx.calls.clear();
        mock.Step();
        if (k.options) {
            ASSERT_FALSE(c.chosen.empty()) << k.kind;
            if (!k.multiple) {
                EXPECT_EQ(c.chosen.size(), 1u);
            }
            for (int i : c.chosen) EXPECT_LT(i, k.options);
        }
        EXPECT_EQ(c.blankTexts.size(), static_cast<size_t>(k.blanks)) << "every blank is filled";
        EXPECT_EQ(c.editorTexts.size(), static_cast<size_t>(k.editors));
        for (auto& [i, t] : c.blankTexts) EXPECT_EQ(t.rfind("auto answer ", 0), 0u);
        EXPECT_TRUE(Called("ShowClient(1,-1)"));
        EXPECT_TRUE(Called("next"));
        EXPECT_FALSE(mock.bAutoExaming);
    }
}

TEST_F(MockFixture, LastQuestionStepsBackAndDoneQuestionsAreSkipped) {
    q.QuestionType = 1;
    c.options = 4;
    ctx.last = true;
    mock.Step();
    EXPECT_TRUE(Called("prior"));
    EXPECT_FALSE(Called("next"));

    ctx.calls.clear();
    // The first step filled chosen; without clearing it, the check that a finished question gets
    // no answer would fail.
    c.chosen.clear();
    q.QFinish = true;
    ctx.last = false;
    ctx.lastOfPart = true;
    ctx.nextPart = 2;
    mock.Step();
    EXPECT_TRUE(c.chosen.empty());
    // At the end of a part the lock check comes first, then part 2 is shown, the index taken from
    // nextPart; there is no next or prior call.
    EXPECT_EQ(ctx.calls, (std::vector<std::string>{"CheckIfAllGroupLocked", "ShowClient(0,2)"}));

    ctx.calls.clear();
    ctx.question = nullptr;
    mock.Step();
    EXPECT_TRUE(ctx.calls.empty());
}

// With show type 2 the controls come from the provider's full list and are matched by id against
// the sub-questions: C1a and C1b are answered, while X is left alone although it has options too.
TEST_F(MockFixture, GroupedCompositeAnswersEachSubQuestion) {
    TCompagesQuestion comp;
    comp.QuestionID = "C1";
    comp.QuestionType = 1;
    for (const char* id : {"C1a", "C1b"}) {
        auto sub = std::make_unique<TExternalQuestion>();
        sub->subquestionid = id;
        comp.SubQuestionList.push_back(std::move(sub));
    }
    Controls a, b, other;
    a.id = "C1a";
    b.id = "C1b";
    other.id = "X";
    for (Controls* x : {&a, &b, &other}) x->options = 3;
    ctx.provider.all = {&a, &b, &other};
    ctx.showType = 2;
    ctx.question = &comp;
    mock.Step();
    EXPECT_FALSE(a.chosen.empty());
    EXPECT_FALSE(b.chosen.empty());
    EXPECT_TRUE(other.chosen.empty());
}

namespace {

struct Preview : IPreviewContext {
    std::optional<std::string> chosen;
    std::string current = "P1";
    bool yes = false;
    int asked = 0, terminated = 0;
    std::optional<std::string> SelectPaper() override { return chosen; }
    std::string CurrentPaperId() override { return current; }
    TRunRules practice;
    const TRunRules& Rules() override {
        practice.Settle(TRunWay::Practice, false);
        return practice;
    }
    bool AskYesNo(const std::string& t, const std::string& c) override {
        ++asked;
        EXPECT_EQ(t + "|" + c, "是否重新预览当前试卷？|提示信息");
        return yes;
    }
    void Terminate() override { ++terminated; }
};

struct Driver : IClientTest {
    int state = -1;
    ITestControl* save = nullptr;
    void SetCtrlInfo(const TTest_CtrlInfo& i) override { save = i.Main_Save; }
    void Set_State(int s) override { state = s; }
};

}  // namespace

TEST(ExamPackPreview, PaperChoiceRestartsThroughTheArguments) {
    Preview p;
    TRestartState r{{"CallByExamStudent2", "/tmp/a b.zip", "1"}, false};
    EXPECT_FALSE(QX_EpaperPreview_SelectPaper(p, r));  // cancelled
    p.chosen = "P1";
    EXPECT_FALSE(QX_EpaperPreview_SelectPaper(p, r));  // the paper on display, answered No
    EXPECT_EQ(p.asked, 1);
    EXPECT_FALSE(r.qx_bRestart);
    // Differs from the paper on display, so the choice goes through although yes is still false.
    p.chosen = "P2;rm -rf";
    EXPECT_TRUE(QX_EpaperPreview_SelectPaper(p, r));
    EXPECT_TRUE(r.qx_bRestart);
    EXPECT_EQ(p.terminated, 1);
    // The id goes in after an equals sign and before the trailing 2 of CallByExamStudent2. It
    // stays within one argument, space and semicolon included, and the other two arguments are
    // unchanged.
    EXPECT_EQ(r.args, (std::vector<std::string>{"CallByExamStudent=P2;rm -rf2", "/tmp/a b.zip", "1"}));
}

TEST(ExamPackPreview, TestHookAndDebugToolsAreOffUnlessAsked) {
    DoTest(nullptr, nullptr, nullptr);  // no driver: nothing
    Driver d;
    int dummy = 0;
    // Only the address matters: Driver stores the pointer and the test compares it. It really
    // points to an int, so calling through it would be undefined.
    auto* save = reinterpret_cast<ITestControl*>(&dummy);
    DoTest(&d, save, nullptr);
    EXPECT_EQ(d.state, 3);
    EXPECT_EQ(d.save, save);

    FakeClock clock(EncodeDateTime(2020, 1, 1));
    int saves = 0;
    const std::string app = ::testing::TempDir() + "qx_debugtools_" + std::to_string(::getpid());
    std::filesystem::create_directories(app + "/Config");
    EXPECT_FALSE(QX_DebugToolsEnabled(app));
    // The unnamed stream closes at the end of this statement, so the text is written out before
    // the next call reads it. The folder had to be created first because a stream does not create
    // one.
    std::ofstream(app + "/Config/local.ini") << "[sys]\nDebugTools=1\n";
    EXPECT_TRUE(QX_DebugToolsEnabled(app));
    std::filesystem::remove_all(app);

    // Switched off, each call reports false and has no effect: part stays 900, nothing is saved
    // and the clock keeps its time.
    TDebugTools off(false);
    int part = 900;
    EXPECT_FALSE(off.ToggleDebug());
    EXPECT_FALSE(off.TakePartTime(part));
    EXPECT_FALSE(off.StressTick(true, clock, [&] { ++saves; }));
    EXPECT_EQ(part, 900);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(clock.Now(), EncodeDateTime(2020, 1, 1));  // the time is left alone

    TDebugTools on(true);
    EXPECT_TRUE(on.ToggleDebug());
    EXPECT_TRUE(on.TakePartTime(part));
    EXPECT_EQ(part, 600);
    // The label shows the count before this tick, so two ticks give 0 and 1 while the save ran
    // twice.
    EXPECT_EQ(on.StressTick(true, clock, [&] { ++saves; }), "停止(0)");
    EXPECT_EQ(on.StressTick(true, clock, [&] { ++saves; }), "停止(1)");
    EXPECT_EQ(saves, 2);
}
