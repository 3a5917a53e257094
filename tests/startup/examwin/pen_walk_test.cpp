// The practice client on the pen sample (share/sample/pen.zip: two short answers written with the
// pen on the whole-paper layout, and a work question with its done box): the real start-up, exam
// window and view run in this process on the platform's recording fakes, and an examinee writes
// on both pads with a tablet pen (tablet events on each pad's drawing surface), ticks and unticks
// the done box, zooms the paper (which draws it again) and hands in. Both written answers must be
// answered on the board and in the hand-in check, and the unticked box must stay unticked in the
// session and on the page drawn again.
#include "common/process_session.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_paper.h"
#include "model/helpers/view_helpers.h"
#include "model/services/session_state.h"
#include "platform/process/instance_lock.h"
#include "session/assembly/exam_session.h"
#include "session/handin/frm_hand_paper.h"
#include "session/handin/frm_hand_paper_confirm.h"
#include "session/mainwin/main_form.h"
#include "session/mainwin/quest_board.h"
#include "session/msgbox/qt_message_presenter.h"
#include "session/msgbox/qvtm_show_msg.h"
#include "startup/client_run.h"
#include "startup/confirm/login_confirm.h"
#include "startup/examwin/exam_window.h"
#include "startup/examwin/support/practice_env.h"
#include "startup/examwin/support/stand_in_view.h"
#include "startup/login/login_ctrl.h"
#include "startup/login/login_window.h"
#include "startup/seat/seat_screens.h"
#include "startup/select/frm_select_paper.h"
#include "startup/support/top_level.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "views/base/picture_button.h"
#include "views/base/question_controls.h"
#include "views/frame/screenshot.h"
#include "views/pen/pen_pad.h"
#include "views/show/quest_show_registry.h"
#include "views/support/tablet_pen.h"
#include "views/whole/all_quest_show.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

