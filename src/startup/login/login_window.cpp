/*
 * Shows a frameless login window and turns two typed numbers into an accepted examinee. The login
 * paths that go through the buttons (mouse, Enter, practice shortcut, mock-exam timer) meet in
 * btnLoginClick, which picks one of three checks: the offline pack, the fixed practice numbers, or
 * the server check followed by the local one. Success ends in done(1), while a refusal leaves the
 * window open. The checks and the window share the session's examinee record, which must exist
 * before a login runs. BtnDown and the enabled state of the buttons keep a second check from
 * starting while one is out.
 */
#include "startup/login/login_window.h"

#include "base/paths.h"
#include "base/required.h"
#include "base/strings.h"
#include "link/datamodule/dm_main.h"
#include "link/lockdown/window_control.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/qx_config.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/bal_intf.h"
#include "platform/system/property_query.h"
#include "startup/epaper.h"
#include "startup/forms/test_control.h"
#include "startup/login/login_ctrl.h"
#include "startup/offline/exam_pack_auth_panel.h"
#include "startup/offline/exam_pack_login.h"
#include "startup/seat/seat_screens.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/label_fit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <filesystem>
#include <stdexcept>

namespace qx {

// Missing parts become empty strings, so a short version text cannot index past the end. With
// "10.0.19045" the major is "10" and the minor "0", and touch then depends on the processor alone;
// with "6.1" touch stays false whatever the processor is.
TTouchMode QX_TouchModeFromVersion(const std::string& version, const std::string& cpuName,
                                   const QStringList& lstPAD) {
    TTouchMode t;
    const auto parts = SplitStrict(version, '.');
    const std::string major = parts.size() > 0 ? parts[0] : "";
    const std::string minor = parts.size() > 1 ? parts[1] : "";
    t.touch = major == "10" && QX_IsTouchProcessor(cpuName, lstPAD);
    t.win7After = major == "10" || (major == "6" && minor == "2") || minor == "3";
    return t;
}

// Fragments are trimmed here because the list keeps them as written in the file. Blank ones must
// be skipped: every string contains the empty string, so a trailing comma in the list would
// otherwise turn any machine into a touch device. For example, the entry " abc " matches a
// processor named "Model ABC-1".
bool QX_IsTouchProcessor(const std::string& cpuName, const QStringList& lstPAD) {
    const QString cpu = QString::fromStdString(cpuName);
    for (const QString& pad : lstPAD)
        if (!pad.trimmed().isEmpty() && cpu.contains(pad.trimmed(), Qt::CaseInsensitive)) return true;
    return false;
}

// A missing file gives an empty list, and with it no processor counts as a touch one. Items are
// returned untrimmed, blanks included, so a caller that compares them itself has to trim and skip
// as QX_IsTouchProcessor does.
QStringList QX_ReadPadList(const std::string& appPath) {
    const std::string file = ResolveCaseInsensitive(appPath, "config/AutoTestConfig.ini");
    if (!std::filesystem::exists(file)) return {};
    TMemIniFile ini(file);
    QStringList out;
    for (const std::string& item : SplitStrict(ini.ReadString("PAD", "PAD", ""), ','))
        out << QString::fromStdString(item);
    return out;
}

TfrmLogin::TfrmLogin(QWidget* parent, TLoginCtrl* ctrl, TLoginWindowEnv env)
    : TResultGateDialog({1}, parent), m_ctrl(ctrl), m_env(std::move(env)) {
    // The test reads m_env because env has already been moved from. It has to come before the
    // first use of S(), settings() or ctrl(), which dereference these pointers without a test of
    // their own.
    if (!m_ctrl || !m_env.session || !m_env.presenter || !m_env.processes || !m_env.way.Settled() ||
        !m_env.settings)
        throw std::invalid_argument(
            "login window: login controller, session state, presenter, processes, the run's way and its "
            "settings are required");
    setObjectName("frmLogin");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    QX_KeepFromMinimising(this);
    fillBackground(this, Qt::white);
    // Without a primary screen the geometry is left alone; resizeEvent lays the controls out for
    // whatever size results.
    if (QScreen* s = QGuiApplication::primaryScreen()) setGeometry(s->geometry());
    appPath = m_env.appPath;
    const TSessionState& ss = S();

    pnl_input = new QWidget(this);
    pnl_input->setFixedSize(560, 230);
    lblStudentNo = makeLabel(pnl_input, "准考证号:", QX_Font("微软雅黑", 16, true), TColorToQColor(0x6B4A1E));
    lblStudentNo->setGeometry(20, 20, 130, 40);
    lblCertNo = makeLabel(pnl_input, "证件号码：", QX_Font("微软雅黑", 16, true), TColorToQColor(0x6B4A1E));
    lblCertNo->setGeometry(20, 80, 130, 40);
    edtStudentNo = new QLineEdit(pnl_input);
    edtStudentNo->setObjectName("edtStudentNo");
    edtStudentNo->setGeometry(150, 20, 320, 40);
    edtCertNo = new QLineEdit(pnl_input);
    edtCertNo->setObjectName("edtCertNo");
    edtCertNo->setGeometry(150, 80, 320, 40);
    // The filter is how this window sees Enter, clicks and focus changes in the two edits, so an
    // edit added here without it would get none of that handling.
    for (QLineEdit* e : {edtStudentNo, edtCertNo}) {
        e->setFont(QX_Font("微软雅黑", 16));
        e->installEventFilter(this);
    }
    // QRect::right() is the last column inside the rectangle: 150 + 320 - 1 = 469. The keyboard
    // button therefore starts at 472 and ends at 531, inside the 560-wide panel.
    btnStudentNo = new QPushButton("键盘", pnl_input);
    btnStudentNo->setGeometry(edtStudentNo->geometry().right() + 3, 20, 60, 40);
    btnCertNo = new QPushButton("键盘", pnl_input);
    btnCertNo->setGeometry(edtCertNo->geometry().right() + 3, 80, 60, 40);
    btnLoginImg = new QPushButton("登 录", pnl_input);
    btnLoginImg->setObjectName("btnLoginImg");
    btnLoginImg->setGeometry(150, 150, 150, 50);
    btnExitImg = new QPushButton("清 除", pnl_input);
    btnExitImg->setObjectName("btnExitImg");
    btnExitImg->setGeometry(320, 150, 150, 50);
    QX_StyleButton(btnLoginImg, TButtonKind::Primary);
    QX_StyleButton(btnExitImg, TButtonKind::Secondary);
    for (QPushButton* b : {btnStudentNo, btnCertNo}) QX_StyleButton(b, TButtonKind::Key);
    // This button stays hidden but carries the login action. click() works on a hidden button and
    // does nothing on a disabled one, so disabling it stops every caller that goes through it.
    btnLogin = new QPushButton("登录", this);
    btnLogin->setObjectName("btnLogin");
    btnLogin->hide();
    btnExit = new QPushButton("退出", this);
    btnExit->setObjectName("btnExit");
    btnExit->hide();

    lblPracticeInfo =
        makeLabel(this,
                  QString("准考证号输入：%1（14位数字）\n证件号码输入：%2（18位数字）\n备注：界面仅供参考")
                      .arg(kPracticePermitCardID, kPracticeCertificateNo),
                  QX_Font("微软雅黑", 13, false), TColorToQColor(0x0000C0));
    lblPracticeInfo->hide();
    pnlMachineInfo = new QWidget(this);
    lblDeviceCaption =
        makeLabel(pnlMachineInfo, "机位号  ", QX_Font("微软雅黑", 18, true), TColorToQColor(13927200));
    lblDeviceNo = makeLabel(pnlMachineInfo, "", QX_Font("微软雅黑", 18, true), TColorToQColor(30975));
    lblDeviceCaption->installEventFilter(this);
    RzLabel2 = makeLabel(this, "", QX_Font("微软雅黑", 26, true), TColorToQColor(13927200));
    RzLabel2->setAlignment(Qt::AlignCenter);
    lblExamName = makeLabel(this, "", QX_Font("微软雅黑", 16, false), TColorToQColor(13927200));
    lblExamName->setAlignment(Qt::AlignCenter);
    Label1 = makeLabel(this, "", QX_Font("微软雅黑", 12, false), TColorToQColor(0x808080));
    Label2 = makeLabel(this, QString::fromStdString(ss.qx_version), QX_Font("微软雅黑", 10, false),
                       TColorToQColor(0x808080));
    Label2->setAlignment(Qt::AlignCenter);
    lblMockExam = makeLabel(this, "模考", QX_Font("微软雅黑", 16, true), TColorToQColor(0x0000FF));
    lblMockExam->hide();
    pnlKCHInfo = new QWidget(this);
    // "第 007 考场" reads as one line: the caption parts hug the number.
    pnlKCHInfo->setFixedSize(240, 44);
    // The three parts fill the 240-wide panel with gaps of 6: 0 to 70, 76 to 156 and 162 to 240.
    // Right and left alignment push the two captions towards the number.
    QLabel* kchBefore = makeLabel(pnlKCHInfo, "第", QX_Font("微软雅黑", 18, true), TColorToQColor(13927200));
    kchBefore->setGeometry(0, 0, 70, 44);
    kchBefore->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pnlKCHNo = makeLabel(pnlKCHInfo, "", QX_Font("微软雅黑", 18, true), TColorToQColor(30975));
    pnlKCHNo->setGeometry(76, 0, 80, 44);
    pnlKCHNo->setAlignment(Qt::AlignCenter);
    QLabel* kchAfter = makeLabel(pnlKCHInfo, "考场", QX_Font("微软雅黑", 18, true), TColorToQColor(13927200));
    kchAfter->setGeometry(162, 0, 78, 44);
    kchAfter->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pnlKCHInfo->setVisible(m_env.way.RoomLink());

    lstPAD = QX_ReadPadList(appPath);
    // The limits match the digit counts named in the hint label. They also cut text set by code,
    // so the practice numbers must fit in them for PracticeShortcut to work.
    if (practiceRun()) {
        edtStudentNo->setMaxLength(14);
        edtCertNo->setMaxLength(18);
    }
    // The flag goes into the shared session, which editClicked later hands to the touch keyboard
    // call. It follows the processor name alone, without the system version.
    S().qx_bTouchMode = QX_IsTouchProcessor(platform::QX_GetCpuName(), lstPAD);
    if (dm()) dm()->QX_SetReg_EdgeUI_AllowEdgeSwipe(false);
    // The configuration is optional. The examinee-number caption is replaced only when one is
    // configured, and never in a practice run, whose hint text speaks of the default caption.
    if (TQXConfig* cfg = m_env.config) {
        Label1->setText(QString::fromStdString(cfg->AppTitle()));
        if (!practiceRun() && !cfg->StuKeyDisplay().empty())
            lblStudentNo->setText(QString::fromStdString(cfg->StuKeyDisplay() + "："));
    }

    // The visible button only forwards to the hidden one, so mouse, Enter and the test driver
    // share one handler.
    connect(btnLoginImg, &QPushButton::clicked, btnLogin, &QPushButton::click);
    connect(btnLogin, &QPushButton::clicked, this, [this] { btnLoginClick(); });
    // This button empties both edits and leaves the window open.
    connect(btnExitImg, &QPushButton::clicked, this, [this] {
        edtStudentNo->clear();
        edtCertNo->clear();
    });
    // The init-capture copies the pointer under its own name, because a structured binding cannot
    // be captured directly before C++20.
    for (auto [btn, edit] : {std::pair{btnStudentNo, edtStudentNo}, std::pair{btnCertNo, edtCertNo}})
        connect(btn, &QPushButton::clicked, this, [this, edit = edit] {
            if (m_env.keyboard) m_env.keyboard(edit);
        });
    // No button of this window is pressed by Enter: the edits decide what Enter does.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    // The timer is only prepared here; showEvent starts it, and only for a run with the room link.
    tmrAutoLogin.setInterval(1000);
    connect(&tmrAutoLogin, &QTimer::timeout, this, [this] { AutoLoginTick(); });
}

// Stopping the timer first marks a tick as running, and the restart at the end makes the next one
// due a second after this one has finished.
void TfrmLogin::AutoLoginTick() {
    tmrAutoLogin.stop();
    try {
        // The question goes out and the tick ends; its answer runs the next tick at once.
        const std::optional<bool> allowed = ctrl().CanLoginPolled(1, [self = QPointer<TfrmLogin>(this)] {
            // The timer is inactive while a tick runs, so an answer delivered inside the call
            // itself does not start a nested tick. The guarded pointer is null once the window has
            // been destroyed, which covers a late answer.
            if (self && self->tmrAutoLogin.isActive()) self->AutoLoginTick();
        });
        // An empty optional means there is no answer yet, and bAutoLogin then keeps its last
        // value. The login needs both an answer of true and the mock-exam flag.
        if (allowed && dm()) {
            dm()->g.bAutoLogin = *allowed;
            if (*allowed && dm()->g.bMockExam) QX_AutoLogin();
        }
    } catch (const std::exception& e) {
        WriteLog(m_env.log, lt_Error, "TfrmLogin", std::string("请求自动登录 ERROR QXDEBUG：") + e.what());
    }
    // The restart stands after the catch so that a failed question is logged and asked again a
    // second later instead of ending the polling.
    tmrAutoLogin.start();
}

// Fills the edits and presses the visible button, so an automatic login passes the same checks as
// a typed one. While a check is out that button is disabled, and a further tick changes the texts
// at most but sends nothing. After a refusal the next allowed tick tries again.
void TfrmLogin::QX_AutoLogin() {
    const TSessionState& ss = S();
    const int kcId = ss.g_StuExamInfo ? ss.g_StuExamInfo->KcID : 0;
    const std::string machine = dm() ? dm()->sPubMachineNo : std::string();
    WriteLog(m_env.log, lt_Debug, "登录界面",
             "自动登录：场次=" + std::to_string(kcId) + " 座位号=" + machine);
    std::string no, cert;
    // A lookup set from outside replaces the database search entirely. When it returns false the
    // attempt ends without a message and the edits stay as they were.
    if (autoLoginLookup) {
        if (!autoLoginLookup(no, cert)) return;
    } else {
        // The mock examinee comes from the exam-affairs database, which the exam-room start-up opens.
        std::string error;
        // The local shared pointer keeps the database object alive during the search, which
        // receives only the raw pointer.
        std::shared_ptr<IBAL> bal = dm() ? dm()->GetKwBal() : nullptr;
        if (!QX_FindAutoLoginExaminee(bal.get(), ss.qx_mock_stuno, machine, kcId, no, cert, error)) {
            WriteLog(m_env.log, lt_Debug, "登录界面", error);
            return;
        }
    }
    edtStudentNo->setText(QString::fromStdString(no));
    edtCertNo->setText(QString::fromStdString(cert));
    btnLoginImg->click();
}

const TEPAPER& TfrmLogin::settings() const { return *m_env.settings; }
bool TfrmLogin::practiceRun() const { return m_env.way.LauncherPractice(); }

// Reports a refusal without closing: setResult only stores the value, unlike done. A null focus
// leaves the cursor where it is, and a disabled edit is passed over.
void TfrmLogin::refuse(const std::string& text, QLineEdit* focus, int seconds) {
    m_env.presenter->ShowDelayMsg(text, seconds, true);
    if (focus && focus->isEnabled()) focus->setFocus();
    setResult(0);
}

// The panel is built once, so the random code read at the first call stays on display for later
// shows. Disabling pnl_input also disables the edits and buttons inside it; they come back only
// when AuthClick accepts the code. A rejected code leaves the panel up for another try.
void TfrmLogin::showAuthPanel() {
    if (!pnlAuth) {
        pnlAuth = new TExamPackAuthPanel(examPackLogin->RandomCode(), this);
        pnlAuth->onEditClicked = [this](QLineEdit* e) { editClicked(e); };
        pnlAuth->onConfirm = [this](const std::string& code) {
            if (!examPackLogin->AuthClick(code)) return;
            pnl_input->setEnabled(true);
            pnlAuth->hide();
            edtStudentNo->setFocus();
        };
    }
    // The panel is a sibling of pnl_input, so it needs the same geometry and a raise to cover it.
    pnlAuth->setGeometry(pnl_input->geometry());
    pnl_input->setEnabled(false);
    pnlAuth->show();
    pnlAuth->raise();
    pnlAuth->edtAuth->setFocus();
}

// Runs the pack login in one call, with no later reply. BtnDown turns away a login click that
// arrives in the meantime. The session must already hold an examinee record, since it is
// dereferenced here.
void TfrmLogin::offlineLogin(const std::string& stuNo, const std::string& certNo) {
    BtnDown = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::string cert = certNo;
    const bool ok = examPackLogin->Login(stuNo, cert, *S().g_StuExamInfo);
    // Qt stacks override cursors, so each one set needs exactly one restore.
    QGuiApplication::restoreOverrideCursor();
    BtnDown = false;
    if (!ok) {
        // The login has shown its text; the window stays open.
        edtStudentNo->setFocus();
        return;
    }
    // The edit shows cert as it stands after the login, which works on this local copy and not on
    // the typed text.
    edtCertNo->setText(QString::fromStdString(cert));
    done(1);
}

// The order of the branches matters: an offline pack login takes precedence over the practice
// rules, and the exam-room check is what remains. Both numbers are trimmed first, so surrounding
// blanks do not cause a refusal.
void TfrmLogin::btnLoginClick() {
    if (BtnDown) return;
    const std::string stuNo = Trim(edtStudentNo->text().toStdString());
    const std::string certNo = Trim(edtCertNo->text().toStdString());
    if (examPackLogin) return offlineLogin(stuNo, certNo);
    TSessionState& ss = S();
    if (practiceRun()) {
        if (stuNo != kPracticePermitCardID) return refuse("准考证号不正确", edtStudentNo, 6);
        if (certNo != kPracticeCertificateNo) return refuse("证件号码不正确", edtCertNo, 6);
        ctrl().LocalVerifyStudentNo(stuNo, certNo, 0);
        // The command line's values are written after the local check, so they win over anything
        // it left in these fields. Exam type and specialty code are taken over even when empty,
        // while the module fields keep their value if the command line names none.
        const TEPAPER& e = settings();
        TStuExamInfo& stu = *ss.g_StuExamInfo;
        stu.ExamType = e.epaper_examtype;
        ss.qx_examtype = stu.ExamType;
        stu.SpecialtySubjectCode = e.epaper_examtype2;
        if (!e.epaper_ModuleID.empty()) stu.ModuleID = e.epaper_ModuleID;
        if (!e.epaper_ModuleName.empty()) stu.ModuleName = e.epaper_ModuleName;
        if (dm()) {
            // The module name serves as the default for both fields. With module "A" and no exam
            // project both become "A"; with exam project "B" sCHCName stays "A" and sExamProject
            // becomes "B".
            dm()->sCHCName = dm()->sExamProject = stu.ModuleName;
            if (!e.epaper_ExamProject.empty()) dm()->sExamProject = e.epaper_ExamProject;
        }
        done(1);
        return;
    }
    // The exam-room run: the invigilator machine and the exam-affairs database check the numbers.
    // The automatic test mode enters real numbers and goes through both checks as well.
    WriteLog(m_env.log, lt_Debug, "TfrmLogin", "btnLoginClick in ");
    // Disarming comes before the request so that it also holds if the reply arrives during the
    // call.
    armLogin(false);
    // The server's check returns to the event loop; its outcome runs the local check. BtnDown keeps
    // a second click from sending again meanwhile.
    ctrl().ServerVerifyStudentNo(stuNo, certNo,
                                 [this, stuNo, certNo, self = QPointer<TfrmLogin>(this)](bool known) {
                                     // Nothing of the window may be touched before this test, as
                                     // it may have been destroyed while the request was out. The
                                     // captured copies make the local check use the same numbers
                                     // the server was asked about, even if the edits have changed
                                     // since.
                                     if (!self) return;
                                     bool ok = known;
                                     // The controller's message explains the refusal, and the
                                     // local check is then skipped.
                                     if (!known) refuse(ctrl().m_errMessage, nullptr, 30);
                                     if (ok) {
                                         // 0 accepts, 1 is a wrong certificate number and 2 a
                                         // wrong admission number; any other value is refused as a
                                         // general failure. Only a wrong certificate number moves
                                         // the focus.
                                         switch (ctrl().LocalVerifyStudentNo(stuNo, certNo, 0)) {
                                         case 0:
                                             WriteLog(m_env.log, lt_Debug, "TfrmLogin", "btnLoginClick out ");
                                             break;
                                         case 1:
                                             refuse("证件号码错误", edtCertNo, 30);
                                             ok = false;
                                             break;
                                         case 2:
                                             refuse("准考证号不正确", nullptr, 30);
                                             ok = false;
                                             break;
                                         default:
                                             refuse("验证失败", nullptr, 30);
                                             ok = false;
                                             break;
                                         }
                                     }
                                     // A refused examinee gets the buttons back to try again. An accepted
                                     // one does not: a click still queued behind this reply would send
                                     // the check again, and its reply would overwrite the record that
                                     // the local check has just completed.
                                     if (!ok) return armLogin(true);
                                     done(1);
                                 });
}

// The flag and the buttons change together: the buttons stop clicks, and the flag stops a direct
// call of btnLoginClick. The clear button is left out and stays usable during a check.
void TfrmLogin::armLogin(bool on) {
    BtnDown = !on;
    btnLogin->setEnabled(on);
    btnLoginImg->setEnabled(on);
    btnExit->setEnabled(on);
}

// Outside a practice run the double click does nothing. The texts are set before the click because
// btnLoginClick reads them from the edits.
void TfrmLogin::PracticeShortcut() {
    if (!practiceRun()) return;
    edtStudentNo->setText(kPracticePermitCardID);
    edtCertNo->setText(kPracticeCertificateNo);
    btnLogin->click();
}

// Serves the two number edits through eventFilter and the authorisation code box through the
// panel's callback. A keyboard that fails to start is only logged, so typing on a real one still
// works.
void TfrmLogin::editClicked(QLineEdit* edit) {
    const std::string err = QX_ShowTouchKeyboard(S(), touchKeyboardCommand, "", *m_env.processes);
    if (!err.empty()) WriteLog(m_env.log, lt_Debug, "TfrmLogin", "登录窗体：" + err);
    if (!edit->hasFocus()) {
        // The keyboard comes to this window even while another program holds the foreground.
        link::QX_SetSysFocus(edit);
        // Passing false moves the cursor to the end without marking text, so the next key appends
        // instead of replacing.
        edit->end(false);
    }
}

// Apart from Enter, events are only observed and then passed on, so the edits still handle their
// own clicks and focus changes.
bool TfrmLogin::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick && o == lblDeviceCaption) PracticeShortcut();
    // Enter is taken here, before the dialog sees it: a dialog presses its default button on
    // Enter, and that is whichever button last had the focus (the keyboard buttons among them).
    if (e->type() == QEvent::KeyPress && (o == edtStudentNo || o == edtCertNo)) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (o == edtStudentNo) {
                // A line edit that gets the focus for the tab reason selects all its text;
                // end(false) drops that selection, so typing does not wipe a number already
                // entered.
                edtCertNo->setFocus(Qt::TabFocusReason);
                edtCertNo->end(false);
            } else {
                // Going through the button instead of calling the handler lets its disabled state
                // block Enter while a check is out.
                btnLogin->click();
            }
            // Returning true consumes the key.
            return true;
        }
    }
    if (e->type() == QEvent::MouseButtonPress && (o == edtStudentNo || o == edtCertNo))
        editClicked(static_cast<QLineEdit*>(o));
    if ((o == edtStudentNo || o == edtCertNo) &&
        (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        auto* edit = static_cast<QLineEdit*>(o);
        setColour(edit, QPalette::Base, e->type() == QEvent::FocusIn ? QColor(0xFF, 0xFB, 0xF0) : Qt::white);
    }
    return TResultGateDialog::eventFilter(o, e);
}

