/*
 * Asks for the invigilator's password in a modal, frameless dialog and, when it matches, runs the
 * action that the call type selects. The four entry routines go through runDialog, which lets in
 * one dialog at a time, fills in caption, password and examinee number and returns whether the
 * dialog was accepted. Types 1 and 2 end the program through the quit sequence; the other types
 * just close with OK and leave the action to the caller. The password has to be set before OK is
 * pressed, because the typed text is compared with the stored one.
 */
#include "session/mainwin/call_alone_hand.h"

#include "base/required.h"
#include "model/locator/quit_sequence.h"
#include "model/services/message_presenter.h"
#include "platform/process/processes.h"
#include "session/mainwin/main_form_rules.h"
#include "theme/theme.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace qx {

using namespace mainwin;

namespace {
// exec() runs a nested event loop, so a second request can arrive while the first dialog is open;
// this flag turns it away. It has no lock and relies on calls from the main thread.
bool g_FormShowing = false;
constexpr int kCollectToolStartMs = 1000;

// Gives the collection tool's folder with a trailing slash. Without a setting it is cut from the
// program's own path: "/opt/qx/client" gives "/opt/qx/", and a path without a slash gives "./".
std::string programFolder(platform::IProcesses& processes) {
    std::string dir = CallAloneHandSettings().programFolder;
    if (dir.empty()) {
        dir = processes.CurrentExePath();
        const auto slash = dir.rfind('/');
        dir = slash == std::string::npos ? std::string("./") : dir.substr(0, slash + 1);
    }
    if (dir.back() != '/') dir += '/';
    return dir;
}

// Runs one dialog of the given type; true when it closed with OK.
bool runDialog(IMessagePresenter& messages, const TKeyboardOpener& keyboard, platform::IProcesses* processes,
               const std::function<void()>& quit, int callType, const std::string& APsw,
               const std::string& AStuNum) {
    if (g_FormShowing) return false;
    g_FormShowing = true;
    bool ok = false;
    {
        // The inner block destroys the dialog before the flag is cleared, so a new one is not let
        // in while the old one still exists.
        TfrmCallAloneHand dlg(messages, keyboard, processes);
        dlg.QuitSequence = quit;
        dlg.SetCaption(QString::fromStdString(CallTypeCaption(callType)));
        dlg.CallType = callType;
        dlg.SetPassword(APsw);
        dlg.StuNum = AStuNum;
        ok = dlg.exec() == QDialog::Accepted;
    }
    g_FormShowing = false;
    return ok;
}
}  // namespace

TCallAloneHandSettings& CallAloneHandSettings() {
    static TCallAloneHandSettings settings;
    return settings;
}

