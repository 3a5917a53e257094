/*
 * Drives the client by itself in a test run, from login to hand-in, by sending clicks and key
 * events to the forms. A change of the focus window goes to ActiveFormChange, which restarts a
 * one-second timer; PerformActions then runs the table entries whose form name matches. On the
 * main form, mainPass, mainSave and mainNext call each other through after(), five rounds in
 * total, before mainHandIn. The steps are chained by timers and do not block, so the event loop
 * keeps running.
 */
#include "startup/autotest/dm_auto_test.h"

#include "model/contracts/client_intf.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/services/session_state.h"
#include "startup/forms/transparent_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include <random>
#include <stdexcept>

namespace qx {

namespace {
// Set by CheckAutoTest and cleared by the destructor, so DmAutoTest() gives null outside a test
// run.
TDmAutoTest* g_module = nullptr;

// Finds a descendant by name without regard to case, which findChild with a name would not do.
// Returns null for a null form or no match, and ClickControl accepts that null.
template <class T>
T* child(QWidget* form, const char* name) {
    if (!form) return nullptr;
    for (T* w : form->findChildren<T*>())
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) return w;
    return nullptr;
}
}  // namespace

TDmAutoTest* DmAutoTest() { return g_module; }

TDmAutoTest::TDmAutoTest(TAutoTestEnv env) : m_env(std::move(env)) {
    if (!m_env.session || !m_env.clock || !m_env.quit || !m_env.endApplication)
        throw std::invalid_argument(
            "automatic test: session state, clock, the quit sequence and the application's end are required");
    // Without createOverlay, ActiveFormChange builds the form with CreateTransparentForm and
    // passes it exitProcess, so one of the two has to be there.
    if (!m_env.createOverlay && !m_env.exitProcess)
        throw std::invalid_argument("automatic test: the overlay or the program's immediate end is required");
    TimerOptDelay.setInterval(1000);
    TimerOptDelay.setSingleShot(true);
    connect(&TimerOptDelay, &QTimer::timeout, this, [this] { PerformActions(); });
    // The order of the entries matters: PerformActions moves forward through them and does not
    // return to an earlier one.
    ActlOpt = {
        {"Act_frmStuNoCollect_ConfirmClick", "frmStuNoCollect", 0,
         [](QWidget* f) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
             QApplication::sendEvent(f, &press);
         }},
        {"Act_frmLogin", "frmLogin", 1,
         [this](QWidget* f) {
             if (auto* e = child<QLineEdit>(f, "edtStudentNo"))
                 e->setText(QString::fromStdString(FStudentNo));
             if (auto* e = child<QLineEdit>(f, "edtCertNo")) e->setText(QString::fromStdString(FPassword));
             // The click comes two seconds after the fields are filled, and is dropped if the
             // login form has closed by then.
             after(2000, f, [this](QWidget* form) {
                 ClickControl(child<QPushButton>(form, "btnLogin"));
                 report(517, 1);
             });
         }},
        {"Act_frmLoginConfirm", "frmLoginConfirm", 2,
         [this](QWidget* f) {
             after(2000, f, [this](QWidget* form) {
                 ClickControl(child<QPushButton>(form, "btnOK"));
                 report(517, 2);
             });
         }},
        {"Act_frmStuProtocolConfirm", "frmStuProtocol", 3,
         [](QWidget* f) {
             // Closes the dialog with result 1, which is QDialog::Accepted, without touching its
             // buttons.
             if (auto* d = qobject_cast<QDialog*>(f)) d->done(1);
         }},
        {"Act_frmWaitExam", "frmWaitExam", 4,
         [](QWidget* f) {
             auto* agree = child<QWidget>(f, "bmpAgree");
             if (agree && agree->isEnabled()) ClickControl(agree);
         }},
        {"Act_frmmain", "frmmain", 5, [this](QWidget* f) { actMain(f); }},
        {"Act_frmHandPaperConfirm", "frmHandPaperConfirm", 6,
         [this](QWidget* f) {
             ClickControl(child<QPushButton>(f, "btnOK"));
             report(519, 2);
         }},
        {"Act_frmHandPaperConfirm2Confirm", "frmHandPaperConfirm2", 7,
         [this](QWidget* f) {
             ClickControl(child<QPushButton>(f, "btnRet"));
             report(519, 1);
             // Comes last, after the click and the report, since it ends the application.
             m_env.endApplication();
         }},
    };
}

