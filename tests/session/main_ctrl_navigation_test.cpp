// Navigation rules: the answer-control ways, the part guard with its event records, the order of
// timed parts, moves that follow the view, the keys and the start of answering.
#include <gmock/gmock.h>

#include "model/contracts/client_intf.h"
#include "model/exam/paper_answer.h"
#include "session/support/main_ctrl_fixture.h"

namespace {

using qxtest::PartSpec;
using qxtest::Rec;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Flows 0-3 in the first part, 4-6 in the second.
std::vector<PartSpec> TwoParts() {
    return {{"G1", "第一部分", {{"Q1"}, {"Q2"}, {"Q3"}, {"Q4"}}, "", "30", 1800, 0},
            {"G2", "第二部分", {{"Q5"}, {"Q6"}, {"Q7"}}, "", "20", 1200, 0}};
}

class NavigationTest : public qxtest::MainCtrlTest {
protected:
    // Makes flow n the current question, answered or not.
    void SetCurrent(int n, bool answered) {
        ASSERT_TRUE(ctrl->SaveOneQuest(Q(n)->Get_QuestionKey(), answered ? "A" : ""));
    }
    // The paper show's calls less its queries.
    std::vector<std::string> ShowCalls() const {
        std::vector<std::string> r;
        for (const auto& c : show->calls)
            if (c != "fnGetCurrentQuestion" && c != "CanSwitchQuestion") r.push_back(c);
        return r;
    }
};

TEST_F(NavigationTest, AnswerControlWays) {
    struct Case {
        std::string way;
        int current;  // -1: none
        bool answered;
        int target;
        bool allowed;
        std::string message;  // "" none
    };
    const std::vector<Case> cases = {
        {"0", 4, false, 0, true, ""},
        {"0", 4, false, 6, true, ""},
        {"7", 4, false, 6, true, ""},  // any other value is free
        {"2", -1, false, 0, true, ""},
        {"2", -1, false, 1, false, "不能越题作答！"},
        {"2", 4, false, 5, false, "当前题目尚未作答！"},
        {"2", 4, false, 4, true, ""},
        {"2", 4, false, 3, false, "不能回退！"},
        {"2", 4, true, 5, true, ""},
        {"2", 4, true, 6, false, "不能越题作答！"},
        {"1", 1, false, 3, true, ""},  // same part
        {"1", 1, false, 5, true, ""},  // other part, no time limits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way + " " + std::to_string(c.current) + "->" + std::to_string(c.target));
        Install(qxtest::MakePaper(TwoParts()));
        tk->AnzControlWay = c.way;
        presenter.calls.clear();
        auto& ctrl_ = Shown();
        if (c.current >= 0) {
            SetCurrent(c.current, c.answered);
            ctrl_.GpOnClick(ctrl_.GetQuestByQFlowID(c.current)->QPartID);
        }
        EXPECT_EQ(ctrl_.CanGotoQuest(Q(c.target)), c.allowed);
        if (c.message.empty()) {
            EXPECT_THAT(presenter.calls, IsEmpty());
        } else {
            ASSERT_EQ(presenter.calls.size(), 1u);
            EXPECT_EQ(presenter.calls[0].text, c.message);
            EXPECT_EQ(presenter.calls[0].caption, "信息提示");
        }
    }
}

TEST_F(NavigationTest, ByPartsALockedPartRefusesEntry) {
    Install(qxtest::MakePaper(TwoParts()));
    tk->AnzControlWay = "1";
    auto& c = Shown();
    c.g_GpTimeLimited = true;
    ASSERT_TRUE(c.GpOnClick(0));
    c.SetGpLocked(1, true);
    EXPECT_FALSE(c.CanGotoQuest(Q(5)));
    EXPECT_THAT(Boxes(), ElementsAre("ShowDelayMsg:“第二部分”已经作答，不能返回"));
    EXPECT_TRUE(c.CanGotoQuest(Q(2)));
    // The lock noted after a break is cleared silently once.
    presenter.calls.clear();
    session.G_bLastGroupIdOnBreak = true;
    EXPECT_FALSE(c.CanGotoQuest(Q(5)));
    EXPECT_THAT(presenter.calls, IsEmpty());
    EXPECT_FALSE(session.G_bLastGroupIdOnBreak);
}

TEST_F(NavigationTest, PartGuardLeavingWithACodeAndEnteringByConfirmation) {
    Install(qxtest::MakePaper(TwoParts()));
    auto& c = Shown();
    c.g_GpTimeLimited = true;
    // Entering the first part: no current part yet, the examinee confirms.
    presenter.answers = {true};
    EXPECT_TRUE(c.AskLockGroup(Q(0), false));
    EXPECT_THAT(
        Boxes(),
        ElementsAre("ShowBooleanMsg:您选择进入“第一部分”，该部分共4题，作答时限30分钟。\r确定进入作答吗？"));
    EXPECT_THAT(recs, ElementsAre(Rec{61, "“第一部分”"}, Rec{62, "“第一部分”<选择进入>"}));
    EXPECT_TRUE(session.qx_bNewGroupFirstShow);
    ASSERT_TRUE(c.GpOnClick(0));
    SetCurrent(0, true);
    SetCurrent(1, true);

    // Leaving with two questions unanswered: Cancel keeps the part open and unlocked.
    recs.clear();
    presenter.calls.clear();
    calls.clear();
    presenter.answers = {false};
    EXPECT_FALSE(c.AskLockGroup(Q(4), false));
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].text,
              "“第一部分”还有2题未做。离开后，该部分的所有作答结果将不能查看或更改。如果确定要离开，请输入验"
              "证码后点击确定。");
    EXPECT_EQ(presenter.calls[0].type, 1);
    EXPECT_EQ(presenter.calls[0].verify, '5');
    EXPECT_THAT(recs, ElementsAre(Rec{63, "“第一部分”"}));
    EXPECT_FALSE(c.Groups()[0].GpLocked);
    EXPECT_THAT(calls, Not(Contains("saveAns")));

    // OK with the code, then confirming the new part: the part left is locked and saved.
    recs.clear();
    presenter.answers = {true, true};
    EXPECT_TRUE(c.AskLockGroup(Q(4), false));
    EXPECT_THAT(recs, ElementsAre(Rec{63, "“第一部分”"}, Rec{64, "“第一部分”<验证码5>"},
                                  Rec{61, "“第二部分”"}, Rec{62, "“第二部分”<选择进入>"}));
    EXPECT_TRUE(c.Groups()[0].GpLocked);
    EXPECT_TRUE(session.qx_bSave);
    EXPECT_THAT(calls, Contains("saveAns"));
    // The code digit is 0 to 8, drawn below 9.
    EXPECT_LT(digit, 9u);
}

