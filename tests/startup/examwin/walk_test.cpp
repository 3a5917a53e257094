// The end-to-end walk: the practice client's real start-up, exam session and views run in this
// process on the sample practice paper, and an examinee drives them through the windows' own
// controls: seat screen, practice login, confirmation with the input-method test passed, waiting
// window with the rules read, every question of the paper answered through the main window's
// board and buttons, hand-in confirmed, practice left. The operating system's side is the
// platform layer's recording fakes; the countdown is skipped on the clock. Each window is saved
// as build/screenshots/walk_<window>_<size>.png.
#include "base/clock.h"
#include "common/process_services.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"
#include "fixtures/skip_clock.h"
#include "interpretation/view/ky_quest_show.h"
#include "model/contracts/answer_controls_intf.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/input/hot_keys.h"
#include "platform/input/input_methods.h"
#include "platform/input/keyboard_state.h"
#include "platform/process/instance_lock.h"
#include "platform/process/processes.h"
#include "platform/storage/temp_files.h"
#include "platform/system/desktop.h"
#include "platform/system/lockdown.h"
#include "richtext/qt/rules_page.h"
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
#include "views/base/quest_show_base.h"
#include "views/frame/screenshot.h"
#include "views/one/quest_show_one.h"
#include "views/show/quest_show_registry.h"
#include "views/whole/all_quest_show.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

QApplication& walkApp() {
    static int argc = 1;
    static char name[] = "walk_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

QString shotDir() { return QStringLiteral(QX_BINARY_DIR "/screenshots"); }

bool fullScreen(QWidget* w) {
    return (w->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)) ||
           dynamic_cast<qx::TfrmMiddleShow*>(w) || dynamic_cast<qx::TfrmExamWindow*>(w) ||
           dynamic_cast<qx::TfrmWaitExam*>(w);
}

// The window on top as an examinee sees it: full-screen windows fill the desktop, the others are
// centred over what lies beneath (the backdrop or the exam window).
void shoot(const std::string& name, QWidget* top, std::vector<std::string>& shots) {
    QList<QWidget*> beneath;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != top && w->isVisible() &&
            (dynamic_cast<qx::TfrmMiddleShow*>(w) || dynamic_cast<qx::TfrmExamWindow*>(w)))
            beneath << w;
    const QStringList paths =
        qx::QX_SaveScreenshots(shotDir(), QString::fromStdString("walk_" + name), [&](QSize s) {
            // A window just made full screen settles first, so that the size set here holds.
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            QList<QWidget*> ws;
            for (QWidget* b : beneath) {
                b->setGeometry(QRect(QPoint(0, 0), s));
                ws << b;
            }
            if (fullScreen(top)) top->setGeometry(QRect(QPoint(0, 0), s));
            else top->move(qx::QX_CentreOn(s, top->size()));
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            ws << top;
            return ws;
        });
    if (paths.size() == 2) shots.push_back(name);
    std::cout << "walk: " << name << " -> "
              << (paths.isEmpty() ? std::string("(not saved)") : paths[0].toStdString()) << std::endl;
}

// Answers the controls of one question as an examinee would: the first option (the first two of a
// multiple choice), a word in every blank and editor, the done box ticked.
void answer(qx::IAnswerControls& c) {
    if (c.OptionCount() > 0)
        c.ChooseOptions(c.MultipleChoice() && c.OptionCount() > 1 ? std::vector<int>{0, 1}
                                                                  : std::vector<int>{0});
    for (int i = 0; i < c.BlankCount(); ++i) c.SetBlank(i, "答案" + std::to_string(i + 1));
    for (int i = 0; i < c.EditorCount(); ++i) c.SetEditorText(i, "这是考生的作答。");
    if (c.HasDoneBox()) c.SetDone(true);
}

const std::string kProject = "2026年度专业技术人员职业资格考试";

class PracticeWalk : public ::testing::Test, protected TPracticeWalkEnv {
protected:
    void SetUp() override {
        walkApp();
        SetUpEnv("practice.zip");
        // The client registers the paper views at start as well; the stand-in only fills a gap.
        qx::QX_RegisterQuestShows(ProcessQuestShowParts());
        standIn = RegisterStandInOneViewIfMissing(ProcessQuestShowParts());
    }
    void TearDown() override {
        qx::QX_ForgetQuestShows();
        TearDownEnv();
    }