TDmAutoTest::~TDmAutoTest() {
    // qApp can already be null during shutdown, so it is tested first.
    if (qApp) qApp->removeEventFilter(this);
    if (g_module == this) g_module = nullptr;
    delete overlay.data();
}

TDmAutoTest* TDmAutoTest::CheckAutoTest(const std::vector<std::string>& params, TAutoTestEnv env) {
    // The first parameter switches the mode on; student number, password and machine number may
    // follow in that order, and those left out keep their defaults. Otherwise null is returned and
    // nothing is installed.
    if (params.empty() || params[0] != "#test#") return nullptr;
    auto* m = new TDmAutoTest(std::move(env));
    // The application object becomes the owner and deletes the module with its other children.
    m->setParent(qApp);
    m->FIsAutoTesting = true;
    m->m_env.session->IsTesting = true;
    qApp->installEventFilter(m);
    connect(qApp, &QGuiApplication::focusWindowChanged, m, [m](QWindow* w) {
        if (!w) return;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == w && top != m->overlay) m->ActiveFormChange(top);
    });
    if (params.size() > 1) m->FStudentNo = params[1];
    if (params.size() > 2) m->FPassword = params[2];
    if (params.size() > 3) m->FMacNum = params[3];
    g_module = m;
    return m;
}

// Spontaneous events come from the window system, while those sent with sendEvent do not count as
// such. This is how the Return key of the first table entry gets through.
bool TDmAutoTest::eventFilter(QObject* o, QEvent* e) {
    // The examinee's keys do not disturb a test run; the actions send theirs directly.
    if (FIsAutoTesting && e->type() == QEvent::KeyPress && e->spontaneous()) return true;
    return QObject::eventFilter(o, e);
}

void TDmAutoTest::ActiveFormChange(QWidget* form) {
    if (!form) return;
    if (!overlay)
        overlay = m_env.createOverlay ? m_env.createOverlay() : CreateTransparentForm(m_env.exitProcess);
    FCurFormName = form->objectName().toStdString();
    m_form = form;
    // Starting a running timer sets it back to its full second, so quick focus changes lead to one
    // run, for the last form.
    TimerOptDelay.start();
}

void TDmAutoTest::PerformActions() {
    TimerOptDelay.stop();
    // Starts at the last entry performed, not after it, so the same form can be handled again when
    // it regains focus. Once frmWaitExam (position 4) has run, frmLogin (position 1) is no longer
    // reached.
    for (int i = FLastActionIndex; i < static_cast<int>(ActlOpt.size()); ++i) {
        if (QString::fromStdString(ActlOpt[i].category)
                .compare(QString::fromStdString(FCurFormName), Qt::CaseInsensitive) != 0)
            continue;
        FLastActionIndex = i;
        performed.push_back(ActlOpt[i].name);
        if (m_form) ActlOpt[i].run(m_form);
    }
}