TEST_F(NavigationTest, PartGuardOfTheMockExamAndOfTheRequiredPart) {
    Install(qxtest::MakePaper(TwoParts()));
    auto& c = Shown();
    c.g_GpTimeLimited = true;
    c.bAutoExam = true;
    ASSERT_TRUE(c.GpOnClick(0));
    EXPECT_TRUE(c.AskLockGroup(Q(4), false));
    EXPECT_THAT(recs, ElementsAre(Rec{63, "“第一部分”"}, Rec{64, "“第一部分”<模考自动离开>"},
                                  Rec{61, "“第二部分”"}, Rec{62, "“第二部分”<模考自动进入>"}));
    EXPECT_THAT(presenter.calls, IsEmpty());

    // Without a current part, the required next part is entered without asking.
    Install(qxtest::MakePaper(
        {{"G1", "甲", {{"Q1"}}, "", "10", 600, 2}, {"G2", "乙", {{"Q2"}}, "", "10", 600, 1}}));
    auto& d = Shown();
    d.g_GpTimeLimited = true;
    recs.clear();
    d.CheckIfAllGroupLocked(true);
    ASSERT_EQ(d.QuestionGroupIndex(), 1);
    EXPECT_TRUE(d.AskLockGroup(Q(1), false));
    EXPECT_THAT(recs, ElementsAre(Rec{61, "“乙”"}, Rec{62, "“乙”<自动进入>"}));
    // A check only looks at the lock.
    d.SetGpLocked(0, true);
    EXPECT_FALSE(d.AskLockGroup(Q(0), true));
    // Without part time limits every move is allowed.
    d.g_GpTimeLimited = false;
    EXPECT_TRUE(d.AskLockGroup(Q(0), false));
}

