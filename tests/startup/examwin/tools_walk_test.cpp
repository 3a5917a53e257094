// The examinee's tools in the assembled practice client: its real start-up, exam window, session
// and one-question view run in this process on the sample practice paper, and an examinee clicks
// through them with the mouse. The calculator opens from the view's button, one window at a
// time, keeps its notepad in note.qtx across openings and reopens itself after an overflow. An
// operation question's icon starts its program through the starter (the desktop opener named in
// StartApp.ini is a stub that records its arguments in a file) and shows the operation hint;
// so does a subjective question's icon, which opens the question's folder.
#include "base/clock.h"
#include "base/durable_file.h"
#include "common/process_services.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"
#include "fixtures/skip_clock.h"
#include "model/exam/question.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/session_state.h"
#include "platform/input/hot_keys.h"
#include "platform/input/input_methods.h"
#include "platform/process/instance_lock.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"
#include "session/assembly/exam_session.h"
#include "session/mainwin/main_form.h"
#include "session/mainwin/ope_hint.h"
#include "session/mainwin/quest_board.h"
#include "session/msgbox/qt_message_presenter.h"
#include "session/msgbox/qvtm_show_msg.h"
#include "startup/client_run.h"
#include "startup/confirm/login_confirm.h"
#include "startup/examwin/exam_tools.h"
#include "startup/examwin/exam_window.h"
#include "startup/examwin/support/stand_in_view.h"
#include "startup/login/login_ctrl.h"
#include "startup/login/login_window.h"
#include "startup/seat/seat_screens.h"
#include "startup/select/frm_select_paper.h"
#include "startup/support/top_level.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "tools/calc/calc_window.h"
#include "views/base/picture_button.h"
#include "views/base/quest_show_base.h"
#include "views/frame/screenshot.h"
#include "views/show/quest_show_registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

// QApplication keeps a reference to argc and uses argv as long as it lives, hence the statics. The
// first call makes the application, later ones return the same.
QApplication& toolsWalkApp() {
    static int argc = 1;
    static char name[] = "tools_walk_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

// The platform's recording fake, except that the test's own stub programs really run.
class StubRunningProcesses : public qx::platform::FakeProcesses {
public:
    // A program is really run when its path begins with stubDir, such as the opener in the stubs
    // folder; any other start goes to the fake. The check for an empty stubDir matters, because
    // every path begins with the empty string and all programs would then run.
    std::optional<int> Start(const std::vector<std::string>& argv, const std::string& workDir,
                             std::string* error = nullptr) override {
        if (!argv.empty() && !stubDir.empty() && argv[0].rfind(stubDir, 0) == 0) {
            stubStarts.push_back(argv);
            return real.Start(argv, workDir, error);
        }
        return FakeProcesses::Start(argv, workDir, error);
    }
    std::string stubDir;
    // The argument vectors of the programs really started, in order; the test counts them at its
    // end.
    std::vector<std::vector<std::string>> stubStarts;
    qx::platform::LinuxProcesses real;
};

// The exam window with a tool window over it, as the examinee sees them, at both sizes;
// every window must lie inside the screen.
void shoot(const char* name, qx::TfrmExamWindow* exam, QWidget* tool, const std::function<void(QSize)>& place,
           std::vector<std::string>& problems) {
    // The callback runs for each size: the exam window takes the size first, then place puts the
    // tool window where it belongs on that screen. The event rounds after each let the layouts
    // settle before the picture is taken.
    const QStringList paths =
        qx::QX_SaveScreenshots(QStringLiteral(QX_BINARY_DIR "/screenshots"), name, [&](QSize s) {
            exam->setGeometry(QRect(QPoint(0, 0), s));
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            place(s);
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            // frameGeometry includes the window's frame, so a title bar outside the screen counts
            // too. The finding goes into problems and the walk continues.
            if (!QRect(QPoint(0, 0), s).contains(tool->frameGeometry()))
                problems.push_back(std::string(name) + ": the window leaves the screen");
            return QList<QWidget*>{exam, tool};
        });
    std::cout << "tools walk: " << name << " -> "
              << (paths.isEmpty() ? std::string("(not saved)") : paths[0].toStdString()) << std::endl;
}

// Closed calculators may still exist as top-level widgets, so only the visible ones count.
std::vector<qx::calc::Tfm_calc_main*> visibleCalculators() {
    std::vector<qx::calc::Tfm_calc_main*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = dynamic_cast<qx::calc::Tfm_calc_main*>(w); c && c->isVisible()) list.push_back(c);
    return list;
}