TfrmCallAloneHand::TfrmCallAloneHand(IMessagePresenter& messages, TKeyboardOpener keyboard,
                                     platform::IProcesses* processes, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_keyboard(std::move(keyboard)), m_processes(processes) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(418, 190);
    // Subtracting the dialog's own centre, (208, 94) for 418 by 190, turns the screen's centre
    // into the top left corner; the size must be fixed before.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
    lblCap = new QLabel("  监考员单机收卷", this);
    QFont cf = QX_Font("微软雅黑", 14);
    cf.setPixelSize(19);
    lblCap->setFont(cf);
    lblCap->setStyleSheet("color:white;");
    lblCap->setGeometry(0, 0, 360, 44);
    lblCap->setAttribute(Qt::WA_TransparentForMouseEvents);  // the strip drags the dialog
    bmpClose = new QPushButton("×", this);
    bmpClose->setGeometry(376, 6, 32, 32);
    bmpClose->setFont(QX_Font("微软雅黑", 14, true));
    bmpClose->setStyleSheet(
        "QPushButton{color:white;background:transparent;border:none;}"
        "QPushButton:hover{background:#E24A3B;}" QX_FOCUS_MARK);
    auto* lbl = new QLabel("密码：", this);
    lbl->setFont(QX_Font("微软雅黑", 12));
    lbl->setGeometry(36, 76, 64, 32);
    edtPsw = new QLineEdit(this);
    edtPsw->setObjectName("edtPsw");
    edtPsw->setEchoMode(QLineEdit::Password);
    edtPsw->setFont(QX_Font("微软雅黑", 12));
    edtPsw->setGeometry(100, 76, 220, 32);
    edtPsw->clear();
    btnKeyboard = new QPushButton("键盘", this);
    btnKeyboard->setObjectName("btnKeyboard");
    btnKeyboard->setFont(QX_Font("微软雅黑", 10));
    btnKeyboard->setGeometry(328, 76, 56, 32);
    bmpOk = new QPushButton("确  定", this);
    bmpOk->setObjectName("bmpOk");
    bmpOk->setFont(QX_Font("微软雅黑", 12, true));
    bmpOk->setGeometry(154, 130, 110, 38);
    bmpOk->setDefault(true);
    bmpOk->setStyleSheet(
        "QPushButton{background:#1D7DCA;color:white;border:none;border-radius:4px;}"
        "QPushButton:hover{background:#2A8FDD;}" QX_FOCUS_MARK);
    connect(bmpOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(bmpClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnKeyboard, &QPushButton::clicked, this, [this] {
        if (m_keyboard) m_keyboard(edtPsw);
    });
    // The invigilator types the password first: the dialog opens on its field, and Tab goes on
    // from there to the keyboard, 确定 and the close button.
    setTabOrder(edtPsw, btnKeyboard);
    setTabOrder(btnKeyboard, bmpOk);
    setTabOrder(bmpOk, bmpClose);
    edtPsw->setFocus(Qt::OtherFocusReason);
    tmrRefresh.setInterval(1000);
    connect(&tmrRefresh, &QTimer::timeout, this, [this] {
        // Every tenth tick, about every 10 seconds, the dialog puts itself back on top unless it
        // is hidden or minimized.
        if (++m_refreshCount % 10 == 0 && isVisible() && !isMinimized()) raise();
    });
    tmrRefresh.start();
}

void TfrmCallAloneHand::SetCaption(const QString& caption) {
    lblCap->setText(caption);
    // The window has no frame to show it: the title names the dialog to the desktop and to
    // assistive technology.
    setWindowTitle(caption.trimmed());
}

void TfrmCallAloneHand::SetPassword(const std::string& APsw) {
    // Settled once here, so a later change of the default password setting does not reach an open
    // dialog.
    m_password = EffectivePassword(APsw, CallAloneHandSettings().defaultPassword);
}

void TfrmCallAloneHand::OkClick() {
    if (m_handingOver) return;  // the collection tool has been started: the client quits next
    if (!PasswordMatches(edtPsw->text().toStdString(), m_password)) {
        m_messages.ShowMessageBox("密码错误！", "提示信息", TMsgIcon::Information);
        return;
    }
    // Type 1 keeps the dialog open until the tool's start delay is over, and type 2 closes it only
    // after a confirmation.
    switch (CallType) {
    case 1: handOverToCollectTool(); break;
    case 2: quitStuExam(); break;
    default: accept(); break;
    }
}

// Each failure returns before m_handingOver is set, so the dialog stays usable and OK can be
// pressed again.
void TfrmCallAloneHand::handOverToCollectTool() {
    if (!m_processes) {
        m_messages.ShowDelayMsg("启动单机收卷工具失败", 6, true);
        return;
    }
    const std::string folder = programFolder(*m_processes);
    const std::vector<std::string> argv = CollectToolArgv(folder, StuNum);
    const QFileInfo tool(QString::fromStdString(argv[0]));
    if (!tool.isFile()) {
        m_messages.ShowDelayMsg("找不到单机收卷工具", 6, true);
        return;
    }
    std::string error;
    const auto pid = m_processes->Start(argv, folder, &error);
    if (!pid) {
        m_messages.ShowDelayMsg("启动单机收卷工具失败", 6, true);
        return;
    }
    m_processes->Detach(*pid);
    // From here on OK does nothing, which keeps a second press during the delay from starting the
    // tool twice.
    m_handingOver = true;
    // The tool gets a second to come up before the client quits, whatever the dialog does meanwhile.
    QTimer::singleShot(kCollectToolStartMs, QCoreApplication::instance(),
                       [self = QPointer<TfrmCallAloneHand>(this),
                        quit = Required(QuitSequence, "the dialog's quit sequence")] {
                           // The timer hangs on the application and quit is a copy, so the client
                           // still quits if the dialog is destroyed during the delay; self is then
                           // null and accept() is skipped.
                           quit();
                           if (self) self->accept();
                       });
}

void TfrmCallAloneHand::quitStuExam() {
    if (!m_messages.ShowBooleanMsg("确定要退出作答系统吗？", 1, '\0')) return;
    // accept() hides the dialog, but exec() returns only after this call has unwound, so
    // QuitSequence is still there for the last line.
    accept();
    // The quit sequence gives the desktop back, starts the guard program, frees the recordings
    // and ends the program with its children.
    Required(QuitSequence, "the dialog's quit sequence")();
}

void TfrmCallAloneHand::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xF4, 0xF8, 0xFB));
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, QColor(0x1D, 0x7D, 0xCA));
    g.setColorAt(1, QColor(0x25, 0x91, 0xE8));
    p.fillRect(QRect(0, 0, width(), 44), g);
    p.setPen(QColor(0x1D, 0x7D, 0xCA));
    // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, so it is
    // shrunk by 1 to keep them in the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmCallAloneHand::mousePressEvent(QMouseEvent* e) {
    m_dragging = e->button() == Qt::LeftButton && e->position().y() < 44;
    // Pressed at screen point (500, 300) with the window at (480, 290), the offset is (20, 10); a
    // move to (510, 305) then puts the window at (490, 295).
    m_dragFrom = e->globalPosition().toPoint() - pos();
}

void TfrmCallAloneHand::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging) move(e->globalPosition().toPoint() - m_dragFrom);
}

void CallAloneHandExecute(IMessagePresenter& messages, const TKeyboardOpener& keyboard,
                          platform::IProcesses* processes, const std::function<void()>& quit,
                          const std::string& APsw, const std::string& AStuNum) {
    runDialog(messages, keyboard, processes, quit, 1, APsw, AStuNum);
}
void CallQuitStuExam(IMessagePresenter& messages, const TKeyboardOpener& keyboard,
                     const std::function<void()>& quit, const std::string& APsw) {
    runDialog(messages, keyboard, nullptr, quit, 2, APsw, {});
}
bool CallDisableLimt(IMessagePresenter& messages, const TKeyboardOpener& keyboard, const std::string& APsw) {
    // The empty quit sequence is enough for types 3 and 4, which do not reach
    // Required(QuitSequence).
    return runDialog(messages, keyboard, nullptr, {}, 3, APsw, {});
}
bool QX_VerifyPasswordDialog(IMessagePresenter& messages, const TKeyboardOpener& keyboard,
                             const std::string& APsw) {
    return runDialog(messages, keyboard, nullptr, {}, 4, APsw, {});
}
bool frmCallAloneHandShowing() { return g_FormShowing; }

}  // namespace qx