TEST_F(NavigationTest, RequiredOrderOfTimedParts) {
    Install(qxtest::MakePaper({{"G1", "A", {{"Q1"}}, "", "10", 600, 3},
                               {"G2", "B", {{"Q2"}}, "", "10", 600, 1},
                               {"G3", "C", {{"Q3"}}, "", "10", 600, 2}}));
    auto& c = Shown();
    c.g_GpTimeLimited = true;
    EXPECT_FALSE(c.CheckIfAllGroupLocked(true));
    EXPECT_EQ(c.QuestionGroupIndex(), 1);
    // Entering a part out of order is refused with both titles.
    EXPECT_FALSE(c.IsCanIn(2, true));
    EXPECT_THAT(Boxes(), ElementsAre("ShowDelayMsg:不能进入“C”部分，当前部分作答完毕后将自动进入“B”部分。"));
    // A part that was entered, or unlocked by the invigilator, is never the required one.
    Install(qxtest::MakePaper(
        {{"G1", "A", {{"Q1"}}, "", "10", 300, 1}, {"G2", "B", {{"Q2"}}, "", "10", 600, 2}}));
    auto& d = Shown();
    d.g_GpTimeLimited = true;
    d.CheckIfAllGroupLocked(true);
    EXPECT_EQ(d.QuestionGroupIndex(), 1);
    d.SetGpLocked(0, true);
    d.SetGpLocked(1, true);
    EXPECT_TRUE(d.CheckIfAllGroupLocked(true));
    EXPECT_EQ(d.QuestionGroupIndex(), -1);
}

TEST_F(NavigationTest, MinimumTimeInTheCurrentPart) {
    Install(qxtest::MakePaper(
        {{"G1", "第一部分 听力", {{"Q1"}}, "10", "30", 1800}, {"G2", "B", {{"Q2"}}, "", "10", 600}}));
    auto& c = Shown();
    c.g_GpTimeLimited = true;
    ASSERT_TRUE(c.GpOnClick(0));
    c.g_GpCurrentLeftTime = 25 * 60;  // 5 of 10 minutes used
    EXPECT_FALSE(c.IsCanIn(1, false));
    EXPECT_THAT(Boxes(), ElementsAre("ShowDelayMsg:“第一部分 听力”至少需要作答 10 分钟，才能进入其它部分！"));
    c.g_GpCurrentLeftTime = 19 * 60;
    EXPECT_TRUE(c.IsCanIn(1, false));
}

TEST_F(NavigationTest, TileClickMovesTheViewAndTheBoard) {
    Install(qxtest::MakePaper(TwoParts()));
    auto& c = Shown();
    show->calls.clear();
    c.onQuestImageClick(1, 1);
    EXPECT_THAT(ShowCalls(),
                ElementsAre("DoOnMinProcess", "DoSaveAns", "Set_SubQuestionIndex(5)", "GoToQuest(Q6)"));
    EXPECT_EQ(c.CurrentQuest().questIndex, 5);
    EXPECT_EQ(c.CurrGroupIndex(), 1);
    EXPECT_TRUE(c.Groups()[1].tiles[1].selectMark);
    EXPECT_EQ(c.Groups()[1].sign, "-");
    // A click while a change is under way does nothing.
    show->calls.clear();
    *show->changing = true;
    c.onQuestImageClick(0, 0);
    EXPECT_THAT(ShowCalls(), IsEmpty());
}

TEST_F(NavigationTest, NextQuestAtTheEndOfAPart) {
    Install(qxtest::MakePaper(TwoParts()));
    auto& c = Shown();
    show->currentQuestion = Q(3);  // last of the first part
    c.NextQuest();
    EXPECT_EQ(c.CurrGroupIndex(), 1);
    EXPECT_THAT(ShowCalls(), Not(Contains("NextQuest")));
    show->currentQuestion = Q(6);  // last of the paper
    show->calls.clear();
    c.NextQuest();
    EXPECT_EQ(c.CurrGroupIndex(), 1);
    EXPECT_THAT(ShowCalls(), IsEmpty());
    // Inside a part the view moves and the board follows it.
    show->currentQuestion = Q(4);
    show->calls.clear();
    c.NextQuest();
    EXPECT_THAT(ShowCalls(), ElementsAre("NextQuest"));
    EXPECT_EQ(c.CurrentQuest().questIndex, 4);
    EXPECT_TRUE(c.QX_IsLastQuestion(Q(6)));
    EXPECT_FALSE(c.QX_IsLastQuestion(Q(5)));
}

