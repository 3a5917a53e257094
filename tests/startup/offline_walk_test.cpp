// The offline exam pack through the assembled client. Nothing in the program switches the mode
// on; the test does, then runs the practice client's real start-up, exam window and views in a
// child process of its own (one per client run, as a machine restarted in between) on an
// enciphered pack beside the program. The examinee and the pack's administrator act through the
// windows: the authorisation panel, the pack login, the confirmation and the waiting window, the
// exam with Ctrl+Shift+F6 (added time) and Ctrl+Shift+F7 (rollback) and their windows. The pack's
// log "<no>_exampack.ini" is read back from disk after each step. A second run of the same
// examinee on the re-exam pack resumes from the answers the first run left on disk.
#include "support/exam_pack_maker.h"
#include "support/kw_package.h"

#include "base/clock.h"
#include "common/child_sanitizer.h"
#include "common/process_services.h"
#include "files/crypto/encrypt_factory.h"
#include "fixtures/skip_clock.h"
#include "model/config/ini_reader_writer.h"
#include "model/contracts/answer_controls_intf.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/exam_pack_record.h"
#include "model/services/session_state.h"
#include "platform/input/hot_keys.h"
#include "platform/input/input_methods.h"
#include "platform/process/instance_lock.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"
#include "session/assembly/exam_session.h"
#include "session/mainwin/main_form.h"
#include "session/msgbox/qt_message_presenter.h"
#include "session/msgbox/qvtm_show_msg.h"
#include "startup/client_run.h"
#include "startup/confirm/login_confirm.h"
#include "startup/epaper.h"
#include "startup/examwin/exam_window.h"
#include "startup/login/login_window.h"
#include "startup/offline/exam_pack_auth_panel.h"
#include "startup/offline/single_exam_windows.h"
#include "startup/seat/seat_screens.h"
#include "startup/select/frm_select_paper.h"
#include "startup/support/top_level.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "views/base/quest_show_base.h"
#include "views/frame/screenshot.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

// This number has to agree everywhere: it names the examinee's INI file in the pack, fills the
// rows of the exam-affairs database, is typed at the login, and forms the directory and file name
// that logFile looks for.
const std::string kAdm = "2026050001";
const std::string kCert = "110101199001011234";
// makePack stores this enciphered in the pack's settings; the added time and rollback windows are
// given it as typed text, and the log entries must decipher back to it.
const std::string kAdminPwd = "A1b2";
const std::string kFileKey = "Kq7vRt2mZx9";  // the key of the pack's log entries

// The application is built on the first call, which comes from run() inside a child, so this test
// never builds one in the parent before a fork. argc and argv are static because QApplication
// keeps referring to them for as long as it lives.
QApplication& app() {
    static int argc = 1;
    static char name[] = "offline_walk_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

QString shotDir() { return QStringLiteral(QX_BINARY_DIR "/screenshots"); }

// Runs body in a child process; its exit code (128 + signal when it was killed).
int inChild(const std::function<int()>& body) {
    // Text still buffered here would be copied into the child by fork and printed a second time
    // when the child flushes.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 1;
        // An exception must not leave this block in the child, or it would unwind into the child's
        // copy of the test framework. The code stays 1 when body throws, so the parent sees a
        // failed run.
        try {
            code = body();
        } catch (const std::exception& e) {
            std::cerr << "offline walk: " << e.what() << std::endl;
        }
        // _exit does not write out buffered streams, so the problems reported by the run would be
        // lost without these flushes.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        _exit(code);  // no static destructors: the parent's test goes on
    }
    int status = 0;
    // A failed fork returns before waitpid is tried, because waitpid with -1 would wait for any
    // child at all. -1 cannot be mistaken for a child's result, which is 0 or more.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A body that returns 1 gives 1; a child killed by signal 11 gives 128 + 11 = 139.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Its output is the test's own; the report files of a sanitizer are named by its pid.
    qxtest::ExpectNoSanitizerReport("the offline walk's client", code, {}, pid);
    return code;
}

// The error code is not passed on: callers compare the returned text with the exact value they
// expect, and a mismatch becomes a problem of the run.
std::string decipher(const std::string& hex) {
    qx::TEncryptFactory enc;
    int32_t err = 0;
    return enc.Decrypt(2, hex, kFileKey, err);
}