// Refreshes whatever may have changed since construction, as the window can be shown more than
// once. Texts come first, then the layout that measures them, then the font fit that needs the
// laid-out title.
void TfrmLogin::showEvent(QShowEvent* e) {
    TResultGateDialog::showEvent(e);
    const TSessionState& ss = S();
    setTextColour(RzLabel2, TColorToQColor(dm() ? dm()->nExamProjectFontColor : 13927200));
    std::string project = dm() ? dm()->sExamProject : std::string();
    // A practice run takes its exam project over from the command line only at the login; until
    // then the title shows what the command line names, not an empty band.
    if (project.empty() && practiceRun()) {
        const TEPAPER& paper = settings();
        project = !paper.epaper_ExamProject.empty() ? paper.epaper_ExamProject : paper.epaper_ModuleName;
    }
    RzLabel2->setText(QString::fromStdString(project));
    // The font returns to 26 on each show, so the fit further down starts from the full size and
    // not from an earlier adjustment.
    RzLabel2->setFont(QX_Font("微软雅黑", 26, true));
    lblExamName->setText(QString::fromStdString(ss.qx_examname));
    const std::string no = dm() ? dm()->sPubMachineNo : std::string();
    lblDeviceNo->setText(no.empty() ? "未设置" : QString::fromStdString(no));
    const auto& stu = ss.g_StuExamInfo;
    pnlKCHNo->setText(QString::fromStdString(QX_RoomNumberText(stu ? stu->KCHID : std::string())));
    lblPracticeInfo->setVisible(practiceRun());
    // The labels have new texts, so the layout is run by hand. The handler ignores its argument,
    // which makes null acceptable.
    resizeEvent(nullptr);
    // The pointer kept inside this window where the configuration forbids moving it out; on show,
    // once the window has its place on the screen. The quit sequence releases it.
    if (TQXConfig* cfg = m_env.config; cfg && cfg->MouseMoveForbid())
        link::MouseMoveConect(Required(m_env.lockDown, "the login window's lock-down"), this);
    // The panel returns on every show until the packs are authorised.
    if (examPackLogin && !examPackLogin->Authorised()) showAuthPanel();
    QX_AdjustLabelFontSize(RzLabel2);
    // The test driver fills and presses the login controls.
    if (const auto& test = m_env.clientTest) {
        // The global control table keeps the addresses of these objects, so they must outlive this
        // call. Being static, they are shared by all login windows and point to the widgets of the
        // one shown last.
        static TWidgetTestControl ctlNo, ctlCert, ctlOk, ctlCancel;
        ctlNo.Set(edtStudentNo);
        ctlCert.Set(edtCertNo);
        ctlOk.Set(btnLogin);
        ctlCancel.Set(btnExit);
        g_Test_CtrlInfo.Login_StudentNo = &ctlNo;
        g_Test_CtrlInfo.Login_Password = &ctlCert;
        g_Test_CtrlInfo.Login_OK = &ctlOk;
        g_Test_CtrlInfo.Login_Cancel = &ctlCancel;
        // The driver gets the controls before it is told that the login state has been reached.
        test->SetCtrlInfo(g_Test_CtrlInfo);
        test->Set_State(Cst_Test_Login);
    }
    raise();
    activateWindow();
    // With a request still out the buttons stay off, and its reply decides whether they come back.
    if (!m_ctrl || !m_ctrl->Pending())
        armLogin(true);  // shown again after an accepted login: clicks count again
    // While the authorisation panel is up this edit is disabled and Qt ignores the call, so the
    // focus stays in the code box.
    edtStudentNo->setFocus();
    if (m_env.way.RoomLink()) tmrAutoLogin.start();
    WriteLog(m_env.log, lt_Debug, "TfrmLogin",
             std::string("显示界面：") +
                 (dm() && dm()->g.bMockExam ? "登录界面（TfrmLogin） 模考" : "登录界面（TfrmLogin）"));
}