QApplication& app() {
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static
    // like the object itself.
    static int argc = 1;
    static char name[] = "pen_walk_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

// One stroke written with a tablet pen on a pad's drawing surface, on the given row.
void WriteOn(qx::pen::TfrmPen_TStudy* pad, int row) {
    // Rows lie 30 apart, so row 0 starts at y 40 and row 1 at y 70, which keeps the two strokes of
    // a pad separate.
    TabletStroke(pad->findChild<QWidget*>("Image1"), Zigzag(40, 40.0 + 30 * row, 12, 18, 6));
}

// Holds what the walk needs around it: the practice environment, the registered question views and
// the pen page state. The views are registered for the whole process, so TearDown forgets them
// before the environment goes, and another test can register its own.
class PenWalk : public ::testing::Test, protected TPracticeWalkEnv {
protected:
    void SetUp() override {
        // Comes first, because no widget can be made before the QApplication exists.
        app();
        SetUpEnv("pen.zip");
        qx::QX_RegisterQuestShows(ProcessQuestShowParts());
        // The last pen page is static state shared between pads; it is reset so that the walk does
        // not start from a page an earlier test left.
        qx::pen::TfrmPen_TStudy::ResetLastPenPage();
    }
    void TearDown() override {
        qx::QX_ForgetQuestShows();
        TearDownEnv();
    }
};

// RunPractice blocks until the client ends, so the examinee is a timer whose ticks also arrive
// inside the client's modal loops. Each tick looks at what is on screen, does at most one stage of
// work and returns; the flags and step carry the progress from tick to tick.
TEST_F(PenWalk, BothPenAnswersCountAndAnUntickedDoneBoxStaysUnticked) {
    // Faults are collected here and judged after the run, because an ASSERT inside the timer's
    // lambda would leave just the lambda, not the test.
    std::vector<std::string> problems;
    std::string summary;  // the hand-in check's text
    // A window can stay visible for several ticks after its click, so these flags keep the
    // examinee from acting on it twice.
    bool agreed = false, imeClicked = false, confirmClicked = false, chosen = false, loggedIn = false;
    bool handInConfirmed = false, handedIn = false, left = false;
    // 0 writes on the pads, 1 waits for the answers and ticks the box, 2 unticks it, 3 checks that
    // and zooms, 4 checks the redrawn page and hands in, 5 leaves. 99 gives the walk up.
    int step = 0;
    // Flow IDs start at 0, so -1 marks a question not found yet.
    int penFlows[2] = {-1, -1};
    int workFlow = -1;
    std::string penFiles[2];
    bool tilesAnswered = false, redrawnUnticked = false;
    QElapsedTimer elapsed, stepTimer;
    elapsed.start();

    auto answerOf = [](const qx::TQuestion* q) -> std::string {
        const auto& bundle = qx::test::Session().g_LocalParam.StuPaper();
        const qx::TQuestionAnswer* a = bundle && bundle->PaperAnswer()
                                           ? bundle->PaperAnswer()->FindAnswer(q->Get_QuestionKey())
                                           : nullptr;
        return a ? a->StuAnswer : "<none>";
    };
    // Searches the board's panels for the tile with this flow ID and returns null when there is
    // none, which step 1 counts as not answered.
    auto tileOf = [](qx::Tfrmmain& main, int flow) -> qx::TQuestImage* {
        for (int p = 0; p < main.panelCount(); ++p)
            for (int t = 0; t < main.panel(p)->questImageCnt(); ++t)
                if (main.panel(p)->tile(t)->questNum == flow) return main.panel(p)->tile(t);
        return nullptr;
    };

    QTimer examinee;
    examinee.setInterval(40);
    bool busy = false;
    QObject::connect(&examinee, &QTimer::timeout, [&] {
        // Simulated clicks and processEvents can let the timer fire again while a tick is still at
        // work. Such a tick returns at once, and Done clears the flag on each way out of the tick
        // that set it.
        if (busy) return;
        busy = true;
        struct Done {
            bool& b;
            ~Done() { b = false; }
        } done{busy};
        // Bounds the waits that have no limit of their own, such as step 2. The recorded problem
        // makes the test fail after the event loop has been left.
        if (elapsed.elapsed() > 120000) {
            problems.push_back("the walk took more than two minutes at step " + std::to_string(step));
            examinee.stop();
            QCoreApplication::exit(1);
            return;
        }
        // The examinee card opens when the pointer rests on the header's photo: clicked away.
        if (qx::TfrmExamWindow* ew = qx::test::FindTopLevel<qx::TfrmExamWindow>();
            ew && ew->StuCard() && ew->StuCard()->isVisible()) {
            // The pointer leaves the photo first, or the card could open again as soon as it is
            // closed.
            QCursor::setPos(ew->geometry().center());
            QTimer::singleShot(0, ew->StuCard(), [card = ew->StuCard()] { card->done(1); });
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        // The clicks are queued with a zero timer so that the tick ends first. A click made
        // directly could open another modal window and keep this tick, with busy set, from
        // returning; the later ticks would then do nothing and the walk would hang.
        if (auto* box = dynamic_cast<qx::TfrmQVTMShowMsg*>(modal); box && box->isVisible()) {
            if (box->RzBtnOk && box->RzBtnOk->isVisible())
                QTimer::singleShot(0, box->RzBtnOk, &QPushButton::click);
            else if (box->btnRet && box->btnRet->isVisible())
                QTimer::singleShot(0, box->btnRet, &QPushButton::click);
            return;
        }
        if (dynamic_cast<qx::TfrmStuNoCollect*>(modal)) return;  // closes by itself
        if (auto* login = dynamic_cast<qx::TfrmLogin*>(modal); login && login->isVisible()) {
            if (loggedIn) return;
            loggedIn = true;
            login->edtStudentNo->setText(qx::kPracticePermitCardID);
            login->edtCertNo->setText(qx::kPracticeCertificateNo);
            QTimer::singleShot(0, login->btnLoginImg, &QPushButton::click);
            return;
        }
        if (auto* confirm = dynamic_cast<qx::TfrmLoginConfirm*>(modal); confirm && confirm->isVisible()) {
            // The two buttons take separate ticks: the confirm button is clicked once it has
            // become visible, after the input method has been passed.
            if (!imeClicked) {
                imeClicked = true;
                QTimer::singleShot(0, confirm->btnImePass, &QPushButton::click);
            } else if (!confirmClicked && confirm->btnConfirmImg->isVisible()) {
                confirmClicked = true;
                QTimer::singleShot(0, confirm->btnConfirmImg, &QPushButton::click);
            }
            return;
        }
        if (auto* wait = dynamic_cast<qx::TfrmWaitExam*>(modal); wait && wait->isVisible()) {
            // The agree button counts as ready when it is visible and enabled and the gate reports
            // the paper loaded. The clock is then moved on, so that the walk need not sit through
            // the wait.
            if (!agreed && wait->bmpAgree->isVisible() && wait->bmpAgree->isEnabled() &&
                wait->Gate().bLoadTkOk) {
                QTest::mouseClick(wait->bmpAgree, Qt::LeftButton);
                agreed = true;
                clock.Skip(11000);
            }
            return;
        }
        if (auto* choice = dynamic_cast<qx::TfrmSelectPaper*>(modal); choice && choice->isVisible()) {
            if (chosen) return;
            chosen = true;
            choice->lstPaperList->setCurrentRow(0);
            QCursor::setPos(QPoint(700, 500));
            QTimer::singleShot(0, choice->btnPreview, &QPushButton::click);
            return;
        }
        if (auto* hc = dynamic_cast<qx::TfrmHandPaperConfirm2*>(modal); hc && hc->isVisible()) {
            if (handInConfirmed) return;
            handInConfirmed = true;
            // Read before the click below closes the window; the text is checked after the run.
            summary = hc->SummaryText().toStdString();
            qx::QX_SaveScreenshots(QStringLiteral(QX_BINARY_DIR "/screenshots"), "pen_walk_handin_confirm",
                                   [&](QSize s) {
                                       hc->move(qx::QX_CentreOn(s, hc->size()));
                                       return QList<QWidget*>{hc};
                                   });
            QTimer::singleShot(0, hc->btnRet, &QPushButton::click);
            return;
        }
        // Must stay after the known windows, which would otherwise be reported here. The label
        // texts go into the problem to tell which window it was, and closing it lets the client go
        // on.
        if (modal && modal->isVisible()) {
            QStringList texts;
            for (QLabel* l : modal->findChildren<QLabel*>()) texts << l->text();
            problems.push_back(std::string("unexpected window ") + modal->metaObject()->className() + " " +
                               modal->windowTitle().toStdString() + ": " + texts.join("|").toStdString());
            QTimer::singleShot(0, modal, &QWidget::close);
            return;
        }
        // From here on no modal window is visible, so the examinee can work on the exam window
        // itself.
        qx::TfrmExamWindow* exam = qx::test::FindTopLevel<qx::TfrmExamWindow>();
        if (!exam || !exam->isVisible()) return;
        qx::Tfrmmain& main = exam->MainForm();
        qx::TMainCtrl& ctrl = exam->Exam().Ctrl();
        // Null when the paper is shown in another view. Step 0 gives up in that case, so the later
        // steps use the pointer without a check.
        auto* view = dynamic_cast<qx::TfrmAllQuestShow*>(exam->QuestionView());
        if (step == 0) {
            // The first question and a running exam clock are both needed before the examinee may
            // write.
            if (!exam->QuestionView() || !exam->QuestionView()->fnGetCurrentQuestion() ||
                !exam->Exam().ExamClockRunning())
                return;
            if (!view) {
                problems.push_back("the pen paper is not shown in the whole-paper view");
                step = 99;
                return;
            }
            if (view->Building()) return;  // the questions below the first screen follow
            int pens = 0;
            // Type 9 is a written answer and type 8 the work question. The test pens < 2 keeps the
            // index inside penFlows: with type 9 at flows 0 and 1 and type 8 at 2, penFlows
            // becomes {0, 1} and workFlow 2.
            for (int f = 0; f < ctrl.MaxQFlowID(); ++f) {
                qx::TQuestion* q = ctrl.GetQuestByQFlowID(f);
                if (q && q->QuestionType == 9 && pens < 2) penFlows[pens++] = f;
                if (q && q->QuestionType == 8) workFlow = f;
            }
            if (pens != 2 || workFlow < 0) {
                problems.push_back("the pen paper has not two written answers and a work question");
                step = 99;
                return;
            }
            // Every pen question has a pad of its own, and the examinee writes on both.
            for (int i = 0; i < 2; ++i) {
                qx::TQuestion* q = ctrl.GetQuestByQFlowID(penFlows[i]);
                qx::TQuestionControls* c = view->ControlsOf(q->Get_QuestionKey());
                // A missing pad, or one of another class, gives null here. It is reported and its
                // penFiles entry stays empty, so the file check at the end fails too.
                auto* pad = c ? qobject_cast<qx::pen::TfrmPen_TStudy*>(c->penPad.data()) : nullptr;
                if (!pad || !pad->isVisible()) {
                    problems.push_back("written question " + q->QuestionID + " has no pen pad");
                    continue;
                }
                // The path is kept because the pads are gone by the time the files are checked.
                penFiles[i] = pad->Model().PenDataFile();
                WriteOn(pad, 0);
                WriteOn(pad, 1);
            }
            step = 1;
            return;
        }
        if (step == 1) {
            // Both answers reach the session and the board.
            bool all = true;
            // The strokes need not reach the session in the tick that wrote them, so this step is
            // repeated until both questions count as answered.
            for (int f : penFlows) all = all && ctrl.IsAnswered(f);
            if (!all) {
                // Starts at the first tick that finds an answer missing, so the 15 seconds are for
                // the delivery alone and not for the time since the client started.
                if (!stepTimer.isValid()) stepTimer.start();
                if (stepTimer.elapsed() > 15000) {
                    problems.push_back("the written answers did not reach the session");
                    step = 99;
                }
                return;
            }
            // Starts out true and is cleared by a tile that is missing or not marked, so both
            // tiles have to be right.
            tilesAnswered = true;
            for (int f : penFlows) {
                qx::TQuestImage* tile = tileOf(main, f);
                if (!tile || !tile->doMark()) tilesAnswered = false;
                const auto& bundle = qx::test::Session().g_LocalParam.StuPaper();
                if (!qx::HaveAnswer(ctrl.GetQuestByQFlowID(f), bundle ? bundle->PaperAnswer() : nullptr))
                    problems.push_back("a written answer is not answered");
            }
            // The done box of the work question: ticked, then unticked.
            qx::TQuestionControls* c = view->ControlsOf(ctrl.GetQuestByQFlowID(workFlow)->Get_QuestionKey());
            if (!c || !c->doneBox) {
                problems.push_back("the work question has no done box");
                step = 99;
                return;
            }
            // Aims at the indicator, 8 pixels from the left at mid height. Qt takes clicks just on
            // the indicator and its label, so the centre of a wide box could miss.
            QTest::mouseClick(c->doneBox, Qt::LeftButton, Qt::NoModifier,
                              QPoint(8, c->doneBox->height() / 2));
            step = 2;
            return;
        }
        if (step == 2) {
            // The tick must have reached the session before the box is clicked again; otherwise
            // the unanswered state found in step 3 would prove nothing.
            if (!ctrl.IsAnswered(workFlow)) return;
            qx::TQuestionControls* c = view->ControlsOf(ctrl.GetQuestByQFlowID(workFlow)->Get_QuestionKey());
            QTest::mouseClick(c->doneBox, Qt::LeftButton, Qt::NoModifier,
                              QPoint(8, c->doneBox->height() / 2));
            step = 3;
            return;
        }
        if (step == 3) {
            qx::TQuestion* work = ctrl.GetQuestByQFlowID(workFlow);
            EXPECT_FALSE(ctrl.IsAnswered(workFlow)) << "unticked, the work question is not done";
            EXPECT_EQ(answerOf(work), "");
            // A zoom step draws the whole paper again.
            QTest::mouseClick(view->Image4, Qt::LeftButton);
            step = 4;
            return;
        }
        if (step == 4) {
            qx::TQuestion* work = ctrl.GetQuestByQFlowID(workFlow);
            qx::TQuestionControls* c = view->ControlsOf(work->Get_QuestionKey());
            redrawnUnticked = c && c->doneBox && !c->doneBox->isChecked() && answerOf(work).empty();
            // The pads drawn again still hold what was written, and both stay answered.
            for (int f : penFlows) {
                qx::TQuestionControls* pc = view->ControlsOf(ctrl.GetQuestByQFlowID(f)->Get_QuestionKey());
                auto* pad = pc ? qobject_cast<qx::pen::TfrmPen_TStudy*>(pc->penPad.data()) : nullptr;
                // Asks the pad's model, not the session, because an answer could still be recorded
                // while the redrawn pad is blank.
                if (!pad || !pad->Model().HoldsStrokes())
                    problems.push_back("a pad drawn again lost its strokes");
                if (!ctrl.IsAnswered(f)) problems.push_back("a written answer lost its answer on the redraw");
            }
            qx::QX_SaveScreenshots(QStringLiteral(QX_BINARY_DIR "/screenshots"), "pen_walk_exam",
                                   [&](QSize s) {
                                       exam->setGeometry(QRect(QPoint(0, 0), s));
                                       // A few rounds of events let the new size be laid out and
                                       // painted before the picture is taken.
                                       for (int i = 0; i < 3; ++i) QApplication::processEvents();
                                       return QList<QWidget*>{exam};
                                   });
            step = 5;
            // Queued because handing in opens the modal confirm window, which the next ticks have
            // to answer; a direct click would keep busy set for as long as that window is open.
            QTimer::singleShot(0, main.btnHandPaper, &QPushButton::click);
            return;
        }
        if (step == 99) {
            examinee.stop();
            QCoreApplication::exit(1);
            return;
        }
        qx::TfrmHandPaper& hand = exam->HandPaperView();
        // Handed in means that the view is visible, its result is 0 and the exit button is shown.
        // The answers are compared once more in this tick, and leaving waits for the next one.
        if (!handedIn && hand.isVisible() && hand.ctrl.FHandResult() == 0 &&
            hand.btnExitPractice->isVisible()) {
            handedIn = true;
            for (int f : penFlows)
                if (!ctrl.IsAnswered(f)) problems.push_back("a written answer lost its answer at hand-in");
            return;
        }
        if (handedIn && !left) {
            left = true;
            QTimer::singleShot(0, hand.btnExitPractice, &QPushButton::click);
        }
    });
    // Started before RunPractice, which does not return until the client has ended.
    examinee.start();

    RunPractice("手写作答练习");
    // The lambda refers to locals of this test, so no tick may come once they go out of scope.
    examinee.stop();
    std::cout << "pen walk: " << elapsed.elapsed() << " ms, step " << step << std::endl;

    EXPECT_THAT(problems, ::testing::IsEmpty());
    // A walk given up at 99 passes this line too; it is the list of problems above that fails it.
    EXPECT_GE(step, 5);
    EXPECT_TRUE(tilesAnswered) << "both written answers show answered on the board";
    EXPECT_TRUE(redrawnUnticked) << "the unticked done box stays unticked when the paper is drawn again";
    // The hand-in check counts only the unticked work question as unanswered.
    EXPECT_THAT(summary, ::testing::HasSubstr("1道题未作答"));
    for (const std::string& f : penFiles) {
        EXPECT_TRUE(fs::exists(f)) << f;
        // Searching from position 0 gives 0 just when the path begins with the data folder: with
        // folder /tmp/a, /tmp/a/x gives 0 and /tmp/b/x gives npos.
        EXPECT_EQ(f.rfind(dir.string(), 0), 0u)
            << "the stroke file stays in the examinee's data folder: " << f;
    }
    // Each pad needs a file of its own, or the strokes of one question would replace those of the
    // other.
    EXPECT_NE(penFiles[0], penFiles[1]);
    EXPECT_TRUE(handedIn);
    EXPECT_EQ(quitCode, 0);
}

}  // namespace
}  // namespace qxtest