TEST_F(NavigationTest, KeysReachTheView) {
    Install(qxtest::MakePaper(TwoParts()));
    struct Case {
        int key;
        bool ctrl, shift;
        int16_t state;
        bool debugSwitch;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {20, false, false, -128, false, {"SetExtData({\"VK_CAPITAL\":1})"}},
        {20, false, false, -127, false, {"SetExtData({\"VK_CAPITAL\":0})"}},
        {20, false, false, 1, false, {"SetExtData({\"VK_CAPITAL\":0})"}},
        {45, false, false, -128, false, {}},  // Insert is blocked
        {119, true, true, 0, false, {}},      // debug switch off by default
        {119, true, true, 0, true, {"SetExtData({\"QX_Debug\":1})"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        keyState = k.state;
        settings.debugSwitch = k.debugSwitch;
        auto& c = Shown();
        c.OnKeyProcess(k.key, k.ctrl, k.shift);  // before a part: ignored
        ASSERT_TRUE(c.GpOnClick(0));
        show->calls.clear();
        c.OnKeyProcess(k.key, k.ctrl, k.shift);
        EXPECT_EQ(ShowCalls(), k.expected);
    }
}

TEST_F(NavigationTest, WholeLayoutSwitchesPartLimitsOffAtTheStart) {
    Install(qxtest::MakePaper(TwoParts()));
    tk->PaperShowWay = "Whole";
    auto& c = Shown();
    c.g_GpTimeLimited = true;
    c.ShowSpecQuestion();
    c.ShowSpecQuestion2();
    EXPECT_FALSE(c.g_GpTimeLimited);
    EXPECT_THAT(calls, Contains("startExamClock"));
    EXPECT_EQ(c.CurrentQuest().questIndex, 0);
    EXPECT_TRUE(c.AskLockGroup(Q(5), false));
    EXPECT_THAT(recs, IsEmpty());
}

TEST_F(NavigationTest, ResumeByPartsReturnsToThePartOfTheBreak) {
    struct Observer : qx::IMainCtrlObserver {
        void ShowClientRequested(bool page, int group) override {
            shown.push_back(std::to_string(page) + "/" + std::to_string(group));
        }
        std::vector<std::string> shown;
    };
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked);
        Install(qxtest::MakePaper(TwoParts()));
        tk->AnzControlWay = "1";
        session.g_StuExamInfo->KSMode = 1;
        session.G_LastGroupIdOnBreak = "G2";
        Observer o;
        auto& c = Shown();
        c.SetObserver(&o);
        if (locked) c.SetGpLocked(1, true);
        show->calls.clear();
        c.ShowSpecQuestion();
        if (!locked) {
            EXPECT_EQ(c.CurrGroupIndex(), 1);
            EXPECT_EQ(c.CurrentQuest().questIndex, 4);
            EXPECT_THAT(ShowCalls(), Contains("GoToQuest(Q5)"));
            EXPECT_THAT(o.shown, IsEmpty());
        } else {
            EXPECT_EQ(c.CurrGroupIndex(), -1);
            EXPECT_THAT(o.shown, ElementsAre("0/-1"));  // the part choice
        }
        // Every panel is opened at the start.
        for (const auto& g : c.Groups()) EXPECT_EQ(g.sign, "-");
    }
}

TEST_F(NavigationTest, FirstUnansweredQuestionAndNextOpenPart) {
    Install(qxtest::MakePaper(TwoParts()));
    auto& c = Shown();
    for (int f : {0, 1, 2, 3, 4}) SetCurrent(f, true);
    c.TryShowFirstUndoQuestion();
    EXPECT_EQ(c.CurrentQuest().questIndex, 5);
    EXPECT_EQ(c.CurrGroupIndex(), 1);
    EXPECT_EQ(c.GetUnFinshCount(1), 2);
    EXPECT_EQ(c.GetUnFinshCount(0), 0);
    EXPECT_EQ(c.GetUnFinshCount(7), 0);
    EXPECT_EQ(c.GetNextGroup(), 0);  // none after the current part: the first open one before it
    c.SetGpLocked(0, true);
    EXPECT_EQ(c.GetNextGroup(), -1);
    // By parts only the current part is searched.
    tk->AnzControlWay = "1";
    for (int f : {5, 6}) SetCurrent(f, true);
    c.GpOnClick(1);
    const int before = c.CurrentQuest().questIndex;
    c.TryShowFirstUndoQuestion();
    EXPECT_EQ(c.CurrentQuest().questIndex, before);
}