// Empty fields in the middle are kept but one at the end is not: "a,,b" gives three items, "a,b,"
// gives two and an empty text gives none. The field counts checked in steps 2 and 3 of run()
// depend on this.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, sep);) out.push_back(item);
    return out;
}

// Everything one client run sees and does; problems are collected and printed by the child.
struct TOfflineRun {
    // Both runs get the same two directories, so whatever the first client writes below dir is
    // there for the second one. program lies inside dir.
    fs::path dir, program;
    int phase = 1;  // 1: the first run, 2: the re-exam run
    // seen keeps the names passed to once() in the order they first came up. Its last entry is
    // quoted when the time limit is hit, and run() searches it at the end for the windows that had
    // to appear.
    std::vector<std::string> problems, seen;
    // Set when the administrator unlocks the packs, and compared later with the code deciphered
    // from the log's newest answer entry.
    std::string authCode;

    // Recording a problem does not stop the run, so one run can report several. A single entry is
    // enough to make run() return 1.
    void problem(const std::string& text) {
        problems.push_back(text);
        std::cerr << "offline walk " << phase << ": " << text << std::endl;
    }
    // True only on the first call with a given name. The actor meets the same window on many
    // ticks, and this keeps its screenshot, or the whole step, from being repeated.
    bool once(const std::string& name) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) return false;
        seen.push_back(name);
        std::cout << "offline walk " << phase << ": " << name << std::endl;
        return true;
    }
    // The pack's log of the examinee, wherever the run keeps its data.
    fs::path logFile() const {
        // With the error code a directory that cannot be opened yields the end iterator instead of
        // an exception, so the search then simply finds nothing.
        std::error_code ec;
        // A match needs the whole tail UpPath/<number>/<number>_exampack.ini, so a file of the
        // same name elsewhere is passed over. The first match wins, and an empty path tells the
        // caller there is no log yet.
        for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
             ++it)
            if (it->path().filename() == kAdm + "_exampack.ini" &&
                it->path().parent_path().filename() == kAdm &&
                it->path().parent_path().parent_path().filename() == "UpPath")
                return it->path();
        return {};
    }
    void shoot(const std::string& name, QWidget* w) {
        qx::QX_SaveScreenshots(shotDir(), QString::fromStdString("offline_" + name), [w](QSize s) {
            // The window system's own geometry for a window just shown (a full-screen window
            // takes the offscreen screen's size) first, so that it cannot undo the shot's size.
            QApplication::processEvents();
            // Windows that are full-screen or maximised, and the three main screens named here,
            // are stretched over the whole shot. The others keep their own size and are centred in
            // it.
            if ((w->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)) ||
                dynamic_cast<qx::TfrmExamWindow*>(w) || dynamic_cast<qx::TfrmLogin*>(w) ||
                dynamic_cast<qx::TfrmWaitExam*>(w))
                w->setGeometry(QRect(QPoint(0, 0), s));
            else w->move(qx::QX_CentreOn(s, w->size()));
            // Resizing posts further layout and paint events, so the queue is run several times
            // before the picture is taken. The actor's timer can fire in here as well; its busy
            // flag makes such a nested tick do nothing.
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            return QList<QWidget*>{w};
        });
    }

    int run();
};

