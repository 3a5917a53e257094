// The main exam window drawn from the assembled session on the sample practice paper, offscreen:
// a click on a tile moves the controller's current question, and answers given through the
// controller reach the tiles. Screenshots at both screen sizes.
#include "session/support/exam_session_fixture.h"

#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "session/handin/frm_hand_paper.h"
#include "session/mainwin/main_form.h"
#include "session/mainwin/quest_board.h"
#include "theme/theme.h"
#include "views/example/worked_example.h"
#include "views/frame/screenshot.h"

#include <QTest>

#include <gmock/gmock.h>

namespace qxtest {
namespace {

class AssemblyWindow : public ExamSessionTest {
protected:
    void SetUp() override {
        ExamSessionTest::SetUp();
        static const bool fonts = [] {
            qx::InstallCjkFontSubstitutions();
            return true;
        }();
        (void)fonts;
        qx::SetMessagePresenter(&presenter);
        ASSERT_TRUE(exam->Start());
        exam->Ctrl().ShowSpecQuestion();
        exam->Ctrl().ShowSpecQuestion2();
        w = std::make_unique<qx::Tfrmmain>(exam->FormModel(),
                                           qx::TMainFormParts{&session, &presenter, &workedExample});
        w->resize(1366, 768);
        w->Init();
        w->show();
    }
    void TearDown() override {
        w.reset();
        qx::SetMessagePresenter(nullptr);
        ExamSessionTest::TearDown();
    }
    qx::TWorkedExample workedExample;  // the run's
    std::unique_ptr<qx::Tfrmmain> w;
};

TEST_F(AssemblyWindow, TileClicksMoveTheControllerAndAnswersReachTheTiles) {
    const qx::TMainCtrl& c = exam->Ctrl();
    ASSERT_EQ(w->panelCount(), c.GroupCount());
    int tiles = 0;
    for (int i = 0; i < w->panelCount(); ++i) tiles += w->panel(i)->questImageCnt();
    EXPECT_EQ(tiles, exam->FormModel().QuestionCount());

    const int target = c.Groups()[0].tiles.at(2).questNum;
    QTest::mouseClick(w->panel(0)->tile(2), Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    EXPECT_EQ(c.CurrentQuest().questIndex, target);
    EXPECT_TRUE(w->panel(0)->tile(2)->selectMark());
    EXPECT_FALSE(w->panel(0)->tile(0)->selectMark());

    // An answer given in the question view shows on its tile.
    qx::TQuestion* q = c.GetQuestByQFlowID(target);
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(w->panel(0)->tile(2)->doMark());
    exam->Ctrl().OnDoCurrentQuestion(q->Get_QuestionKey(), qx::CmdType_Result,
                                     q->QuestionType == 3 ? "1" : "A");
    EXPECT_TRUE(w->panel(0)->tile(2)->doMark());
    exam->Ctrl().OnDoCurrentQuestion(q->Get_QuestionKey(), qx::CmdType_Mark, "");
    EXPECT_TRUE(w->panel(0)->tile(2)->tagMark());

    const QStringList paths =
        qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "assembly_main_window", [&](QSize s) {
            w->setGeometry(QRect(QPoint(0, 0), s));
            QApplication::processEvents();
            w->Changed(qx::mfcAll);
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            return QList<QWidget*>{w.get()};
        });
    EXPECT_EQ(paths.size(), 2);
}

// The board's tiles against the session's own records, read the long way round: a tile is
// answered when a record of its flow number (a composite's own record aside) holds an answer,
// marked when its question carries the mark, selected when it is the current question.
void ExpectBoardMatchesRecords(const qx::Tfrmmain& w, const qx::TMainCtrl& c, const std::string& step) {
    SCOPED_TRACE(step);
    auto answered = [&](int flow) {
        for (const auto& [key, a] : c.Answers()->AnswerList())
            if (a->Question && a->Question->QFlowID == flow && !a->StuAnswer.empty() &&
                a->Question->QuestionType != 7)
                return true;
        return false;
    };
    auto marked = [&](int flow) {
        for (const auto& q : c.Paper()->QuestionList) {
            const auto* comp = dynamic_cast<const qx::TCompagesQuestion*>(q.get());
            if (comp && q->QuestionType == 7) {
                for (const auto& sub : comp->SubQuestionList)
                    if (sub->QFlowID == flow) return sub->QMark == 1;
            } else if (q->QFlowID == flow) {
                return q->QMark == 1;
            }
        }
        return false;
    };
    int tiles = 0;
    for (int i = 0; i < w.panelCount(); ++i)
        for (int k = 0; k < w.panel(i)->questImageCnt(); ++k, ++tiles) {
            const qx::TQuestImage* t = w.panel(i)->tile(k);
            EXPECT_EQ(t->doMark(), answered(t->questNum)) << "tile " << t->questNum;
            EXPECT_EQ(t->tagMark(), marked(t->questNum)) << "tile " << t->questNum;
            EXPECT_EQ(t->selectMark(), t->questNum == c.CurrentQuest().questIndex) << "tile " << t->questNum;
        }
    EXPECT_GT(tiles, 0);
}

// The board follows every change of an answer without reading the paper again: answers given and
// taken back, marks, a question done again (its answer cleared), moves within and between parts,
// and answers restored before the window is made, as a resumed exam has them.
TEST_F(AssemblyWindow, BoardFollowsAnswersClearsRestoresAndMoves) {
    qx::TMainCtrl& c = exam->Ctrl();
    ASSERT_GE(w->panelCount(), 2);
    ExpectBoardMatchesRecords(*w, c, "first show");
    const auto click = [&](int part, int k) {
        QTest::mouseClick(w->panel(part)->tile(k), Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    };
    const auto give = [&](int flow, const std::string& answer) {
        qx::TQuestion* q = c.GetQuestByQFlowID(flow);
        ASSERT_NE(q, nullptr);
        c.OnDoCurrentQuestion(q->Get_QuestionKey(), qx::CmdType_Result, answer);
    };
    const int first = c.Groups()[0].tiles.at(0).questNum, second = c.Groups()[0].tiles.at(1).questNum;
    const std::string choice = c.GetQuestByQFlowID(first)->QuestionType == 3 ? "1" : "A";

    click(0, 0);
    give(first, choice);
    ExpectBoardMatchesRecords(*w, c, "answered");
    EXPECT_TRUE(w->panel(0)->tile(0)->doMark());
    c.OnDoCurrentQuestion(c.GetQuestByQFlowID(first)->Get_QuestionKey(), qx::CmdType_Mark, "");
    ExpectBoardMatchesRecords(*w, c, "marked");

    click(0, 1);
    give(second, c.GetQuestByQFlowID(second)->QuestionType == 3 ? "1" : "A");
    ExpectBoardMatchesRecords(*w, c, "moved and answered");
    give(second, "");
    ExpectBoardMatchesRecords(*w, c, "answer taken back");
    EXPECT_FALSE(w->panel(0)->tile(1)->doMark());

    click(1, 0);
    ExpectBoardMatchesRecords(*w, c, "next part");
    click(0, 0);
    ExpectBoardMatchesRecords(*w, c, "back");

    // Done again: the answer goes and the tile shows it at once.
    presenter.answers.push_back(true);
    c.OnDoCurrentQuestion(c.GetQuestByQFlowID(first)->Get_QuestionKey(), qx::CmdType_Redo, "");
    ExpectBoardMatchesRecords(*w, c, "done again");
    EXPECT_FALSE(w->panel(0)->tile(0)->doMark());

    // Restored records are written straight into the answer set, before the window exists.
    w.reset();
    qx::TQuestion* restored = c.GetQuestByQFlowID(c.Groups()[1].tiles.at(0).questNum);
    ASSERT_NE(restored, nullptr);
    c.Answers()->FindAnswer(restored->Get_QuestionKey())->StuAnswer = choice;
    w = std::make_unique<qx::Tfrmmain>(exam->FormModel(),
                                       qx::TMainFormParts{&session, &presenter, &workedExample});
    w->resize(1366, 768);
    w->Init();
    w->show();
    ExpectBoardMatchesRecords(*w, c, "restored");
    EXPECT_TRUE(w->panel(1)->tile(0)->doMark());
}

// The seat and the exam project come from the data module; a missing machine number reads
// "未设置", a missing project falls back to the configuration's.
TEST_F(AssemblyWindow, HeaderAndHandInViewShowTheDataModulesMachineNumberAndProject) {
    struct Case {
        std::string machineNo, project, seatShown, projectShown;
    };
    const std::vector<Case> cases = {
        {"111", "2026年度资格考试", "111", "2026年度资格考试"},
        {"", "", "未设置", config.ProjectName()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machineNo);
        machineNo = c.machineNo;
        examProject = c.project;
        w->Changed(qx::mfcAll);
        EXPECT_EQ(w->lblDeviceNo1->text().toStdString(), c.seatShown);
        EXPECT_EQ(w->RzLabel1->text().toStdString(), c.projectShown);
        EXPECT_EQ(exam->HandPaperViewHost().SeatNo(), c.machineNo);
        EXPECT_EQ(exam->HandPaperViewHost().ExamProject(), c.projectShown);
    }
}

// The hand-in view takes the whole window: the header with the hand-in button goes, the rules
// viewer closes, the clocks stop; the next subject brings the header back.
TEST_F(AssemblyWindow, HandInViewHidesTheHeaderUntilTheNextSubject) {
    ASSERT_TRUE(w->pnlTop->isVisible());
    ASSERT_TRUE(exam->ExamClockRunning());
    calls.clear();
    exam->HandPaperHost().GotoHandPaperView();
    EXPECT_FALSE(exam->ExamClockRunning()) << "the exam and part clocks stop with the answering page";
    EXPECT_FALSE(w->pnlTop->isVisible());
    EXPECT_FALSE(w->pnlClient->isVisible());
    EXPECT_TRUE(w->pnlClient2->isVisible());
    EXPECT_FALSE(exam->HandPaperHost().TopPanelVisible());
    EXPECT_EQ(calls, (std::vector<std::string>{"rules closed"}));

    w->Init2();
    EXPECT_TRUE(w->pnlTop->isVisible());
    EXPECT_TRUE(exam->HandPaperHost().TopPanelVisible());
}

// The rules viewer is made hidden with the window and shown from the rules button, except in
// the practice, whose rules were read in the waiting window.
TEST_F(AssemblyWindow, RulesButtonShowsTheViewerOutsideThePractice) {
    EXPECT_EQ(calls, (std::vector<std::string>{"rules made"}));
    calls.clear();
    QTest::mouseClick(w->bmpHelp, Qt::LeftButton);  // offline exam pack
    EXPECT_EQ(calls, (std::vector<std::string>{"rules shown"}));
    calls.clear();
    Remake(qx::TRunWay::Practice, true);  // the launcher's practice
    calls.clear();
    w->Changed(qx::mfcFlags);
    EXPECT_FALSE(w->bmpHelp->isEnabled());
    QTest::mouseClick(w->bmpHelp, Qt::LeftButton);
    exam->FormModel().ShowRules();
    EXPECT_THAT(calls, ::testing::IsEmpty());
}

// The hand-in view's hand-over button opens the invigilator's dialog with the examinee's
// invigilator password and admission number.
TEST_F(AssemblyWindow, HandOverButtonOpensTheInvigilatorDialog) {
    session.g_StuExamInfo->jkypwd = "573";
    qx::TfrmHandPaper hand(exam->HandPaperViewHost(), w->HandInViewHost());
    calls.clear();
    hand.bmpAhand->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"alone hand 573 2026010001"}));
}

}  // namespace
}  // namespace qxtest
