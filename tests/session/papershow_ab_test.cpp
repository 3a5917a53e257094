// Show mode 0 end to end: the paper show makes the registered A/B view through the Qt view
// factory, places it in the panel, hands it the sample paper, moves it by part and by question,
// and the examinee's answers on both pages reach the session's paper event.
#include "common/process_session.h"
#include "files/answers/answer_log.h"
#include "files/results/integrity_factor.h"
#include "session/papershow/paper_show.h"
#include "session/papershow/view_factory.h"
#include "session/support/main_ctrl_fixture.h"
#include "views/ab/ab_quest_show.h"
#include "views/base/question_controls.h"
#include "views/show/quest_show_registry.h"

#include "base/clock.h"
#include "model/exam/paper_answer.h"
#include "model/exam/stu_exam_info.h"
#include "platform/storage/file_system.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>

#include <gtest/gtest.h>

namespace qx {
namespace {

QApplication& abShowApp() {
    static int argc = 1;
    static char name[] = "papershow_ab_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

class PaperShowAB : public ::testing::Test {
protected:
    void SetUp() override {
        abShowApp();
        test::SetSession(&session);
        session.SettleRun(qx::TRunWay::Practice, false);
        session.IsTesting = true;
        QX_RegisterQuestShows({&session,
                               &session.Run(),
                               &Clock(),
                               &abMessages,
                               nullptr,
                               {},
                               nullptr,
                               &abAnswerLog,
                               &abIntegrityFactor});
        paper = qxtest::BuildSamplePaper(dir.path(), session, enc);
        // The bookmark is a part number: the parts are numbered 1, 2, ... here. The first three
        // parts make the compulsory paper, the rest the elective one.
        std::map<std::string, std::vector<int>> order;
        int flow = 0;
        for (size_t i = 0; i < paper->ClassifyList.size(); ++i) {
            TClassify& part = *paper->ClassifyList[i];
            const std::string id = std::to_string(i + 1);
            for (int index : paper->OrderList[part.ID]) {
                TQuestion* q = paper->QuestionList[static_cast<size_t>(index)].get();
                q->ClassifyID = id;
                q->QPartID = static_cast<int>(i);
                q->IsMustLearn = i < 3 ? "B" : "";
                q->QFlowID = flow;
                add(q);
                if (auto* comp = dynamic_cast<TCompagesQuestion*>(q)) {
                    for (auto& sub : comp->SubQuestionList) {
                        sub->QFlowID = flow++;
                        add(sub.get());
                    }
                } else {
                    ++flow;
                }
            }
            order[id] = paper->OrderList[part.ID];
            part.ID = id;
        }
        paper->OrderList = order;
        config =
            std::make_unique<TQXConfig>(enc.get(), dir.path() + "/", qx::platform::FileSystem(), qx::Clock());
        config->SetClientDataPath(dir.file("data"));
        event->answers = &answers;
        event->saveAnswerParams = {
            {"StudentNo", "S01"}, {"SvrChCID", "7"}, {"StuPermitcardId", "2026010001"}};
        panel = std::make_unique<QWidget>();
        panel->resize(1000, 700);
        panel->show();
    }
    void TearDown() override {
        show.reset();
        panel.reset();
        QX_ForgetQuestShows();
        test::SetSession(nullptr);
    }
    void add(TQuestion* q) {
        auto a = std::make_unique<TQuestionAnswer>(q->Get_QuestionKey());
        a->Question = q;
        answers.AddAnswer(std::move(a));
    }
    TQuestion* firstOfKind(int kind, int part = -1) {
        for (auto& q : paper->QuestionList)
            if (q->QuestionType == kind && (part < 0 || q->QPartID == part)) return q.get();
        return nullptr;
    }
    TfrmABQuestShow* view() {
        auto* qt = show ? dynamic_cast<TQtQuestShow*>(show->View()) : nullptr;
        return qt ? dynamic_cast<TfrmABQuestShow*>(qt->View()) : nullptr;
    }
    std::vector<std::string> answered() {
        std::vector<std::string> out;
        for (const auto& c : event->calls)
            if (c.op == "OnDoCurrentQuestion")
                out.push_back(c.key + " " + std::to_string(c.cmdtype) + " " + c.value);
        return out;
    }

    qxtest::ScratchDir dir;
    TSessionState session;
    TRecordingMessagePresenter abMessages;
    TAnswerLogState abAnswerLog;  // the run's
    TIntegrityFactor abIntegrityFactor;
    std::shared_ptr<TEncryptFactory> enc = std::make_shared<TEncryptFactory>();
    std::unique_ptr<TPaper> paper;
    TPaperAnswer answers;
    std::unique_ptr<TQXConfig> config;
    TStuExamInfo stu;
    std::shared_ptr<TScriptedPaperEvent> event = std::make_shared<TScriptedPaperEvent>();
    TQtQuestShowFactory factory{Clock()};
    std::unique_ptr<TPaperShow> show = std::make_unique<TPaperShow>(factory, session);
    std::unique_ptr<QWidget> panel;  // made once the application exists
};

TEST_F(PaperShowAB, ModeZeroShowsTheABViewAndCarriesAnswers) {
    show->SetParams(paper.get(), &answers, event, config.get(), &stu);
    show->ShowPaper(QX_AsWinControl(panel.get()), 0, "", "0");
    QApplication::processEvents();
    TfrmABQuestShow* ab = view();
    ASSERT_NE(ab, nullptr) << "mode 0 makes the A/B view";
    EXPECT_EQ(ab->parentWidget(), panel.get());
    EXPECT_EQ(ab->geometry(), panel->rect());
    EXPECT_TRUE(ab->isVisible());
    EXPECT_FALSE(ab->m_bquestlist.empty());
    EXPECT_FALSE(ab->m_xquestlist.empty());

    // What the session asks while it sets up and runs the exam.
    std::shared_ptr<bool> changing;
    show->GetQuestionChangeTag(changing);
    ASSERT_TRUE(changing);
    EXPECT_FALSE(*changing);
    EXPECT_EQ(show->fnGetCurrentQuestion(), nullptr);
    EXPECT_FALSE(show->CanSwitchQuestion());
    EXPECT_EQ(show->CanAutoHandPaper(), 3);
    EXPECT_FALSE(show->ExamRollback("all", "1", 30, 0));
    show->DoOnMinProcess();
    show->SetExamPause(true);
    EXPECT_TRUE(ab->qx_bPause);
    show->SetExamPause(false);

    // Moving by question: a sub-question of the elective composite shows page B.
    TQuestion* comp = firstOfKind(7);
    ASSERT_NE(comp, nullptr);
    ASSERT_GE(comp->QPartID, 3);
    TQuestion* sub = static_cast<TCompagesQuestion*>(comp)->SubQuestionList.front().get();
    show->Set_SubQuestionIndex(sub->QFlowID);
    show->GoToQuest(sub->QuestionID);
    EXPECT_EQ(ab->CurrentPage(), "B");
    EXPECT_EQ(show->fnGetCurrentQuestion(), sub);
    TQuestion* choice = firstOfKind(1, 0);
    ASSERT_NE(choice, nullptr);
    show->GoToQuest(choice->QuestionID);
    EXPECT_EQ(ab->CurrentPage(), "A");
    EXPECT_EQ(show->fnGetCurrentQuestion(), choice);

    // Moving by part: part 5 is elective, part 2 compulsory.
    show->GoToBookmark(5);
    EXPECT_EQ(ab->CurrentPage(), "B");
    show->GoToBookmark(2);
    EXPECT_EQ(ab->CurrentPage(), "A");

    // Answers on both pages reach the paper event and its answer list.
    event->calls.clear();
    ab->ControlsOf(choice->Get_QuestionKey())->options[1]->click();
    TQuestion* judge = firstOfKind(3);
    ASSERT_NE(judge, nullptr);
    ab->ControlsOf(judge->Get_QuestionKey())->options[0]->click();
    TQuestion* op = firstOfKind(5);
    ASSERT_NE(op, nullptr);
    ASSERT_NE(ab->ControlsOf(op->Get_QuestionKey()), nullptr);
    QCheckBox* done = ab->ControlsOf(op->Get_QuestionKey())->doneBox;
    ASSERT_NE(done, nullptr);
    done->click();
    const auto got = answered();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], choice->Get_QuestionKey() + " 0 B");
    EXPECT_EQ(got[1].rfind(judge->Get_QuestionKey() + " 0 ", 0), 0u) << got[1];
    EXPECT_EQ(got[2], op->Get_QuestionKey() + " 2 true");
    EXPECT_EQ(answers.FindAnswer(choice->Get_QuestionKey())->StuAnswer, "B");
    EXPECT_EQ(show->fnGetCurrentQuestion(), op);
    show->DoSaveAns();  // the e-paper path writes no record; nothing fails

    // Freed by the session: the safe answers of no view.
    show->SetExtData("Free");
    EXPECT_EQ(show->View(), nullptr);
    EXPECT_EQ(show->fnGetCurrentQuestion(), nullptr);
    EXPECT_EQ(show->CanAutoHandPaper(), 3);
}

}  // namespace
}  // namespace qx