// Installs the fakes, starts a timer that plays the people at the machine, and then blocks in the
// client's own event loop. The timer's lambda and the client use locals of this function by
// reference or pointer, so these must stay alive until QX_RunPracticeClient has returned.
int TOfflineRun::run() {
    app();
    qx::platform::FakeProcesses processes;
    qx::platform::FakeLockDown lockDown;
    qx::platform::FakeHotKeys hotKeys;
    qx::platform::FakeInputMethods ims;
    qx::TSkipClock clock;
    // The fake reports an executable inside the directory where makePack puts the pack, although
    // no such file is copied there.
    processes.currentExePath = (program / "QVTMPractice").string();
    qx::platform::SetProcesses(&processes);
    qx::platform::SetLockDown(&lockDown);
    qx::platform::SetHotKeys(&hotKeys);
    ims.methods = {{"pinyin", "拼音", "zh_CN"}, {"keyboard-de", "德语", "de"}};
    ims.current = "pinyin";
    qx::platform::SetInputMethods(&ims);
    qx::SetClock(&clock);
    int quitCode = -1;
    // When the client asks to quit, the hook leaves the event loop instead of ending the process,
    // so that run() still gets to its closing checks.
    qx::SetQuitExitHook([&](int code) {
        quitCode = code;
        QCoreApplication::exit(code);
    });
    // The pointer rests mid-screen, off the exam window's photo (which opens the examinee card).
    QCursor::setPos(QPoint(700, 500));

    // Each flag marks an action that must be done once although its window is seen on many ticks.
    // They are set before the queued click runs, so the next tick cannot queue it again.
    bool authorised = false, loggedIn = false, imeClicked = false, confirmClicked = false, agreed = false;
    // Position in the exam part, 0 to 3. A case that returns without raising it is simply tried
    // again on the next tick, which is how the walk waits for the client.
    int step = 0;
    // A reference value for the time left, taken anew before each change: before the ten minutes
    // are skipped, before the added time and before the rollback.
    int leftBeforeAdd = 0;
    std::set<int> answered;
    std::string firstKey;
    QElapsedTimer elapsed;
    // This measures real time, so skipping the client's clock forward does not use up the run's
    // limit.
    elapsed.start();
    bool busy = false;

    QTimer actor;
    actor.setInterval(40);
    QObject::connect(&actor, &QTimer::timeout, [&] {
        // Screenshots and processEvents run the event queue inside a tick, and the timer may then
        // fire again. The nested call returns here, before it could act twice on a half-finished
        // step.
        if (busy) return;
        busy = true;
        struct Done {
            bool& b;
            // Clears the flag on every way out of the tick, including the many early returns and
            // an exception.
            ~Done() { b = false; }
        } done{busy};
        // Every waiting step relies on this limit: a window that never comes would otherwise keep
        // the loop running for ever. The last name seen tells how far the walk got.
        if (elapsed.elapsed() > 150000) {
            problem("the run took more than 150 s; last: " + (seen.empty() ? std::string() : seen.back()));
            actor.stop();
            QCoreApplication::exit(1);
            return;
        }
        // Modal windows are dealt with before the exam window, since they block it. Each branch
        // handles one kind and returns, so the exam steps run only while no visible modal window
        // is open.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = dynamic_cast<qx::TfrmQVTMShowMsg*>(modal); box && box->isVisible()) {
            const std::string text = box->msgCaption().toStdString();
            // The caption is part of the name, so each different message is shot once. The picture
            // is numbered by the entries seen so far, which keeps the file names apart.
            if (once("message:" + text)) shoot("message_" + std::to_string(seen.size()), box);
            // The click is queued rather than made here. It may open another modal window with an
            // event loop of its own, and called directly it would keep this tick, and the busy
            // flag with it, from ending until that window closed.
            if (box->RzBtnOk && box->RzBtnOk->isVisible())
                QTimer::singleShot(0, box->RzBtnOk, &QPushButton::click);
            else if (box->btnRet && box->btnRet->isVisible())
                QTimer::singleShot(0, box->btnRet, &QPushButton::click);
            return;
        }
        if (dynamic_cast<qx::TfrmStuNoCollect*>(modal)) return;  // closes by itself
        if (auto* login = dynamic_cast<qx::TfrmLogin*>(modal); login && login->isVisible()) {
            // The administrator unlocks the packs with the code for the random code shown.
            if (!authorised) {
                qx::TExamPackAuthPanel* panel = login->pnlAuth;
                if (!panel || !panel->isVisible()) return;
                if (once("auth_panel")) shoot("auth_panel", login);
                // Unlocking must be what opens the input fields, so they have to be disabled while
                // the panel is still waiting for its code.
                if (login->pnl_input->isEnabled())
                    problem("the login's input is open before the packs are unlocked");
                // The expected code is worked out from the exam code and the random code on the
                // panel. "2026" has to match examcode in the ExamPack.ini written by makePack.
                authCode =
                    qx::QX_ExamPack_ExpectedAuthCode("2026", panel->lblRandomCode->text().toStdString());
                panel->edtAuth->setText(QString::fromStdString(authCode));
                authorised = true;
                QTimer::singleShot(0, panel, [panel] { QTest::keyClick(panel->edtAuth, Qt::Key_Return); });
                return;
            }
            // After the code is entered, ticks pass here without effect until the client enables
            // the input. Once the login has been clicked they do so again until the window gives
            // way.
            if (loggedIn || !login->pnl_input->isEnabled()) return;
            loggedIn = true;
            login->edtStudentNo->setText(QString::fromStdString(kAdm));
            login->edtCertNo->setText(QString::fromStdString(kCert));
            shoot("login", login);
            QTimer::singleShot(0, login->btnLoginImg, &QPushButton::click);
            return;
        }
        if (auto* confirm = dynamic_cast<qx::TfrmLoginConfirm*>(modal); confirm && confirm->isVisible()) {
            if (once("confirm")) shoot("confirm", confirm);
            // The input method check is passed first, and the confirm button is clicked on a later
            // tick, once the client shows it.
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
            if (once("waitexam")) shoot("waitexam", wait);
            // Agreeing has to wait until the picture can be clicked and the gate reports
            // bLoadTkOk. The client's clock is then moved on by 11 s, so that this time need not
            // be waited out.
            if (!agreed && wait->bmpAgree->isVisible() && wait->bmpAgree->isEnabled() &&
                wait->Gate().bLoadTkOk) {
                QTest::mouseClick(wait->bmpAgree, Qt::LeftButton);
                agreed = true;
                clock.Skip(11000);
            }
            return;
        }
        if (auto* choice = dynamic_cast<qx::TfrmSelectPaper*>(modal); choice && choice->isVisible()) {
            // The first paper is taken if the choice comes up. It is not among the windows
            // demanded at the end of run(), so a run without it passes too.
            if (!once("select_paper")) return;
            choice->lstPaperList->setCurrentRow(0);
            QTimer::singleShot(0, choice->btnPreview, &QPushButton::click);
            return;
        }
        // The pack's administrator at the stand-alone windows: seconds, reason, password.
        if (auto* request = dynamic_cast<qx::TfrmSingleExamRequest*>(modal);
            request && request->isVisible()) {
            // One window class serves both requests, and Kind() decides which values are entered:
            // 300 s for added time, 120 s for a rollback. The seconds, reasons and password given
            // here are the ones steps 2 and 3 look for in the log.
            const bool add = request->Kind() == qx::TSingleExamKind::AddTime;
            if (!once(add ? "addtime_window" : "rollback_window")) return;
            if (request->PermitCardId() != kAdm)
                problem("the window was opened for " + request->PermitCardId());
            request->seAddTime->setValue(add ? 300 : 120);
            request->mmoReason->setPlainText(add ? "考场停电" : "录音设备故障");
            request->edtCode->setText(QString::fromStdString(kAdminPwd));
            shoot(add ? "addtime" : "rollback", request);
            QTimer::singleShot(0, request->btnOK, &QPushButton::click);
            return;
        }
        // Any other modal window counts as a problem, noted once with its class, title and, for a
        // message box, its text. Nothing closes it, so if it stays open the time limit ends the
        // run.
        if (modal && modal->isVisible()) {
            if (once(std::string("unexpected:") + modal->metaObject()->className())) {
                std::string text;
                if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text().toStdString();
                problem(std::string("unexpected window ") + modal->metaObject()->className() + " " +
                        modal->windowTitle().toStdString() + " " + text);
                shoot("unexpected", modal);
            }
            return;
        }
        qx::TfrmExamWindow* exam = qx::test::FindTopLevel<qx::TfrmExamWindow>();
        if (!exam || !exam->isVisible()) return;
        qx::TMainCtrl& ctrl = exam->Exam().Ctrl();
        qx::TStuExamInfo& stu = *qx::test::Session().g_StuExamInfo;
        qx::TfrmQuestShowBase* view = exam->QuestionView();
        // The window can be visible before a question is loaded or the exam clock has started; the
        // steps need both, so the tick is left to a later one.
        if (!view || !view->fnGetCurrentQuestion() || !exam->Exam().ExamClockRunning()) return;
        // The keys come as the window system delivers them, so that the modifiers held are the
        // application's too (the client asks for Shift).
        // Queued: a window the key opens is handled on a later tick.
        auto keyToWindow = [exam](int key) {
            QTimer::singleShot(0, exam, [exam, key] {
                exam->activateWindow();
                QTest::keyClick(exam->windowHandle(), static_cast<Qt::Key>(key),
                                Qt::ControlModifier | Qt::ShiftModifier);
            });
        };
        const fs::path log = logFile();
        switch (step) {
        case 0: {
            once("exam");
            shoot("exam", exam);
            // The start of answering is in the pack's log and in the pack's own examinee file.
            if (log.empty()) {
                problem("no " + kAdm + "_exampack.ini at the start of answering");
                actor.stop();
                QCoreApplication::exit(1);
                return;
            }
            qx::TMemIniFile ini(log.string());
            std::vector<std::string> keys;
            ini.ReadSection("answer", keys);
            // Each run adds one answer entry to the same log, so the count equals the phase: one
            // in the first run, two in the re-exam run. The last key is this run's entry, and it
            // must hold this run's code.
            if (keys.size() != static_cast<size_t>(phase)) {
                problem("answer entries: " + std::to_string(keys.size()) + " in " + log.string());
                std::ifstream in(log);
                std::cerr << in.rdbuf() << std::endl;
            } else if (decipher(ini.ReadString("answer", keys.back(), "")) != authCode)
                problem("the answer entry does not hold the authorisation code");
            if (decipher(ini.ReadString("ExamPack", "BeiKaoFactor", "")) != "F9")
                problem("the pack's factor is not in the log");
            const qx::TExamPackRecord* record = exam->PackRecord();
            if (!record) {
                problem("the exam window has no pack record");
                actor.stop();
                QCoreApplication::exit(1);
                return;
            }
            // makePack wrote ExamPack=0 into this file, so reading 1 shows that the client changed
            // the pack itself and not only its log.
            const fs::path packFile = fs::path(record->PackPath) / (kAdm + ".ini");
            qx::TMemIniFile pack(packFile.string());
            if (pack.ReadString("data", "ExamPack", "") != "1")
                problem("the pack's examinee file has no ExamPack=1");
            if (record->ExamPack != 1) problem("the pack record is not marked as answering");
            if (phase == 2) {
                // The re-exam run resumed the paper with the first run's answers.
                std::ifstream in(dir / "answered.txt");
                int flow = 0, n = 0;
                // The numbers were written one to a line by step 3 of the first run. n is counted
                // so that an empty list is reported instead of passing without a single check.
                while (in >> flow) {
                    ++n;
                    if (!ctrl.IsAnswered(flow))
                        problem("question " + std::to_string(flow) + " lost its answer");
                }
                if (n == 0) problem("the first run left no answers");
                // The second run ends with this check, so it goes through none of the later steps.
                if (stu.KSMode != 1)
                    problem("the re-exam run did not resume (KSMode " + std::to_string(stu.KSMode) + ")");
                std::cout << "offline walk 2: " << n << " answers back" << std::endl;
                actor.stop();
                QCoreApplication::exit(0);
                return;
            }
            // The examinee answers the question on screen.
            for (qx::IAnswerControls* c : view->AllAnswerControls()) {
                // A control reports how many options, blanks and editors it has, and a count of
                // zero skips that kind. The same lines therefore answer whichever type of question
                // is on screen.
                if (c->OptionCount() > 0) c->ChooseOptions({0});
                for (int i = 0; i < c->BlankCount(); ++i) c->SetBlank(i, "答案");
                for (int i = 0; i < c->EditorCount(); ++i) c->SetEditorText(i, "这是考生的作答。");
            }
            QApplication::processEvents();
            // Ten minutes of the exam pass: there is time to give back.
            leftBeforeAdd = stu.LeftTime();
            // The time left is noted before the skip, because step 1 recognises the effect of the
            // skip by comparing with it.
            clock.Skip(600000);
            ++step;
            return;
        }
        case 1: {
            // Waits until the exam clock has taken in the skipped 600 s, with 10 s of slack. From
            // 5390 s left, the step goes on once 4800 s or less remain.
            if (stu.LeftTime() > leftBeforeAdd - 590) return;
            leftBeforeAdd = stu.LeftTime();
            ++step;
            keyToWindow(Qt::Key_F6);
            return;
        }
        case 2: {
            // The grant is applied by the exam clock's next tick and recorded.
            if (stu.AddTime() == 0) return;  // the run's time limit catches a window that never came
            qx::TMemIniFile ini(log.string());
            std::vector<std::string> keys;
            ini.ReadSection("addtime", keys);
            // The key was pressed once, so exactly one entry may exist. Its six fields are the
            // password, the reason, the seconds asked for, the time left before and after, and the
            // seconds granted.
            if (keys.size() != 1) {
                problem("addtime entries: " + std::to_string(keys.size()));
            } else {
                const auto v = split(ini.ReadString("addtime", keys[0], ""), ',');
                if (v.size() != 6) {
                    problem("addtime entry has " + std::to_string(v.size()) + " fields");
                } else {
                    if (decipher(v[0]) != kAdminPwd) problem("addtime: not the administrator's code");
                    if (decipher(v[1]) != "考场停电") problem("addtime: not the reason given");
                    if (v[2] != "300") problem("addtime: asked " + v[2]);
                    const int before = std::atoi(v[3].c_str()), after = std::atoi(v[4].c_str());
                    const int added = std::atoi(v[5].c_str());
                    // With 4790 s before and 5090 s after, the entry must say 300. The granted
                    // figure is checked against the two times and not against the 300 asked for,
                    // so a smaller grant would pass as long as it is consistent.
                    if (added <= 0 || after - before != added)
                        problem("addtime: " + ini.ReadString("addtime", keys[0], ""));
                    if (stu.AddTime() != added) problem("the exam clock did not get the granted time");
                    // The clock runs down between the key press and the grant, so the logged time
                    // before may be lower than the one noted but never higher. The time after may
                    // fall at most a few seconds short of the noted one.
                    if (before > leftBeforeAdd || after <= leftBeforeAdd - 5)
                        problem("addtime: left time " + v[3] + " -> " + v[4] + ", was " +
                                std::to_string(leftBeforeAdd));
                }
            }
            // An interpretation examinee whose rollbacks go by seconds, as such a pack's login
            // fills the record; the rollback takes the time back.
            stu.ExamType = 4;
            stu.SpecialtySubjectCode = "1";
            // Taken after the grant, so that the rollback is measured on its own.
            leftBeforeAdd = stu.LeftTime();
            ++step;
            keyToWindow(Qt::Key_F7);
            return;
        }
        case 3: {
            if (!log.empty()) {
                qx::TMemIniFile ini(log.string());
                std::vector<std::string> keys;
                ini.ReadSection("rollback", keys);
                // The entry appears only after the request window has been confirmed, so an empty
                // section means waiting for another tick.
                if (keys.empty()) return;
                const auto v = split(ini.ReadString("rollback", keys[0], ""), ',');
                if (v.size() != 7) {
                    problem("rollback entry has " + std::to_string(v.size()) + " fields");
                } else {
                    if (decipher(v[0]) != kAdminPwd) problem("rollback: not the administrator's code");
                    if (decipher(v[1]) != "录音设备故障") problem("rollback: not the reason given");
                    if (v[2] != "120") problem("rollback: seconds " + v[2]);
                    if (v[6] != "5") problem("rollback: type " + v[6]);
                    // The fourth field is added to the time noted before the key press, less 5 s
                    // for the running clock. With 5085 s noted and 120 in that field, at least
                    // 5200 s must be left.
                    if (stu.LeftTime() < leftBeforeAdd + std::atoi(v[3].c_str()) - 5)
                        problem("rollback: the time did not come back");
                }
            }
            // The answers are saved; the machine then goes off without a hand-in.
            exam->Exam().SaveNow();
            // The answered questions are gathered from the tiles of all panels after the save. The
            // set drops a number that turns up on more than one tile.
            for (int p = 0; p < exam->MainForm().panelCount(); ++p)
                for (int t = 0; t < exam->MainForm().panel(p)->questImageCnt(); ++t) {
                    const int flow = exam->MainForm().panel(p)->tile(t)->questNum;
                    if (ctrl.IsAnswered(flow)) answered.insert(flow);
                }
            if (answered.empty()) problem("nothing answered in the first run");
            // The second run is another process and shares no memory with this one, so the list
            // goes through a file in the common directory. It is closed before the loop is told to
            // end, so that it is complete on disk.
            std::ofstream out(dir / "answered.txt");
            for (int flow : answered) out << flow << "\n";
            out.close();
            actor.stop();
            QCoreApplication::exit(0);
            return;
        }
        default: return;
        }
    });
    actor.start();

    qx::platform::FakeInstanceLock lock;
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, qx::Clock());
    qx::TPracticeClientDeps deps;
    deps.lock = &lock;
    deps.presenter = &presenter;
    deps.services = &qx::test::ProcessServices();
    deps.session = &qx::test::Session();
    deps.desktopInputMethods = false;
    deps.handInStateDelayMs = 200;
    deps.offlinePack = true;  // only the tests switch the offline-pack mode on
    // Blocks until the actor or the quit hook ends the event loop. The timer is stopped
    // afterwards, so no late tick can act on windows that are already gone.
    const int code = qx::QX_RunPracticeClient({}, deps);
    actor.stop();
    if (code != 0) problem("the client ended with " + std::to_string(code));
    // A client that ended early with code 0 would otherwise look like a success, so the windows
    // that matter must have been seen.
    for (const char* must : {"auth_panel", "confirm", "waitexam", "exam"})
        if (std::find(seen.begin(), seen.end(), must) == seen.end())
            problem(std::string("never reached: ") + must);
    // The re-exam run stops at the start of answering and never presses the two keys, so these
    // windows are demanded of the first run only.
    if (phase == 1)
        for (const char* must : {"addtime_window", "rollback_window"})
            if (std::find(seen.begin(), seen.end(), must) == seen.end())
                problem(std::string("never reached: ") + must);
    (void)quitCode;
    return problems.empty() ? 0 : 1;
}

