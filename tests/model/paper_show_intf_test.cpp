/*
 * Holds paper views, and the events they send out, to their contract. A table of calls is run
 * against the base view, where each must raise. Storing an answer is checked on a small paper with
 * its answer set, first directly through StoreAnswerOfAction and then through the scripted event.
 * Question and answer are separate objects joined by the question key, so one action changes
 * StuAnswer on the one and QFinish on the other. The last test covers the recording view's checks
 * of its parameters and show mode.
 */
#include "model/contracts/paper_show_intf.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/stu_paper.h"
#include "support/paper_fixture.h"

namespace qx {
namespace {

using Op = std::pair<const char*, std::function<void(IPaperShow&)>>;

// Each name must be the text that the raised error contains, since the test searches the message
// for it. An operation added to the interface is covered only once it has an entry here.
std::vector<Op> EveryOperation() {
    return {
        {"SetParams", [](IPaperShow& s) { s.SetParams(nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"SetEncryptFactory", [](IPaperShow& s) { s.SetEncryptFactory(nullptr); }},
        {"ShowPaper", [](IPaperShow& s) { s.ShowPaper(nullptr, 0, "", ""); }},
        {"ChangeShowMode", [](IPaperShow& s) { s.ChangeShowMode(1); }},
        {"GoToBookmark", [](IPaperShow& s) { s.GoToBookmark(1); }},
        {"GoToQuest", [](IPaperShow& s) { s.GoToQuest("Q"); }},
        {"RefreshCurQuest", [](IPaperShow& s) { s.RefreshCurQuest(); }},
        {"GetQuestionChangeTag",
         [](IPaperShow& s) {
             std::shared_ptr<bool> c;
             s.GetQuestionChangeTag(c);
         }},
        {"NextQuest", [](IPaperShow& s) { s.NextQuest(); }},
        {"PrioQuest", [](IPaperShow& s) { s.PrioQuest(); }},
        {"GetCurQuestOrderID", [](IPaperShow& s) { s.GetCurQuestOrderID(); }},
        {"Get_LogService", [](IPaperShow& s) { s.Get_LogService(); }},
        {"Set_LogService", [](IPaperShow& s) { s.Set_LogService(nullptr); }},
        {"Set_SubQuestionIndex", [](IPaperShow& s) { s.Set_SubQuestionIndex(1); }},
        {"GoToNextQuestion", [](IPaperShow& s) { s.GoToNextQuestion(nullptr); }},
        {"GoToPrioQuestion", [](IPaperShow& s) { s.GoToPrioQuestion(nullptr); }},
        {"fnGetCurrentQuestion", [](IPaperShow& s) { s.fnGetCurrentQuestion(); }},
        {"CanSwitchQuestion", [](IPaperShow& s) { s.CanSwitchQuestion(); }},
        {"CanAutoHandPaper", [](IPaperShow& s) { s.CanAutoHandPaper(); }},
        {"SetExamPause", [](IPaperShow& s) { s.SetExamPause(true); }},
        {"ExamRollback", [](IPaperShow& s) { s.ExamRollback("Q", "1", 0, 0); }},
        {"DoOnMinProcess", [](IPaperShow& s) { s.DoOnMinProcess(); }},
        {"DoSaveAns", [](IPaperShow& s) { s.DoSaveAns(); }},
        {"ChangeConnState", [](IPaperShow& s) { s.ChangeConnState(1); }},
        {"SaveNullAns", [](IPaperShow& s) { s.SaveNullAns(); }},
        {"SetExtData", [](IPaperShow& s) { s.SetExtData("{}"); }},
    };
}

TEST(PaperShowBase, EveryOperationIsAbstract) {
    // The base can be created like any other class; its operations raise when they are called, so
    // a missing override shows up at run time.
    TPaperShowBase base;
    for (const auto& [name, call] : EveryOperation()) {
        try {
            call(base);
            // This failure is not fatal, so one operation that fails to raise does not hide those
            // after it.
            ADD_FAILURE() << name << " did not raise";
        } catch (const EAbstractError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

// A paper of a single choice (kind 1), a fill-in (4), a kind-10 composite and a work question,
// with its answer set.
class AnswerActionTest : public ::testing::Test {
protected:
    // Positions matter to the tests below: 0 is the single choice, 1 the fill-in, 2 the composite
    // and 3 the work question.
    void SetUp() override {
        auto paper = std::make_unique<TPaper>();
        paper->QuestionList.push_back(test::External(1, "S1"));
        paper->QuestionList.push_back(test::External(4, "F1"));
        paper->QuestionList.push_back(test::Composite(10, "K1", 1));
        auto work = std::make_unique<TSubjectiveQuestion>();
        work->QuestionType = 8;
        work->QuestionID = "W1";
        paper->QuestionList.push_back(std::move(work));
        // The bundle takes ownership of the paper here, and it must have it before the answer set
        // is built from the paper's questions. The local pointer is empty afterwards.
        bundle.Set_Paper(std::move(paper));
        ASSERT_TRUE(bundle.CreatePaperAnswerWithPaperInfo());
    }
    TQuestion* q(int i) { return bundle.Paper()->QuestionList[i].get(); }
    // Goes from list position to answer by way of the question key, the same key that
    // StoreAnswerOfAction is given.
    TQuestionAnswer* a(int i) { return bundle.PaperAnswer()->FindAnswer(q(i)->QuestionKey()); }

    TStuPaper bundle;
};

// MarkFinish stores True for a ticked box whatever the case of the value, and empty text for
// false. For fill-ins and kind 10 the $ separators are left out when deciding whether anything was
// answered: a$ counts as finished and $$ does not, yet both are stored unchanged.
TEST_F(AnswerActionTest, StoresResultAndMarkFinishAndSetsQFinish) {
    struct Case {
        int question;
        uint8_t cmd;
        const char* value;
        const char* stored;
        bool finished;
    };
    // The rows run in order on one paper. The untick row starts from the ticked state left by the
    // row before it, so it shows QFinish going back to false.
    const Case cases[] = {
        {0, CmdType_Result, "B", "B", true},
        {0, CmdType_Result, "", "", false},
        {0, CmdType_MarkFinish, "TRUE", "True", true},  // the done box ticked
        {0, CmdType_MarkFinish, "false", "", false},    // and unticked: no longer done
        {1, CmdType_Result, "$$", "$$", false},         // only fill-in separators
        {1, CmdType_Result, "a$", "a$", true},
        {2, CmdType_Result, "$", "$", false},  // kind 10 goes like a fill-in
        {3, CmdType_Result, "$", "$", true},   // other kinds do not strip the separator
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(StoreAnswerOfAction(bundle.PaperAnswer(), q(c.question)->QuestionKey(), c.cmd, c.value));
        EXPECT_EQ(a(c.question)->StuAnswer, c.stored) << c.question << " " << c.value;
        EXPECT_EQ(q(c.question)->QFinish, c.finished) << c.question << " " << c.value;
    }
}

TEST_F(AnswerActionTest, OtherActionsAndMissingKeysChangeNothing) {
    // Both values differ from what storing B would leave behind or from the initial state, so a
    // change by an ignored action would show in StuAnswer.
    a(0)->StuAnswer = "A";
    q(0)->QFinish = true;
    for (uint8_t cmd : {CmdType_Redo, CmdType_Mark, CmdType_Open, CmdType_Collect, uint8_t(9)})
        EXPECT_FALSE(StoreAnswerOfAction(bundle.PaperAnswer(), q(0)->QuestionKey(), cmd, "B")) << int(cmd);
    EXPECT_EQ(a(0)->StuAnswer, "A");
    EXPECT_TRUE(q(0)->QFinish);

    EXPECT_FALSE(StoreAnswerOfAction(bundle.PaperAnswer(), "1-NOPE", CmdType_Result, "B"));
    // A null answer set is reported as not stored, just like an unknown key.
    EXPECT_FALSE(StoreAnswerOfAction(nullptr, q(0)->QuestionKey(), CmdType_Result, "B"));
}

TEST_F(AnswerActionTest, ScriptedEventStoresAnswersAndRecordsEveryCall) {
    auto event = std::make_shared<TScriptedPaperEvent>();
    event->answers = bundle.PaperAnswer();
    IPaperEvent& e = *event;
    // The event is called through the interface, as a view would do it, and stores by the same
    // rules: true becomes True.
    e.OnDoCurrentQuestion(q(0)->QuestionKey(), CmdType_MarkFinish, "true");
    e.OnDoCurrentQuestion("1-NOPE", CmdType_Result, "C");  // recorded, not stored, no failure
    EXPECT_EQ(a(0)->StuAnswer, "True");
    ASSERT_EQ(event->calls.size(), 2u);
    EXPECT_EQ(event->calls[1].key, "1-NOPE");
    EXPECT_EQ(event->calls[1].cmdtype, CmdType_Result);
    EXPECT_EQ(event->calls[1].value, "C");

    event->canGotoAnswers = {false};
    EXPECT_FALSE(e.CanGotoQuest(q(1)));
    EXPECT_TRUE(e.CanGotoQuest(q(1)));  // then the default
    // The permission question is recorded as well, under the key of the question asked about.
    EXPECT_EQ(event->calls.back().key, q(1)->QuestionKey());

    EXPECT_FALSE(e.fnGetGroupListVisible());
    e.OnDoSetGroupListVisible();
    EXPECT_TRUE(e.fnGetGroupListVisible());

    event->authCodes["k"] = "v";
    // Both variables start out opposite to the expected outcome, so the checks prove that the call
    // writes them.
    bool isDd = true;
    TStringDictionary* dic = nullptr;
    e.pdfnGetAllAuthCode(isDd, dic);
    EXPECT_FALSE(isDd);
    ASSERT_NE(dic, nullptr);
    EXPECT_EQ(dic->at("k"), "v");
}

TEST(RecordingPaperShow, KeepsTheShowPaperContract) {
    TPaper paper;
    TPaperAnswer answers;
    auto event = std::make_shared<TScriptedPaperEvent>();
    auto* config = reinterpret_cast<TQXConfig*>(&paper);  // any non-empty reference; never read
    // Any non-null address will do, as the test only compares the pointer.
    auto* parent = reinterpret_cast<TWinControl*>(&answers);
    TRecordingPaperShow show;

    // The third argument, the paper event, is left out on purpose: ShowPaper must refuse to start
    // without it.
    show.SetParams(&paper, &answers, nullptr, config, nullptr);
    try {
        show.ShowPaper(parent, 1, "1", "0");
        ADD_FAILURE() << "no paper event";
    } catch (const EPaperShowError& e) {
        EXPECT_STREQ(e.what(), Msg_ShowPaperParams);
    }
    show.SetParams(&paper, &answers, event, config, nullptr);
    // Everything is supplied now but mode 3 is out of range. The checks that follow show that a
    // refused call leaves the mode at -1 and sets no parent.
    EXPECT_THROW(show.ShowPaper(parent, 3, "1", "0"), EPaperShowError);
    EXPECT_EQ(show.mode, -1);
    EXPECT_EQ(show.ParentControl(), nullptr);

    show.ShowPaper(parent, 2, "1", "0");
    EXPECT_EQ(show.mode, 2);
    EXPECT_EQ(show.ParentControl(), parent);
    try {
        show.ChangeShowMode(3);
        ADD_FAILURE() << "mode 3";
    } catch (const EPaperShowError& e) {
        EXPECT_STREQ(e.what(), Msg_ChangeShowModeParams);
    }
    show.ChangeShowMode(0);
    EXPECT_EQ(show.mode, 0);

    show.SetExtData("free");
    EXPECT_EQ(show.mode, 0) << "only the exact text frees the view";
    show.SetExtData("Free");
    // Freeing brings the mode back to -1, the value it had before the first successful ShowPaper.
    EXPECT_EQ(show.mode, -1);
    EXPECT_EQ(show.calls.front(), "SetParams");
}

}  // namespace
}  // namespace qx