std::string noteText(qx::calc::Tfm_calc_main* c) {
    auto* note = c->findChild<QPlainTextEdit*>();
    return note ? note->toPlainText().toStdString() : std::string();
}

// note.qtx as the controller keeps it: enciphered; deciphered on a copy.
std::string readNoteFile(const fs::path& file, const fs::path& scratch) {
    // The checker deciphers the file it is given in place, so it gets the copy and the client's
    // own note file stays enciphered. Any failure returns a text that no expected sum can match,
    // which then shows up in the test's message.
    std::error_code ec;
    fs::copy_file(file, scratch, fs::copy_options::overwrite_existing, ec);
    qx::TEncryptFactory cipher;
    const qx::TStuRltFileVerifyExt checker(cipher, qx::platform::TempFiles(), {});
    if (ec || !checker.DecryQuestFile(scratch.string())) return "(unreadable)";
    std::string text;
    if (!qx::ReadFileBytes(scratch.string(), text)) return "(unreadable)";
    return text;
}

// A file that cannot be opened gives an empty string.
std::string fileText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ToolsWalk : public ::testing::Test {
protected:
    void SetUp() override {
        toolsWalkApp();
        std::string tmpl = (fs::temp_directory_path() / "qxtools.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            fs::create_directories(dir / v);
            fs::permissions(dir / v, fs::perms::owner_all, fs::perm_options::replace);
            // Set before the client starts, so that the folders it looks up for the user lie in
            // the test's own one; the programs it starts inherit them too.
            setenv(v, (dir / v).c_str(), 1);
        }
        program = dir / "program";
        fs::create_directories(program);
        for (const char* f : {"kcgz.mht", "czzn.mht"})
            fs::copy_file(fs::path(QX_SOURCE_DIR) / "share/client" / f, program / f);
        for (const char* f : {"ProtocolDef.mht", "SYLarger.gif", "HasKS.gif"})
            if (fs::exists(fs::path(QX_BINARY_DIR) / "share/client" / f))
                fs::copy_file(fs::path(QX_BINARY_DIR) / "share/client" / f, program / f);
        paper = dir / "qxtempp" / "data.tmp";
        fs::create_directories(paper.parent_path());
        fs::copy_file(fs::path(QX_BINARY_DIR) / "share/sample/practice.zip", paper);

        // The desktop's opener is a stub that writes what it was asked to open.
        stubs = dir / "stubs";
        fs::create_directories(stubs);
        started = dir / "started.txt";
        const fs::path opener = stubs / "opener";
        {
            // The inner block closes the stream before the script is used: until then its text may
            // still sit in the buffer, and Linux refuses to execute a file that is open for
            // writing.
            std::ofstream s(opener);
            // The script appends its arguments as one line, joined by spaces, so started.txt
            // exists only once an opener has run.
            s << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << started.string() << "'\n";
        }
        fs::permissions(opener, fs::perms::owner_all);
        {
            std::ofstream ini(program / "StartApp.ini");
            ini << "[Desktop]\nOpener=" << opener.string() << "\n";
        }
        processes.stubDir = stubs.string();
        // The client is told that it runs from the program folder, though the running program is
        // this test; the check of the note file's path later relies on that folder.
        processes.currentExePath = (program / "QVTMPractice").string();
        qx::platform::SetProcesses(&processes);
        qx::platform::SetLockDown(&lockDown);
        qx::platform::SetHotKeys(&hotKeys);
        ims.methods = {{"pinyin", "拼音", "zh_CN"}};
        ims.current = "pinyin";
        qx::platform::SetInputMethods(&ims);
        qx::SetClock(&clock);
        qx::SetQuitExitHook([this](int code) {
            quitCode = code;
            QCoreApplication::exit(code);
        });
        qx::QX_RegisterQuestShows(ProcessQuestShowParts());
        standIn = RegisterStandInOneViewIfMissing(ProcessQuestShowParts());
    }
    void TearDown() override {
        // The registered views hold a pointer to this fixture's clock, so they are forgotten
        // before the clock is taken out.
        qx::QX_ForgetQuestShows();
        qx::SetQuitExitHook({});
        qx::SetClock(nullptr);
        qx::platform::SetInputMethods(nullptr);
        qx::platform::SetHotKeys(nullptr);
        qx::platform::SetLockDown(nullptr);
        qx::platform::SetProcesses(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path dir, program, paper, stubs, started;
    StubRunningProcesses processes;
    qx::platform::FakeLockDown lockDown;
    qx::platform::FakeHotKeys hotKeys;
    qx::platform::FakeInputMethods ims;
    qx::TSkipClock clock;
    // Stays -1 until the quit hook has been called.
    int quitCode = -1;
    bool standIn = false;
};

// The steps after the exam window shows its first question, one a tick.
enum class Step {
    // The message about a slow step gives its number counted from 0, so 6 means WaitReopen; a step
    // put in between shifts those after it.
    Start,
    OpenCalc,
    TypeSum,
    OpenCalcAgain,
    CheckSecond,
    Overflow,
    WaitReopen,
    ToOperation,
    ClickOperationIcon,
    CheckOperation,
    ToSubjective,
    ClickSubjectiveIcon,
    CheckSubjective,
    Leave,
    Done,
};

// QX_RunPracticeClient blocks until the client has been left, so the examinee is a timer started
// before it, whose ticks arrive in the client's own event loops, those of modal dialogs included.
// Each tick looks at what is on the screen, does at most one step and returns; what is not ready
// yet is looked at again on the next tick.
TEST_F(ToolsWalk, CalculatorAndOperationProgramsFromTheExamWindow) {
    // Trouble is collected here instead of ending the test on the spot, because the client must
    // still be led out before the run can return.
    std::vector<std::string> problems;
    // A dialog can stay up for several ticks after its click was queued; these flags keep a tick
    // from doing the same thing twice.
    bool agreed = false, imeClicked = false, confirmClicked = false, loggedIn = false, chosen = false;
    Step step = Step::Start;
    QElapsedTimer elapsed, stepTime;
    elapsed.start();
    qx::calc::Tfm_calc_main* firstCalc = nullptr;
    qx::calc::Tfm_calc_main* overflowed = nullptr;
    std::string noteBeforeOverflow;
    bool restartMessage = false;
    // Clicks and processEvents inside a tick can let the timer fire again; such a nested tick
    // returns at once.
    bool busy = false;
    // The step's time starts anew with each change. Until the first call stepTime is not valid, so
    // the start-up dialogs and the Start step have only the limit for the whole walk.
    auto next = [&](Step s) {
        step = s;
        stepTime.restart();
    };
    // A failed step skips the rest and goes to Leave, so the client still ends in the regular way;
    // the entry in problems fails the test afterwards.
    auto fail = [&](const std::string& why) {
        problems.push_back(why);
        next(Step::Leave);
    };
    // Opens the tile of the question with that id, as the examinee clicks it on the board.
    auto openQuestion = [&](qx::TfrmExamWindow* exam, const std::string& id) {
        qx::Tfrmmain& main = exam->MainForm();
        qx::TMainCtrl& ctrl = exam->Exam().Ctrl();
        for (int p = 0; p < main.panelCount(); ++p)
            for (int t = 0; t < main.panel(p)->questImageCnt(); ++t) {
                qx::TQuestImage* tile = main.panel(p)->tile(t);
                // A tile that has no question behind it is passed over.
                const qx::TQuestion* q = ctrl.GetQuestByQFlowID(tile->questNum);
                if (!q || q->QuestionID != id) continue;
                if (!tile->isVisible()) {
                    qx::TfrmQuestGroup* panel = main.panel(p);
                    // A hidden tile lies in a folded group; the click on the group's title unfolds
                    // it, and the events are processed so that the tile is shown before it is
                    // clicked.
                    QTest::mouseClick(panel->lblTitle, Qt::LeftButton);
                    QApplication::processEvents();
                }
                QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
                return true;
            }
        return false;
    };
    // The icon has no name to search by, so the way goes through the question's check box: for
    // 5001 the box named TCheckBox5001, then the first picture button under the same parent. Null
    // if the view, the box or the button is not there.
    auto iconOf = [](qx::TfrmExamWindow* exam, const std::string& id) -> qx::TPictureButton* {
        qx::TfrmQuestShowBase* view = exam->QuestionView();
        auto* box = view ? view->findChild<QCheckBox*>(QString::fromStdString("TCheckBox" + id)) : nullptr;
        return box && box->parentWidget() ? box->parentWidget()->findChild<qx::TPictureButton*>() : nullptr;
    };

    QTimer examinee;
    examinee.setInterval(50);
    QObject::connect(&examinee, &QTimer::timeout, [&] {
        if (busy) return;
        busy = true;
        // The destructor clears busy on every way out of the tick; a single return that left it
        // set would stop the walk for good.
        struct Done {
            bool& b;
            ~Done() { b = false; }
        } done{busy};
        // The last resort if the client hangs: the event loop is told to exit without the quit
        // sequence. The step is then not Done, and the entry in problems fails the test as well.
        if (elapsed.elapsed() > 150000) {
            problems.push_back("the walk took more than 150 s");
            examinee.stop();
            QCoreApplication::exit(1);
            return;
        }
        // The modal window comes before the steps: while one is up, the exam window under it takes
        // no mouse input. The message box is asked for first, as it can appear at any point of the
        // walk.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = dynamic_cast<qx::TfrmQVTMShowMsg*>(modal); box && box->isVisible()) {
            const std::string text = box->msgCaption().toStdString();
            // Remembered here because the box is gone by the time the Overflow step looks for it.
            if (text.find("计算溢出") != std::string::npos) restartMessage = true;
            // The click is queued, not made here: it may open another dialog with an event loop of
            // its own, and then this tick would not return and busy would block the one who has to
            // answer it. With the button as context the click is dropped if the button goes first.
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
        // Two clicks on different ticks: first the input method is passed, then the confirm button
        // is clicked once it has become visible.
        if (auto* confirm = dynamic_cast<qx::TfrmLoginConfirm*>(modal); confirm && confirm->isVisible()) {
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
            // The agreement counts only when the button can be clicked and the paper has been
            // loaded; until then each tick just looks again. The clock is moved on after the
            // click, so the walk does not sit through the wait in real time.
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
            // Paper 101 is taken by its place in the list; with 100 and 101 listed that is row 1.
            // If it is not listed the first row is taken.
            const auto it = std::find(choice->lstPaperList2.begin(), choice->lstPaperList2.end(), "101");
            choice->lstPaperList->setCurrentRow(
                it == choice->lstPaperList2.end() ? 0 : static_cast<int>(it - choice->lstPaperList2.begin()));
            // The pointer is moved away before the exam window opens, since resting on the
            // header's photo would bring up the examinee card.
            QCursor::setPos(QPoint(700, 500));
            QTimer::singleShot(0, choice->btnPreview, &QPushButton::click);
            return;
        }
        if (modal && modal->isVisible()) {
            // The examinee card over the header or any other window: closed, it is not this walk's.
            if (auto* d = qobject_cast<QDialog*>(modal)) QTimer::singleShot(0, d, [d] { d->done(1); });
            return;
        }
        // Looked up on each tick and not kept, as the window appears late and may be gone again.
        qx::TfrmExamWindow* exam = qx::test::FindTopLevel<qx::TfrmExamWindow>();
        if (!exam || !exam->isVisible()) return;
        qx::TfrmQuestShowBase* view = exam->QuestionView();
        qx::TMainCtrl& ctrl = exam->Exam().Ctrl();
        // Leave and Done are exempt, or a slow exit would send the walk back to Leave and quit a
        // second time.
        if (stepTime.isValid() && stepTime.elapsed() > 15000 && step != Step::Leave && step != Step::Done) {
            fail("step " + std::to_string(static_cast<int>(step)) + " took more than 15 s");
            return;
        }
        switch (step) {
        case Step::Start:
            // The running exam clock is awaited as well as the question, because it is the clock
            // that reopens the calculator later.
            if (view && view->fnGetCurrentQuestion() && exam->Exam().ExamClockRunning()) next(Step::OpenCalc);
            return;
        case Step::OpenCalc: {
            auto* btn = view->findChild<qx::TPictureButton*>("btnCalc");
            if (!btn || !btn->isVisible()) return fail("the view shows no calculator button");
            QTest::mouseClick(btn, Qt::LeftButton);
            next(Step::TypeSum);
            return;
        }
        case Step::TypeSum: {
            const auto calcs = visibleCalculators();
            // None yet means the click is still being worked on, so the next tick looks again;
            // more than one is an error at once.
            if (calcs.empty()) return;
            if (calcs.size() != 1)
                return fail("the button opened " + std::to_string(calcs.size()) + " calculators");
            firstCalc = calcs[0];
            EXPECT_EQ(firstCalc, exam->Tools().Calculator());
            EXPECT_EQ(firstCalc->windowTitle().toStdString(), "计算器");
            EXPECT_TRUE(firstCalc->geometry().intersects(exam->geometry()))
                << "the calculator lies on the screen";
            using qx::calc::CalcKey;
            // 2 + 3 = is clicked key by key, leaving 5 in the input and the whole sum as a line in
            // the notepad, which the later steps look for.
            for (CalcKey k : {CalcKey::D2, CalcKey::Add, CalcKey::D3, CalcKey::Equal})
                QTest::mouseClick(firstCalc->button(k), Qt::LeftButton);
            EXPECT_EQ(firstCalc->model().st_input, "5");
            EXPECT_THAT(noteText(firstCalc), ::testing::HasSubstr("2 + 3 = 5"));
            shoot(
                "tools_calculator", exam, firstCalc,
                [exam](QSize s) {
                    exam->Tools().PlaceCalculator(QRect(QPoint(0, 0), s));
                    // The calculator leaves the header's hand-in button and the bottom bar free.
                    for (const char* bar : {"pnlTop", "pnlButton"})
                        for (QWidget* w : exam->findChildren<QWidget*>(bar))
                            if (w->isVisible()) {
                                // The calculator's frame is in screen coordinates, while a bar's
                                // own position is relative to its parent; mapToGlobal brings both
                                // to the same ground before they are compared.
                                EXPECT_FALSE(exam->Tools().Calculator()->frameGeometry().intersects(
                                    QRect(w->mapToGlobal(QPoint(0, 0)), w->size())))
                                    << bar << " at " << s.width() << "x" << s.height();
                            }
                },
                problems);
            next(Step::OpenCalcAgain);
            return;
        }
        case Step::OpenCalcAgain:
            // A second click: still one calculator, the first one's notepad kept.
            QTest::mouseClick(view->findChild<qx::TPictureButton*>("btnCalc"), Qt::LeftButton);
            // The count is made a tick later, when the client has had time to act on the click.
            next(Step::CheckSecond);
            return;
        case Step::CheckSecond: {
            const auto calcs = visibleCalculators();
            if (calcs.size() != 1)
                return fail("after the second click " + std::to_string(calcs.size()) + " calculators");
            EXPECT_THAT(noteText(calcs[0]), ::testing::HasSubstr("2 + 3 = 5")) << "the notepad came back";
            const std::string noteFile = ctrl.NoteFile();
            // Without a data folder the practice keeps it in the program's folder, never in the
            // working folder of the moment.
            EXPECT_EQ(noteFile.rfind(program.string() + "/UpPath/", 0), 0u) << noteFile;
            EXPECT_TRUE(fs::exists(noteFile)) << noteFile;
            if (fs::exists(noteFile)) {
                EXPECT_THAT(readNoteFile(noteFile, dir / "note.copy"), ::testing::HasSubstr("2 + 3 = 5"));
            }
            // n! of 2000 overflows: the calculator says so, closes and the exam clock reopens it.
            overflowed = calcs[0];
            // Taken before the overflow, to be compared with the notepad of the calculator that
            // comes after it.
            noteBeforeOverflow = noteText(overflowed);
            using qx::calc::CalcKey;
            for (CalcKey k : {CalcKey::D2, CalcKey::D0, CalcKey::D0, CalcKey::D0})
                QTest::mouseClick(overflowed->button(k), Qt::LeftButton);
            // The step changes before the click is queued, since the click itself brings up the
            // overflow message. It must not be made inside this tick: the message waits for an
            // answer, and only a later tick with busy cleared can give it.
            next(Step::Overflow);
            QTimer::singleShot(0, overflowed->button(CalcKey::Fact), [b = overflowed->button(CalcKey::Fact)] {
                QTest::mouseClick(b, Qt::LeftButton);
            });
            return;
        }
        case Step::Overflow:
            if (!restartMessage) return;
            next(Step::WaitReopen);
            return;
        case Step::WaitReopen: {
            const auto calcs = visibleCalculators();
            // The old calculator may still be visible for a moment, so it has to be a different
            // one, alone on the screen and the one the exam tools hold.
            if (calcs.size() != 1 || calcs[0] == overflowed || calcs[0] != exam->Tools().Calculator()) return;
            EXPECT_EQ(noteText(calcs[0]), noteBeforeOverflow) << "the reopened calculator kept its notepad";
            EXPECT_FALSE(qx::test::Session().qx_bNeedRestartCalc);
            calcs[0]->close();
            next(Step::ToOperation);
            return;
        }
        case Step::ToOperation:
            if (!openQuestion(exam, "5001")) return fail("no tile for question 5001");
            next(Step::ClickOperationIcon);
            return;
        case Step::ClickOperationIcon: {
            qx::TQuestion* q = view->fnGetCurrentQuestion();
            // The view may still show the question before; the icon is looked for only once 5001
            // is the current one.
            if (!q || q->QuestionID != "5001") return;
            qx::TPictureButton* icon = iconOf(exam, "5001");
            if (!icon) return fail("question 5001 shows no icon");
            QTest::mouseClick(icon, Qt::LeftButton);
            next(Step::CheckOperation);
            return;
        }
        case Step::CheckOperation: {
            qx::Tfrmopehint* hint = exam->Tools().OpeHint();
            // The opener is a process of its own, so its file can come later than the hint; both
            // are awaited.
            if (!hint || !hint->isVisible() || !fs::exists(started)) return;
            EXPECT_EQ(hint->windowTitle().toStdString(), "操作题提示");
            EXPECT_EQ(hint->objectName().toStdString(), "frmopehint");
            EXPECT_THAT(hint->lblPath->text().toStdString(), ::testing::HasSubstr("5001"));
            EXPECT_THAT(fileText(started), ::testing::HasSubstr("/5001/"))
                << "the opener was given the material folder";
            EXPECT_TRUE(ctrl.IsAnswered(ctrl.CurrentQuest().questIndex)) << "the question is marked done";
            shoot(
                "tools_ope_hint", exam, hint,
                [hint](QSize s) {
                    hint->move(s.width() - hint->frameGeometry().width() - 2,
                               s.height() - hint->frameGeometry().height() - 2);
                },
                problems);
            // Without this the subjective step would find the file of question 5001 and read it
            // before its own opener had run.
            fs::remove(started);
            next(Step::ToSubjective);
            return;
        }
        case Step::ToSubjective:
            if (!openQuestion(exam, "8001")) return fail("no tile for question 8001");
            next(Step::ClickSubjectiveIcon);
            return;
        case Step::ClickSubjectiveIcon: {
            qx::TQuestion* q = view->fnGetCurrentQuestion();
            if (!q || q->QuestionID != "8001") return;
            qx::TPictureButton* icon = iconOf(exam, "8001");
            if (!icon) return fail("question 8001 shows no icon");
            QTest::mouseClick(icon, Qt::LeftButton);
            next(Step::CheckSubjective);
            return;
        }
        case Step::CheckSubjective:
            // The file was removed after the operation question, so its presence means that the
            // opener ran again.
            if (!fs::exists(started)) return;
            EXPECT_THAT(fileText(started), ::testing::HasSubstr("/8001/"))
                << "the question's folder was opened";
            EXPECT_TRUE(exam->Tools().OpeHint()->isVisible());
            // The hint names the work question's folder, not the operation question's before it.
            EXPECT_THAT(exam->Tools().OpeHint()->lblPath->text().toStdString(), ::testing::EndsWith("/8001"));
            next(Step::Leave);
            return;
        case Step::Leave:
            // Done is set before the quitting starts, so a tick that comes while the client closes
            // does nothing and cannot quit twice.
            next(Step::Done);
            // Leaves as the program does, through the quit sequence; the hook from SetUp turns its
            // exit into the end of the event loop, so the test program goes on.
            qx::QX_DoQuitStuExam({&qx::test::Session(),
                                  qx::test::ProcessServices().AppPath(),
                                  &qx::platform::Processes(),
                                  &qx::platform::TempFiles(),
                                  &qx::platform::LockDown(),
                                  &qx::platform::FileSystem(),
                                  qx::test::Session().Run(),
                                  {}});
            return;
        case Step::Done: return;
        }
    });
    // Must be started before the run, which returns only when the walk has ended.
    examinee.start();

    qx::platform::FakeInstanceLock lock;
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, qx::Clock());
    qx::TPracticeClientDeps deps;
    // The deps hold plain pointers, so the lock and the presenter are locals of the test that
    // outlive the run.
    deps.lock = &lock;
    deps.presenter = &presenter;
    deps.services = &qx::test::ProcessServices();
    deps.session = &qx::test::Session();
    deps.desktopInputMethods = false;
    deps.handInStateDelayMs = 200;
    const std::vector<std::string> params = {"CallByExamStudent2",
                                             paper.string(),
                                             "1",
                                             "1",
                                             "5",
                                             "2",
                                             "050",
                                             "英语",
                                             "2026年度专业技术人员职业资格考试"};
    qx::QX_RunPracticeClient(params, deps);
    examinee.stop();
    EXPECT_THAT(problems, ::testing::IsEmpty());
    // A failed step also ends in Done by way of Leave, which is why problems is checked too; only
    // a run that ended some other way stops at an earlier step.
    EXPECT_EQ(step, Step::Done);
    EXPECT_TRUE(restartMessage) << "the overflow was announced";
    // Both icons went through the starter to the desktop's opener, as argument vectors.
    ASSERT_EQ(processes.stubStarts.size(), 2u);
    // Two entries each: the opener and the one thing it was to open, not a command line in a
    // single string.
    for (const auto& argv : processes.stubStarts) EXPECT_EQ(argv.size(), 2u);
}

}  // namespace
}  // namespace qxtest