TEST_F(NavigationTest, PanelHeightsAndTitles) {
    struct Case {
        int tiles, height;
    };
    for (const auto& [n, h] : std::vector<Case>{{0, 40}, {1, 71}, {5, 76}, {6, 107}, {11, 143}}) {
        qx::TQuestGroup g;
        g.tiles.resize(static_cast<size_t>(n));
        EXPECT_EQ(g.ExpandedHeight(), h) << n;
    }
    EXPECT_EQ(qx::GetLeftPart("  第一部分 听力 ", false), "“第一部分 听力”");
    EXPECT_EQ(qx::GetLeftPart("  第一部分 听力 ", true), "“第一部分”");
    // Opening and closing a panel re-stacks the board.
    Install(qxtest::MakePaper(TwoParts()));
    auto& c = Shown();
    c.lblDoClick(0);
    EXPECT_EQ(c.Groups()[0].viewHeight, 76);  // four tiles
    EXPECT_EQ(c.Groups()[1].top, 76);
    c.lblDoClick(0);
    EXPECT_EQ(c.Groups()[0].viewHeight, 35);
    EXPECT_EQ(c.Groups()[1].top, 35);
}

class StartAnsweringTest : public NavigationTest {
protected:
    void SetUp() override {
        way = qx::TRunWay::ExamRoom;
        NavigationTest::SetUp();
        dataModule = &dm;
        Install(qxtest::MakePaper(TwoParts()));
    }
    qx::TMainCtrl& Make() {
        MakeCtrl();
        return *ctrl;
    }
    qx::TRecordingDataModule dm;
};

TEST_F(StartAnsweringTest, RepliesOfTheInvigilator) {
    struct Case {
        std::string mark, time;
        bool result;
        bool autoExam;
        std::string box;
    };
    const std::vector<Case> cases = {
        {"9", "46023.5", true, false, ""},
        {"11", "46023.5", true, true, ""},
        {"12", "46023.5", false, false, "ShowDelayMsg:考生端版本不正确。"},
        {"13", "46023.5", false, false, "ShowDelayMsg:考生已经在其它电脑上登录。"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mark);
        presenter.calls.clear();
        calls.clear();
        auto& c = Make();
        onWait = [&] { dm.packs[107] = {{"startmark", k.mark}, {"servertime", k.time}, {"PfType", "1"}}; };
        EXPECT_EQ(c.StartAnswerQuestion(), k.result);
        EXPECT_EQ(c.bAutoExam, k.autoExam);
        if (k.result) {
            EXPECT_DOUBLE_EQ(c.OrgServerTime, 46023.5);
            EXPECT_EQ(session.G_iEPfType, 1);
            EXPECT_THAT(presenter.calls, IsEmpty());
        } else {
            EXPECT_THAT(Boxes(), ElementsAre(k.box));
            EXPECT_EQ(presenter.calls[0].delay, 30);
            EXPECT_THAT(calls, ElementsAre("lift", "endClient"));
        }
    }
    // Event records of the session go to the data module given.
    session.qx_AddToLogRecList(61, "x", 1.0);
    ASSERT_EQ(dm.records.size(), 1u);
    EXPECT_EQ(dm.records[0].remark, "x");
}