// Lays out a 1024 by 768 page centred in the window. At 1920 by 1080, top is (1080 - 768) / 2 =
// 156 and the left edge 960 - 512 = 448, which puts the title at y 246 and the input panel at
// (680, 446). A height of 768 or less gives top 0.
void TfrmLogin::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    const int top = h > 768 ? (h - 768) / 2 : 0;
    RzLabel2->setGeometry(w / 2 - 512, top + 90, 1024, 70);
    lblExamName->setGeometry(w / 2 - 512, top + 160, 1024, 36);
    // The title sits in the 1024-wide middle the page is drawn in, not across its edge.
    Label1->setGeometry(std::max(0, w / 2 - 512) + 20, top + 20, 600, 30);
    // Both labels are measured first and then given the larger height, so caption and number
    // centre on one line despite different texts. Widths of 100 and 60 give a panel of 160, placed
    // at x 880 in a 1920-wide window.
    lblDeviceCaption->adjustSize();
    lblDeviceNo->adjustSize();
    const int lineH = std::max(lblDeviceCaption->height(), lblDeviceNo->height());
    lblDeviceCaption->setGeometry(0, 0, lblDeviceCaption->width(), lineH);
    lblDeviceNo->setGeometry(lblDeviceCaption->width(), 0, lblDeviceNo->width(), lineH);
    lblDeviceCaption->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    lblDeviceNo->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    pnlMachineInfo->resize(lblDeviceCaption->width() + lblDeviceNo->width(), lineH);
    pnlMachineInfo->move(w / 2 - pnlMachineInfo->width() / 2, top + 220);
    pnl_input->move(w / 2 - pnl_input->width() / 2, top + 290);
    pnlKCHInfo->move(w / 2 - pnlKCHInfo->width() / 2, top + 290 + 440 - 200);
    lblPracticeInfo->adjustSize();
    // The hint lines up with the left edge of the login button, whose x is relative to the input
    // panel.
    lblPracticeInfo->move(pnl_input->x() + btnLoginImg->x(), pnl_input->geometry().bottom() + 10);
    Label2->setGeometry(0, h - 30, w, 24);
    // The panel exists only after its first use, and from then on it has to follow the input panel
    // it covers.
    if (pnlAuth) pnlAuth->setGeometry(pnl_input->geometry());
}

// Uses the same top and left as resizeEvent; the two must change together or the controls drift
// off the painted page. At 1920 by 1080 the page starts at (448, 166).
void TfrmLogin::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int top = height() > 768 ? (height() - 768) / 2 : 0;
    QX_PaintStartupBackground(p, QRect(width() / 2 - 512, top + 10, 1024, 700));
}

}  // namespace qx