    bool standIn = false;
};

TEST_F(PracticeWalk, FromTheSeatScreenToTheHandedInPaper) {
    std::vector<std::string> seen, shots, problems;
    std::set<int> answeredFlows;
    int questionCount = 0;
    std::set<int> kindsAnswered;
    bool agreed = false, answered = false, handInClicked = false, handedIn = false, left = false;
    bool confirmOk = false, imeClicked = false, confirmClicked = false, tileClicked = false;
    int firstFlow = -1;
    bool cardSeen = false;
    QElapsedTimer elapsedInExam;
    size_t next = 0;
    int expandTries = 0;
    std::vector<std::pair<int, int>> tiles;  // part, tile
    bool busy = false;
    int messages = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    auto once = [&](const std::string& name) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) return false;
        seen.push_back(name);
        std::cout << "walk: window " << name << " (" << elapsed.elapsed() << " ms)" << std::endl;
        return true;
    };

    QTimer examinee;
    examinee.setInterval(40);
    QObject::connect(&examinee, &QTimer::timeout, [&] {
        if (busy) return;
        busy = true;
        struct Done {
            bool& b;
            ~Done() { b = false; }
        } done{busy};
        if (elapsed.elapsed() > 120000) {
            problems.push_back("the walk took more than two minutes; last window: " +
                               (seen.empty() ? "" : seen.back()));
            examinee.stop();
            QCoreApplication::exit(1);
            return;
        }
        // The examinee card the pointer on the header's photo opened: the examinee's own values.
        if (qx::TfrmExamWindow* ew = qx::test::FindTopLevel<qx::TfrmExamWindow>();
            ew && ew->StuCard() && ew->StuCard()->isVisible()) {
            qx::TfrmStu* card = ew->StuCard();
            cardSeen = true;
            if (!once("stu_card")) {
                problems.push_back("the examinee card opened again");
                QTimer::singleShot(0, card, [card] { card->done(1); });
                return;
            }
            card->cursorPos = [card] { return card->frameGeometry().center(); };  // the pointer rests on it
            EXPECT_EQ(card->lblStudentNo->text().toStdString(), qx::kPracticePermitCardID);
            EXPECT_EQ(card->lblCertNo->text().toStdString(), qx::kPracticeCertificateNo);
            EXPECT_FALSE(card->Label1->text().isEmpty());
            const QStringList paths = qx::QX_SaveScreenshots(shotDir(), "walk_exam_stu_card", [&](QSize s) {
                ew->setGeometry(QRect(QPoint(0, 0), s));
                for (int i = 0; i < 3; ++i) QApplication::processEvents();
                card->move(ew->MainForm().mapTo(ew, QPoint(1, 1)));
                return QList<QWidget*>{ew, card};
            });
            if (paths.size() == 2) shots.push_back("exam_stu_card");
            // The pointer moves off the header, then clicks the card away (back on the photo, it
            // would open the card again).
            QCursor::setPos(ew->geometry().center());
            QTimer::singleShot(0, card, [card] { card->done(1); });
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = dynamic_cast<qx::TfrmQVTMShowMsg*>(modal); box && box->isVisible()) {
            const std::string text = box->msgCaption().toStdString();
            if (once("message:" + text)) shoot("message_" + std::to_string(++messages), box, shots);
            // The questions the walk answers with yes: the input method works, hand in the paper.
            if (box->RzBtnOk && box->RzBtnOk->isVisible()) {
                if (text.find("交卷") != std::string::npos) confirmOk = true;
                QTimer::singleShot(0, box->RzBtnOk, &QPushButton::click);
            } else if (box->btnRet && box->btnRet->isVisible()) {
                QTimer::singleShot(0, box->btnRet, &QPushButton::click);
            }
            return;
        }
        if (auto* seat = dynamic_cast<qx::TfrmStuNoCollect*>(modal); seat && seat->isVisible()) {
            if (once("seat_number")) shoot("seat_number", seat, shots);  // closes by itself
            return;
        }
        if (auto* login = dynamic_cast<qx::TfrmLogin*>(modal); login && login->isVisible()) {
            if (!once("login")) return;
            login->edtStudentNo->setText(qx::kPracticePermitCardID);
            login->edtCertNo->setText(qx::kPracticeCertificateNo);
            shoot("login", login, shots);
            QTimer::singleShot(0, login->btnLoginImg, &QPushButton::click);
            return;
        }
        if (auto* confirm = dynamic_cast<qx::TfrmLoginConfirm*>(modal); confirm && confirm->isVisible()) {
            // The input-method test passed (it asks whether the input method works: answered
            // above), then the data confirmed.
            if (once("confirm")) {
                shoot("confirm", confirm, shots);
                EXPECT_EQ(confirm->pmIme->actions().size(), 2)
                    << "the module's input methods: Chinese and German";
            }
            if (!imeClicked) {
                imeClicked = true;
                QTimer::singleShot(0, confirm->btnImePass, &QPushButton::click);
            } else if (!confirmClicked && confirm->btnConfirmImg->isVisible()) {
                confirmClicked = true;
                shoot("confirm_ime_passed", confirm, shots);
                QTimer::singleShot(0, confirm->btnConfirmImg, &QPushButton::click);
            }
            return;
        }
        if (auto* wait = dynamic_cast<qx::TfrmWaitExam*>(modal); wait && wait->isVisible()) {
            once("waitexam");
            // The rules are read once both pages are there and the paper is loaded.
            if (!agreed && wait->bmpAgree->isVisible() && wait->bmpAgree->isEnabled() &&
                wait->Gate().bLoadTkOk) {
                EXPECT_EQ(wait->Pages()->count(), 2);
                shoot("waitexam_countdown", wait, shots);
                QTest::mouseClick(wait->bmpAgree, Qt::LeftButton);
                agreed = true;
                clock.Skip(11000);  // the ten seconds to the start pass
            }
            return;
        }
        if (auto* choice = dynamic_cast<qx::TfrmSelectPaper*>(modal); choice && choice->isVisible()) {
            // The choice opens over the waiting window, sometimes before a tick of this timer saw
            // the waiting window alone.
            if (qx::TfrmWaitExam* wait = qx::test::FindTopLevel<qx::TfrmWaitExam>();
                wait && wait->isVisible())
                once("waitexam");
            // The package holds several papers: the examinee takes the first mock paper.
            if (!once("select_paper")) return;
            EXPECT_GE(choice->lstPaperList->count(), 2);
            const auto it = std::find(choice->lstPaperList2.begin(), choice->lstPaperList2.end(), "101");
            choice->lstPaperList->setCurrentRow(
                it == choice->lstPaperList2.end() ? 0 : static_cast<int>(it - choice->lstPaperList2.begin()));
            shoot("select_paper", choice, shots);
            // The pointer rests mid-screen, off the exam window's header, until the walk moves it
            // onto the photo.
            QCursor::setPos(QPoint(700, 500));
            QTimer::singleShot(0, choice->btnPreview, &QPushButton::click);
            return;
        }
        if (auto* hc = dynamic_cast<qx::TfrmHandPaperConfirm2*>(modal); hc && hc->isVisible()) {
            if (!once("handin_confirm")) return;
            shoot("handin_confirm", hc, shots);
            QTimer::singleShot(0, hc->btnRet, &QPushButton::click);
            return;
        }
        if (modal && modal->isVisible()) {
            if (once(std::string("unexpected:") + modal->metaObject()->className()))
                problems.push_back(std::string("unexpected window ") + modal->metaObject()->className() +
                                   " " + modal->windowTitle().toStdString());
            return;
        }
        qx::TfrmExamWindow* exam = qx::test::FindTopLevel<qx::TfrmExamWindow>();
        if (!exam || !exam->isVisible()) return;
        qx::Tfrmmain& main = exam->MainForm();
        qx::TMainCtrl& ctrl = exam->Exam().Ctrl();
        if (!answered) {
            // One step a tick, each click queued: a window a click opens is handled on the next tick.
            if (firstFlow < 0) {
                // The exam has started once the first question is shown and the clock runs.
                qx::TfrmQuestShowBase* view = exam->QuestionView();
                if (!view || !view->fnGetCurrentQuestion() || !exam->Exam().ExamClockRunning()) {
                    if (elapsedInExam.isValid() && elapsedInExam.elapsed() > 10000) {
                        problems.push_back("the exam window shows no question");
                        answered = true;
                    } else if (!elapsedInExam.isValid()) {
                        elapsedInExam.start();
                    }
                    return;
                }
                if (once("photo")) {
                    // The pointer comes onto the photo: the card opens (modal) and is seen above.
                    QTimer::singleShot(0, main.imgPhoto, [&main] {
                        QCursor::setPos(main.imgPhoto->mapToGlobal(main.imgPhoto->rect().center()));
                        QEvent enter(QEvent::Enter);
                        QApplication::sendEvent(main.imgPhoto, &enter);
                    });
                    return;
                }
                if (!cardSeen) return;
                once("exam");
                shoot("exam_first_question", exam, shots);
                // The rules viewer is made with the window, hidden: the practice read its rules.
                const QWidgetList tops = QApplication::topLevelWidgets();
                const auto rules = std::find_if(tops.begin(), tops.end(),
                                                [](QWidget* w) { return w->objectName() == "frmProtocol"; });
                EXPECT_TRUE(rules != tops.end() && !(*rules)->isVisible());
                // The header shows the seat the data module was given and the exam project.
                EXPECT_EQ(main.lblDeviceNo1->text().toStdString(), "111");
                EXPECT_EQ(main.RzLabel1->text().toStdString(), kProject);
                // The screen is kept awake for the exam, and Caps Lock pressed on the keyboard shows
                // the case it now gives in the question view.
                EXPECT_TRUE(keepAwake.held);
                if (auto* one = dynamic_cast<qx::TfrmQuestShowOne*>(view); !one) {
                    problems.push_back("the walk's question view is not the one-question view");
                } else {
                    QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : exam;
                    keyboard.caps = true;
                    QTest::keyClick(at, Qt::Key_CapsLock);
                    EXPECT_EQ(one->lblCapKeyState->text().toStdString(), "【大写】");
                    keyboard.caps = false;
                    QTest::keyClick(at, Qt::Key_CapsLock);
                    EXPECT_EQ(one->lblCapKeyState->text().toStdString(), "【小写】");
                }
                // The view's input-method menu offers the module's input methods, as the
                // confirmation window did, and picking one switches to it.
                QMenu* pmIme = nullptr;
                QWidget* imeButton = nullptr;
                if (auto* one = dynamic_cast<qx::TfrmQuestShowOne*>(view)) {
                    pmIme = one->pmIme;
                    imeButton = one->btnIME;
                }
                if (auto* whole = dynamic_cast<qx::TfrmAllQuestShow*>(view)) {
                    pmIme = whole->pmIme;
                    imeButton = whole->RzBmpSet;
                }
                if (!pmIme || !imeButton) {
                    problems.push_back("the question view has no input-method menu");
                } else {
                    QStringList captions;
                    for (QAction* a : pmIme->actions()) captions << a->text();
                    EXPECT_EQ(captions, (QStringList{"拼音", "德语"}));
                    // The menu as it opens above its button.
                    pmIme->popup(QPoint(0, 0));
                    const QStringList paths =
                        qx::QX_SaveScreenshots(shotDir(), "walk_exam_ime_menu", [&](QSize s) {
                            exam->setGeometry(QRect(QPoint(0, 0), s));
                            for (int i = 0; i < 3; ++i) QApplication::processEvents();
                            const QPoint at = imeButton->mapTo(exam, QPoint(0, 0));
                            pmIme->move(at.x(), at.y() - pmIme->sizeHint().height());
                            return QList<QWidget*>{exam, pmIme};
                        });
                    pmIme->hide();
                    if (paths.size() == 2) shots.push_back("exam_ime_menu");
                    if (captions.size() == 2) {
                        pmIme->actions().at(1)->trigger();
                        EXPECT_EQ(ims.current, "keyboard-de");
                        pmIme->actions().at(0)->trigger();
                        EXPECT_EQ(ims.current, "pinyin");
                    }
                }
                firstFlow = ctrl.CurrentQuest().questIndex;
                QTimer::singleShot(0, main.btnNext, &QPushButton::click);
                return;
            }
            if (tiles.empty()) {
                if (ctrl.CurrentQuest().questIndex == firstFlow)
                    problems.push_back("the next button did not move on");
                for (int p = 0; p < main.panelCount(); ++p)
                    for (int t = 0; t < main.panel(p)->questImageCnt(); ++t) tiles.push_back({p, t});
                questionCount = static_cast<int>(tiles.size());
            }
            if (next >= tiles.size()) {
                answered = true;
                return;
            }
            // Named copies: a lambda below captures them.
            const int p = tiles[next].first;
            const int t = tiles[next].second;
            qx::TQuestImage* tile = main.panel(p)->tile(t);
            const int flow = tile->questNum;
            if (!tileClicked) {
                // A collapsed part is opened by its title first, as the examinee would.
                if (!tile->isVisible() && expandTries++ < 3) {
                    qx::TfrmQuestGroup* panel = main.panel(p);
                    QTimer::singleShot(0, panel,
                                       [panel] { QTest::mouseClick(panel->lblTitle, Qt::LeftButton); });
                    return;
                }
                if (!tile->isVisible()) problems.push_back("tile " + std::to_string(flow) + " stays hidden");
                expandTries = 0;
                tileClicked = true;
                QTimer::singleShot(0, tile, [tile] {
                    QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
                });
                return;
            }
            tileClicked = false;
            ++next;
            if (ctrl.CurrentQuest().questIndex != flow) {
                problems.push_back("tile " + std::to_string(flow) + " did not open its question");
                return;
            }
            if (qx::TQuestion* q = ctrl.GetQuestByQFlowID(flow)) {
                kindsAnswered.insert(q->QuestionType);
                if (q->ParentQuestion) kindsAnswered.insert(q->ParentQuestion->QuestionType);
            }
            QTimer::singleShot(0, exam, [&, exam, flow, p, t] {
                busy = true;  // the examinee does nothing else meanwhile
                struct Free {
                    bool& b;
                    ~Free() { b = false; }
                } free{busy};
                if (qx::TfrmQuestShowBase* view = exam->QuestionView())
                    for (qx::IAnswerControls* c : view->AllAnswerControls()) answer(*c);
                QApplication::processEvents();
                if (exam->Exam().Ctrl().IsAnswered(flow)) answeredFlows.insert(flow);
                if (t == 0) shoot("exam_part" + std::to_string(p + 1), exam, shots);
            });
            return;
        }
        if (!handInClicked) {
            shoot("exam_answered", exam, shots);
            handInClicked = true;
            QTimer::singleShot(0, main.btnHandPaper, &QPushButton::click);
            return;
        }
        qx::TfrmHandPaper& hand = exam->HandPaperView();
        if (!handedIn && hand.isVisible() && hand.ctrl.FHandResult() == 0 &&
            hand.btnExitPractice->isVisible()) {
            once("handed_in");
            handedIn = true;
            // The hand-in view has the whole window: no header with its hand-in button above it.
            EXPECT_FALSE(main.pnlTop->isVisible());
            EXPECT_EQ(hand.lblDeviceNo->text().toStdString(), "111");
            EXPECT_EQ(hand.lblHint->text().toStdString(), kProject);
            // What was answered is still in the session's answers at the end.
            for (int flow : answeredFlows)
                if (!exam->Exam().Ctrl().IsAnswered(flow))
                    problems.push_back("question " + std::to_string(flow) + " lost its answer at hand-in");
            shoot("handed_in", exam, shots);
            return;
        }
        if (handedIn && !left) {
            left = true;
            QTimer::singleShot(0, hand.btnExitPractice, &QPushButton::click);
        }
    });
    // A practice run allows logging in at once, so the seat screen closes as it shows; here the
    // first answer is "not yet", which keeps it up until the heart timer asks again, long enough
    // for its picture.
    struct TSeatHold : QObject {
        bool eventFilter(QObject* o, QEvent* e) override {
            auto* seat = dynamic_cast<qx::TfrmStuNoCollect*>(o);
            if (e->type() == QEvent::Show && seat && seat->heartBeat)
                seat->heartBeat = [ask = seat->heartBeat, first = true]() mutable {
                    return std::exchange(first, false) ? false : ask();
                };
            return false;
        }
    } seatHold;
    qApp->installEventFilter(&seatHold);
    examinee.start();

    EXPECT_EQ(RunPractice(kProject), 0);
    examinee.stop();
    qApp->removeEventFilter(&seatHold);
    std::cout << "walk: " << elapsed.elapsed() << " ms, screenshots in " << shotDir().toStdString()
              << std::endl;

    EXPECT_THAT(problems, ::testing::IsEmpty());
    // Every start-up window in order, then the exam and the hand-in.
    std::vector<std::string> windows;
    for (const std::string& s : seen)
        if (s.rfind("message:", 0) != 0) windows.push_back(s);
    EXPECT_THAT(windows, ::testing::ElementsAre("seat_number", "login", "confirm", "waitexam", "select_paper",
                                                "photo", "stu_card", "exam", "handin_confirm", "handed_in"));
    EXPECT_TRUE(confirmOk) << "the hand-in asked for a last confirmation";
    // Every question of the sample paper reached the session answered, of every kind it holds.
    EXPECT_GT(questionCount, 0);
    EXPECT_EQ(static_cast<int>(answeredFlows.size()), questionCount);
    EXPECT_THAT(kindsAnswered, ::testing::IsSupersetOf({1, 2, 3, 4, 5, 7, 8, 9}));
    EXPECT_TRUE(qx::test::Session().qx_bHandPapered);
    EXPECT_EQ(quitCode, 0) << "leaving the practice ends the program";
    EXPECT_FALSE(keepAwake.held) << "the screen keeper is released with the exam window";
    EXPECT_EQ(qx::test::Session().g_StuExamInfo ? qx::test::Session().g_StuExamInfo->PermitCardID : "",
              qx::kPracticePermitCardID);
    EXPECT_GE(shots.size(), 8u);
}