// Buttons react to a release that follows a press inside them, so both events are sent, at the
// same point near the top left corner.
void TDmAutoTest::ClickControl(QWidget* control) {
    if (!control) return;
    const QPointF at(1, 1);
    QMouseEvent press(QEvent::MouseButtonPress, at, control->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(control, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, control->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(control, &release);
}

void TDmAutoTest::after(int ms, QWidget* form, std::function<void(QWidget* form)> next) {
    // Guards against the form being deleted during the wait; the step is then silently dropped and
    // the chain ends.
    QPointer<QWidget> target(form);
    auto step = [target, next = std::move(next)] {
        if (target) next(target);
    };
    if (m_env.after) m_env.after(ms, std::move(step));
    else QTimer::singleShot(ms, this, std::move(step));
}

void TDmAutoTest::report(int cmd, int state) {
    // The client is asked for at each report, and with none available the report is dropped
    // without an error.
    IProtocolResolveClient* pc = m_env.protocol ? m_env.protocol() : nullptr;
    if (!pc) return;
    if (cmd == 517) pc->Send_CMD_517(FMacNum, state);
    else if (cmd == 518) pc->Send_CMD_518(FMacNum, state);
    else pc->Send_CMD_519(FMacNum, state);
}

void TDmAutoTest::actMain(QWidget* f) {
    TSessionState& ss = *m_env.session;
    if (ss.g_StuExamInfo) ss.g_StuExamInfo->Set_LeftTime(660);
    mainPass(f, 1);
}

void TDmAutoTest::mainPass(QWidget* f, int pass) {
    // Rounds 1 to 5 answer questions; round 6 hands in.
    if (pass > 5) return mainHandIn(f);
    auto random = [this](uint32_t n) -> uint32_t {
        if (m_env.random) return m_env.random(n);
        static std::mt19937 gen(std::random_device{}());
        return n ? gen() % n : 0;
    };
    QWidget* area = child<QWidget>(f, "pnlViewCenter");
    std::vector<QRadioButton*> radios;
    std::vector<QCheckBox*> boxes;
    if (area) {
        for (QWidget* w : area->findChildren<QWidget*>()) {
            if (auto* r = qobject_cast<QRadioButton*>(w)) radios.push_back(r);
            else if (auto* c = qobject_cast<QCheckBox*>(w)) boxes.push_back(c);
        }
    }
    // A single choice control is left alone; at least two are needed before anything is clicked.
    if (radios.size() + boxes.size() > 1) {
        if (!radios.empty()) ClickControl(radios[random(static_cast<uint32_t>(radios.size()))]);
        // Draws as many times as there are boxes, with repeats allowed. For four boxes the draws
        // 2, 0, 2, 3 tick boxes 0, 2 and 3; the check below keeps the second 2 from clearing its
        // box again.
        for (size_t k = 0; k < boxes.size(); ++k) {
            QCheckBox* c = boxes[random(static_cast<uint32_t>(boxes.size()))];
            if (!c->isChecked()) ClickControl(c);
        }
    }
    mainSave(f, pass, m_env.clock->MonotonicMs());
}

void TDmAutoTest::mainSave(QWidget* f, int pass, uint64_t startMs) {
    ISessionMain* main = m_env.sessionMain ? m_env.sessionMain() : nullptr;
    // With no session main there is nothing to save, and the run goes on as if saved.
    if (!main || main->Save(0)) {
        after(1000, f, [this, pass](QWidget* form) { mainNext(form, pass); });
        return;
    }
    // startMs is handed on unchanged through the retries, so the limit of 20000 ms covers the
    // whole round. Retries come 200 ms apart, and after the limit the program quits without
    // handing in.
    if (m_env.clock->MonotonicMs() - startMs >= 20000) {
        if (m_env.log) m_env.log("TDmAutoTest.Act_frmmainExecute", " 保存失败，程序退出！");
        m_env.quit();
        return;
    }
    after(200, f, [this, pass, startMs](QWidget* form) { mainSave(form, pass, startMs); });
}

void TDmAutoTest::mainNext(QWidget* f, int pass) {
    if (pass == 1 || pass == 3) report(518, 1);
    QWidget* next = nullptr;
    if (QWidget* area = child<QWidget>(f, "pnlViewCenter"))
        for (QWidget* w : area->findChildren<QWidget*>())
            if (w->objectName().compare("btnnext", Qt::CaseInsensitive) == 0) next = w;
    if (!next) next = child<QWidget>(f, "btnnext");
    if (next && next->isEnabled()) ClickControl(next);
    after(1000, f, [this, pass](QWidget* form) { mainPass(form, pass + 1); });
}

void TDmAutoTest::mainHandIn(QWidget* f) {
    // A hidden form gets neither a click nor a report.
    if (!f->isVisible()) return;
    if (auto* hand = child<QWidget>(f, "btnHandPaper")) {
        ClickControl(hand);
        // Disabled after the click so that it cannot be pressed a second time.
        hand->setEnabled(false);
    }
    report(519, 1);
}

}  // namespace qx