// The session outlives its controllers, and the next subject's controller is made before the
// earlier one goes: the earlier one's going leaves the later one's bindings in place, and once the
// last one goes none reaches its controller or data module.
TEST_F(StartAnsweringTest, TheSessionsBindingsFollowTheLiveController) {
    Make();
    std::unique_ptr<qx::TMainCtrl> earlier = std::move(ctrl);
    qx::TRecordingDataModule later;
    dataModule = &later;
    Make();
    earlier.reset();

    ASSERT_TRUE(session.qx_SendStuState) << "the state reports of the next subject stay bound";
    EXPECT_TRUE(session.qx_SendStuState());
    EXPECT_THAT(calls, Contains("sendStuState"));
    session.qx_AddToLogRecList(61, "x", 1.0);
    EXPECT_THAT(dm.records, IsEmpty());
    EXPECT_EQ(session.QX_GetCurrentLogList(), "61,1.000000,x");

    ctrl.reset();
    calls.clear();
    session.qx_AddToLogRecList(62, "y", 1.0);
    EXPECT_THAT(later.records, IsEmpty()) << "no event record reaches a data module after its controller";
    EXPECT_EQ(session.QX_GetCurrentLogList ? session.QX_GetCurrentLogList() : std::string(), "");
    EXPECT_FALSE(session.qx_SendStuState && session.qx_SendStuState());
    EXPECT_THAT(calls, IsEmpty());
}

TEST_F(StartAnsweringTest, UnreadableServerTimeIsAFailedReply) {
    auto& c = Make();
    onWait = [&] { dm.packs[107] = {{"startmark", "9"}, {"servertime", "not a time"}}; };
    presenter.answers = {false};  // no retry after a minute of failures
    EXPECT_FALSE(c.StartAnswerQuestion());
    EXPECT_THAT(Boxes(), ElementsAre("ShowBooleanMsg:请求作答失败，是否重试?"));
    EXPECT_THAT(calls, ElementsAre("endOwn"));
    EXPECT_GE(waited, 60000);
    EXPECT_EQ(c.OrgServerTime, 0);
}

TEST_F(StartAnsweringTest, NoReplyTimesOutAndAsksEveryMinute) {
    auto& c = Make();
    presenter.answers = {true, false};
    EXPECT_FALSE(c.StartAnswerQuestion());
    EXPECT_THAT(Boxes(), ElementsAre("ShowBooleanMsg:请求作答失败，是否重试?",
                                     "ShowBooleanMsg:请求作答失败，是否重试?"));
    EXPECT_GE(waited, 120000);
    EXPECT_LT(waited, 130000);
    // In step with the invigilator machine the start needs no request.
    settings.syncStartExam = true;
    auto& d = Make();
    waited = 0;
    EXPECT_TRUE(d.StartAnswerQuestion());
    EXPECT_EQ(waited, 0);
}

}  // namespace

// The question and the answered state of a flow number stay right when the paper changes under
// the controller after it was read: a question replaced in place (as a resumed paper's questions
// are), flow numbers exchanged, and an answer record added late (as the interpretation answers
// are).
TEST_F(NavigationTest, FlowLookUpsFollowChangesOfThePaperAndItsAnswers) {
    Install(qxtest::MakePaper(TwoParts()));
    auto& c = Shown();
    qx::TPaper& paper = *c.Paper();
    ASSERT_EQ(c.GetQuestByQFlowID(2), paper.QuestionList[2].get());
    EXPECT_FALSE(c.IsAnswered(2));

    auto fresh = std::make_unique<qx::TExternalQuestion>();
    fresh->QuestionID = "Q3b";
    fresh->QuestionType = 1;
    fresh->QFlowID = 2;
    qx::TQuestion* placed = fresh.get();
    c.Answers()->FindAnswer(paper.QuestionList[2]->Get_QuestionKey())->Question =
        placed;  // as the builder does
    paper.QuestionList[2] = std::move(fresh);
    EXPECT_EQ(c.GetQuestByQFlowID(2), placed);

    std::swap(paper.QuestionList[0]->QFlowID, paper.QuestionList[1]->QFlowID);
    EXPECT_EQ(c.GetQuestByQFlowID(0), paper.QuestionList[1].get());
    EXPECT_EQ(c.GetQuestByQFlowID(1), paper.QuestionList[0].get());
    c.Answers()->FindAnswer(paper.QuestionList[1]->Get_QuestionKey())->StuAnswer = "A";  // now numbered 0
    EXPECT_TRUE(c.IsAnswered(0));
    EXPECT_FALSE(c.IsAnswered(1));

    auto late = std::make_unique<qx::TQuestionAnswer>("late-key");
    late->Question = placed;
    late->StuAnswer = "B";
    ASSERT_TRUE(c.Answers()->AddAnswer(std::move(late)));
    EXPECT_TRUE(c.IsAnswered(2));
}