class OfflinePackWalk : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qxoffline.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, and tmpl holds the real path afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // The children inherit these variables, which keeps the data, settings and cache of the
        // client inside the temporary directory. The permissions are narrowed because a runtime
        // directory has to be accessible to its owner alone.
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            fs::create_directories(dir / v);
            fs::permissions(dir / v, fs::perms::owner_all, fs::perm_options::replace);
            setenv(v, (dir / v).c_str(), 1);
        }
        program = dir / "program";
        fs::create_directories(program);
        // These two are required, and copy_file throws if one is missing. The files from the build
        // directory in the next loop are copied only if they exist.
        for (const char* f : {"kcgz.mht", "czzn.mht"})
            fs::copy_file(fs::path(QX_SOURCE_DIR) / "share/client" / f, program / f);
        for (const char* f : {"ProtocolDef.mht", "SYLarger.gif", "HasKS.gif"})
            if (fs::exists(fs::path(QX_BINARY_DIR) / "share/client" / f))
                fs::copy_file(fs::path(QX_BINARY_DIR) / "share/client" / f, program / f);
    }
    void TearDown() override {
        // With the error code a failed removal is passed over instead of throwing out of the
        // clean-up.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The pack of one examinee: the sample practice paper, the exam-affairs package, re-exam on.
    void makePack() {
        // The same settings object serves twice: its registerKey enciphers the administrator's
        // password here, and MakeExamPack gets the whole object below.
        qx::TExamPackSettings s;
        qx::TEncryptFactory enc;
        int32_t err = 0;
        const fs::path work = dir / "kwwork";
        fs::create_directories(work);
        // The exam-affairs sample with this examinee and the pack's subject in session 12.
        qx::TKwPackageSource source;
        source.archivePassword = "Kq7vRt2mZx9";
        source.innerPassword = "inner-pass";
        source.files = {{"rules1.htm", kKwRulesPage1}, {"rules2.htm", kKwRulesPage2}};
        // Times are counted in days, so 1.0 / 24 is one hour: the session began an hour before the
        // pack was made.
        const double start = qx::Clock().Now() - 1.0 / 24;
        // The sample rows come first because the updates change rows they supply for session 12.
        // The start time is captured by value.
        source.fillDatabase = [start](const std::string& dbFile, const qx::TDB_TableInfo& map) {
            qx::FillKwSampleRows(dbFile, map);
            auto db = qx::TDBAccessFactory().CreateDBAccess(0);
            db->OpenConn(dbFile);
            db->ExecuteSql("update tExamTime set StartTime = :t where KcID = 12", {{"t", start}});
            db->ExecuteSql("update tExamTimeSpecialty set TotalTimes = 90 where KcID = 12");
            db->ExecuteSql(
                "insert into tExamFile (FileFactName, filetitle, orderno) values "
                "('rules1.htm', '考场规则', 1), ('rules2.htm', '操作说明', 2)");
            db->ExecuteSql(
                "insert into tStuInfo (PermitCardID, StudentNo, StuName, Seat, ExamTimeBH, NewKcID, KcID, "
                "KsState) values (:a, :a, '练习考生', '01', 'ET1', 12, 12, 0)",
                {{"a", kAdm}});
            // Session 12 and module 050 are repeated in ExamPack.ini and in the examinee's file
            // below; a change to one has to be made in all of them.
            db->ExecuteSql(
                "insert into tStuInfoSpecialty (PermitCardID, permitcardid2, KcID, OrderID, KsState, "
                "ModuleID, SpecialtySubjectCode) values (:a, :a, 12, 1, 0, '050', '2')",
                {{"a", kAdm}});
            db->CloseConn();
        };
        const qx::TKwPackageMade kw = qx::MakeKwPackageFrom(work.string(), source);
        // Binary mode and a plain copy of the bytes keep the two archives unchanged on their way
        // into the pack.
        auto read = [](const fs::path& p) {
            std::ifstream in(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        qx::test::TPackContent c;
        // INI files as the pack producer writes them: UTF-8 with its mark.
        c["ExamPack.ini"] =
            "\xEF\xBB\xBF[data]\r\ntask=T1\r\nchcid=12\r\nkmcount=1\r\nmodule=050\r\ndeltime=0\r\nauthcode="
            "9876\r\n"
            "adminpwd=" +
            enc.Encrypt(2, kAdminPwd, s.registerKey, err) + "\r\nreexam=1\r\nexamcode=2026\r\n";
        // The certificate number is the one typed at the login, and ExamLength agrees with the 90
        // minutes set in the database. BeiKaoFactor is read back from the log when answering
        // starts.
        c[kAdm + ".ini"] =
            "\xEF\xBB\xBF[data]\r\nExamLength=90\r\nKChID=K01\r\nKcID=12\r\nStuName=练习考生\r\nSex=男\r\n"
            "certificateName=身份证\r\ncertificateNo=" +
            kCert +
            "\r\nTKFileName=paper1.zip\r\nTKKey=\r\nquestconfuse=1\r\npreviewmode=0\r\nexamtype=5\r\n"
            "examtype2=2\r\nModuleID=050\r\nModuleName=英语\r\nExamProject=2026年度离线考试\r\n"
            "BeiKaoFactor=F9\r\nOrderID=1\r\nOrderID2=0\r\nPaper=0\r\nPaperOrderID=0\r\nExamMode=0\r\n"
            "ExamPack=0\r\n";
        const fs::path practice = fs::path(QX_BINARY_DIR) / "share/sample/practice.zip";
        ASSERT_TRUE(fs::exists(practice)) << "the build makes " << practice;
        c["paper1.zip"] = read(practice);
        c["KwData.qx"] = read(kw.file);
        qx::test::MakeExamPack(program.string(), "Room1", "EXAM2026", c, s);
        // The package has been read into memory by now, so its working directory can go before the
        // client starts.
        fs::remove_all(work);
    }

    fs::path dir, program;
};

TEST_F(OfflinePackWalk, LogsAddedTimeAndRollbackAndTheReExamResumesFromLocalAnswers) {
    // A failed ASSERT inside makePack only returns from makePack. This wrapper also stops the
    // test, which could do nothing useful without a pack.
    ASSERT_NO_FATAL_FAILURE(makePack());
    TOfflineRun first;
    first.dir = dir;
    first.program = program;
    first.phase = 1;
    // The child works on its own copy of first, so the problems and names it collects never reach
    // the parent. Only the exit code and the files below dir come back.
    EXPECT_EQ(inChild([&] { return first.run(); }), 0) << "the first run (see its output above)";
    // The second run compares its answers with this file, so the test stops here if the first run
    // never wrote it.
    ASSERT_TRUE(fs::exists(dir / "answered.txt"));

    TOfflineRun second;
    second.dir = dir;
    second.program = program;
    second.phase = 2;
    EXPECT_EQ(inChild([&] { return second.run(); }), 0) << "the re-exam run (see its output above)";
}

}  // namespace
}  // namespace qxtest