TEST(ClientViews, EveryShowKindHasItsView) {
    walkApp();
    // An examinee of a German module on a desktop with pinyin and a German keyboard.
    qx::platform::FakeInputMethods ims;
    ims.methods = {{"pinyin", "拼音", "zh_CN"}, {"keyboard-de", "德语", "de"}, {"keyboard-fr", "法语", "fr"}};
    ims.current = "pinyin";
    qx::TQXIme ime(ims);
    qx::TSessionState session;
    auto stu = std::make_shared<qx::TStuExamInfo>();
    stu->ModuleID = "050";
    session.g_StuExamInfo = stu;
    session.SettleRun(qx::TRunWay::ExamRoom, false);
    qx::TAnswerLogState answerLog;  // the run's
    qx::TIntegrityFactor integrityFactor;
    qx::TEncryptFactory cipher;
    const qx::TStuRltFileVerifyExt resultChecker(cipher, qx::platform::TempFiles(), {});
    qx::QX_RegisterClientQuestShows(
        qx::test::ProcessServices().AppPath(), ime,
        {&session,
         &session.Run(),
         &qx::Clock(),
         &qx::MessagePresenter(),
         &qx::platform::KeyboardState(),
         {},
         nullptr,
         &answerLog,
         &integrityFactor,
         &resultChecker},
        []() -> qx::IKYExamPtr {
            return qx::qx_KYExam ? qx::qx_KYExam : qx::test::ProcessServices().GetKYExam();
        },
        nullptr);
    for (int kind :
         {qx::kQuestShowAB, qx::kQuestShowWhole, qx::kQuestShowOne, qx::kQuestShowInterpretation}) {
        SCOPED_TRACE(kind);
        std::unique_ptr<qx::TfrmQuestShowBase> view(qx::QX_NewQuestShow(kind, nullptr));
        ASSERT_NE(view, nullptr);
        if (kind == qx::kQuestShowInterpretation) {
            EXPECT_NE(dynamic_cast<qx::TfrmKYQuestShow*>(view.get()), nullptr);
        }
        // The whole-paper view fills its input-method menu when it is made; the one-question view
        // when it shows a paper that needs typing (the walk sees it).
        if (auto* whole = dynamic_cast<qx::TfrmAllQuestShow*>(view.get())) {
            QStringList captions;
            for (QAction* a : whole->pmIme->actions()) captions << a->text();
            EXPECT_EQ(captions, (QStringList{"拼音", "德语"}));
            EXPECT_EQ(stu->ModuleIDLanguageID, 6) << "the German row of the language table";
        }
        if (auto* one = dynamic_cast<qx::TfrmQuestShowOne*>(view.get())) {
            EXPECT_TRUE(one->ImeMenuBuilder);
        }
    }
    qx::QX_ForgetQuestShows();  // no view made later is bound to this test's manager or session
}

}  // namespace
}  // namespace qxtest
