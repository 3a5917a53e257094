/*
 * Draws the full-screen windows of the start-up: a backdrop with changeable text lines, and a
 * seat-number screen that waits for permission to log in. On the seat screen a one-second timer
 * drives HeartTick, which runs the guard check and then the heartbeat and keeps the answer in
 * bCheckLogin. Once that flag is true, CloseTick ends the dialog with result 1, and a slower timer
 * repeats the attempt if the dialog stays up. Keys and clicks go through the same flag, so they
 * cannot close the screen early. The hooks are plain function members that the owner may replace;
 * startGuard is empty until bound.
 */
#include "startup/seat/seat_screens.h"

#include "base/convert.h"
#include "base/exception_text.h"
#include "link/datamodule/dm_main.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/session_state.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/label_fit.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <cstdio>
#include <stdexcept>

namespace qx {

std::string QX_RoomNumberText(const std::string& kchid) {
    const std::string tail = kchid.size() > 2 ? kchid.substr(kchid.size() - 2) : kchid;
    // The "100" in front keeps the text numeric for an empty id: "" gives 100 and so "000", while
    // "31012" gives 10012 and so "012". Text that is no number falls back to 0. The remainder
    // stays within 0 to 99, so three digits and the terminator fit the buffer.
    const int n = StrToIntDef("100" + tail, 0) % 100;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%.3d", n);
    return buf;
}

// The gradient ends in white, matching the white fill that fullScreenWindow gives the area around
// the panel.
void QX_PaintStartupBackground(QPainter& p, const QRect& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0xE8, 0xF1, 0xFB));
    g.setColorAt(1, QColor(0xFF, 0xFF, 0xFF));
    p.fillRect(r, g);
    p.setPen(QPen(QColor(0x1E, 0x4A, 0x6B), 3));
    p.drawLine(r.left() + 40, r.top() + 150, r.right() - 40, r.top() + 150);
}

namespace {
void fullScreenWindow(QWidget* w) {
    w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    fillBackground(w, Qt::white);
    // Uses the whole screen geometry, not the available one, so the window also covers a task
    // bar's area.
    if (QScreen* s = QGuiApplication::primaryScreen()) w->setGeometry(s->geometry());
}
}  // namespace

// ---- backdrop ----

TfrmMiddleShow::TfrmMiddleShow(const TSessionState& session, QWidget* parent) : QWidget(parent) {
    setObjectName("frmMiddleShow");
    fullScreenWindow(this);
    pnl_input = new QWidget(this);
    pnl_input->setFixedSize(1024, 665);
    RzLabel1 =
        makeLabel(pnl_input, "", QX_Font("微软雅黑", 20, true), TColorToQColor(30975), Qt::AlignCenter);
    RzLabel1->setGeometry(0, 60, 1024, 50);
    RzLabel2 =
        makeLabel(pnl_input, "", QX_Font("微软雅黑", 26, true), TColorToQColor(13927200), Qt::AlignCenter);
    RzLabel2->setGeometry(12, 190, 1000, 70);
    lb_info =
        makeLabel(pnl_input, "", QX_Font("微软雅黑", 20, true), TColorToQColor(13927200), Qt::AlignCenter);
    lb_info->setGeometry(12, 330, 1000, 40);
    // A child of the window, not of the panel, so resizeEvent can keep it at the bottom edge
    // wherever the panel goes.
    Label1 = makeLabel(this, "", QX_Font("宋体", 10, false), TColorToQColor(0x808080), Qt::AlignCenter);
    Label1->setText(QString::fromStdString(session.qx_version));
}

void TfrmMiddleShow::SetMachineNo(const std::string& text) {
    RzLabel1->setText(QString::fromStdString(text));
}
void TfrmMiddleShow::SetTitle(const std::string& text) {
    RzLabel2->setText(QString::fromStdString(text));
    // The full size is restored before fitting; otherwise a size reduced for an earlier long title
    // would remain for a short one.
    RzLabel2->setFont(QX_Font("微软雅黑", 26, true));
    QX_AdjustLabelFontSize(RzLabel2);
}
void TfrmMiddleShow::SetInfo(const std::string& text) { lb_info->setText(QString::fromStdString(text)); }
void TfrmMiddleShow::ShowAndPaint() {
    // A backdrop already on screen keeps its picture: only the labels changed since are painted
    // (a full repaint would draw the whole screen again for one changed line).
    const bool shown = isVisible();
    show();
    raise();
    if (!shown) repaint();
    // The caller returns to the event loop before its next blocking step, so the rest is painted then.
}

void TfrmMiddleShow::resizeEvent(QResizeEvent*) {
    // Centres a 768-high picture: a height of 1080 puts the panel at (1080 - 768) / 2 = 156. At
    // 768 or less the top is fixed at 40.
    const int top = height() > 768 ? (height() - 768) / 2 : 40;
    pnl_input->move(width() / 2 - pnl_input->width() / 2, top);
    Label1->setGeometry(0, height() - 30, width(), 24);
}

void TfrmMiddleShow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QX_PaintStartupBackground(p, pnl_input->geometry());
}

// ---- seat-number screen ----

TfrmStuNoCollect::TfrmStuNoCollect(TSessionState& session, const TRunRules& way, QWidget* parent,
                                   TDataModuleRef dataModuleRef, ILogServicePtr log)
    : TResultGateDialog({1}, parent),
      m_dataModule(std::move(dataModuleRef)),
      m_log(std::move(log)),
      m_session(session),
      m_way(way) {
    // Checked before any widget is built, because the room line below depends on the settled way.
    if (!m_way.Settled()) throw std::invalid_argument("seat screen: the run's way is required");
    setObjectName("frmStuNoCollect");
    fullScreenWindow(this);
    pnl_input = new QWidget(this);
    pnl_input->setFixedSize(1024, 665);
    Image1 = new QLabel(pnl_input);
    Image1->setGeometry(0, 0, 1024, 665);
    // A plain QLabel has no click signal, so releases on this and the other watched labels are
    // caught in eventFilter.
    Image1->installEventFilter(this);
    auto* caption =
        makeLabel(pnl_input, "", QX_Font("微软雅黑", 22, true), TColorToQColor(13927200), Qt::AlignCenter);
    caption->setText("机位号");
    caption->setGeometry(0, 230, 1024, 50);
    RzLabel1 =
        makeLabel(pnl_input, "", QX_Font("微软雅黑", 72, true), TColorToQColor(0x000080), Qt::AlignCenter);
    RzLabel1->setGeometry(0, 290, 1024, 140);
    RzLabel2 =
        makeLabel(pnl_input, "", QX_Font("微软雅黑", 26, true), TColorToQColor(13927200), Qt::AlignCenter);
    RzLabel2->setGeometry(12, 64, 1000, 70);
    RzLabel2->installEventFilter(this);
    RzLabel3 =
        makeLabel(pnl_input, "", QX_Font("微软雅黑", 14, false), TColorToQColor(0x0000FF), Qt::AlignCenter);
    RzLabel3->setGeometry(0, 470, 1024, 30);
    RzLabel3->setText("");
    RzLabel3->hide();
    RzLabel3->installEventFilter(this);
    Label1 = makeLabel(this, "", QX_Font("宋体", 10, false), TColorToQColor(0x808080), Qt::AlignCenter);
    Label1->setText(QString::fromStdString(m_session.qx_version));
    pnlKCHInfo = new QWidget(this);
    pnlKCHInfo->setFixedSize(300, 50);
    auto* di =
        makeLabel(pnlKCHInfo, "", QX_Font("微软雅黑", 20, true), TColorToQColor(13927200), Qt::AlignCenter);
    di->setText("第");
    di->setGeometry(0, 0, 80, 50);
    pnlKCHNo =
        makeLabel(pnlKCHInfo, "", QX_Font("微软雅黑", 20, true), TColorToQColor(30975), Qt::AlignCenter);
    pnlKCHNo->setGeometry(80, 0, 140, 50);
    auto* room =
        makeLabel(pnlKCHInfo, "", QX_Font("微软雅黑", 20, true), TColorToQColor(13927200), Qt::AlignCenter);
    room->setText("考场");
    room->setGeometry(220, 0, 80, 50);
    pnlKCHInfo->setVisible(m_way.RoomLink());

    // The heartbeat does not wait for its reply: the reply runs the next tick at once.
    heartBeat = [this] {
        TdmMain* dm = dataModule();
        // The reply may arrive after the screen is gone, which the QPointer detects. HeartTick
        // stops the timer while it works and leaves it stopped once permission is given, so the
        // active check drops replies that come during a tick or after permission.
        return dm && dm->QX_HeartBeat2(1, [self = QPointer<TfrmStuNoCollect>(this)] {
            if (self && self->tmrheart.isActive()) self->HeartTick();
        });
    };
    passwordDialogOpen = [this] {
        TdmMain* dm = dataModule();
        return dm && dm->QuitFormFileExists();
    };
    // Looks up passwordDialogOpen at each call, so a replacement bound after construction takes
    // effect.
    closeHeld = [this] { return passwordDialogOpen && passwordDialogOpen(); };

    tmrheart.setInterval(1000);
    tmrClose.setInterval(3000);
    connect(&tmrheart, &QTimer::timeout, this, [this] { HeartTick(); });
    connect(&tmrClose, &QTimer::timeout, this, [this] { CloseTick(); });
    // The timers start with the object, not with its showing, so ticks can run while the screen is
    // still hidden; the visibility checks in the tick methods allow for that.
    tmrheart.start();
    tmrClose.start();
}

void TfrmStuNoCollect::showEvent(QShowEvent* e) {
    TResultGateDialog::showEvent(e);
    setTextColour(RzLabel1, TColorToQColor(30975));
    TdmMain* dm = dataModule();
    setTextColour(RzLabel2, TColorToQColor(dm ? dm->nExamProjectFontColor : 13927200));
    // The project text is set from outside through SetExamProject, which does not fit it, so the
    // fitting happens here.
    QX_AdjustLabelFontSize(RzLabel2);
    if (RzLabel1->text().isEmpty()) RzLabel1->setText("未设置");
    const auto& stu = m_session.g_StuExamInfo;
    // Without examinee data the empty id shows as "000".
    pnlKCHNo->setText(QString::fromStdString(QX_RoomNumberText(stu ? stu->KCHID : std::string())));
    // Records the seat text as displayed, including the placeholder when no number was set.
    if (dm) dm->AddToLogRecList(10, RzLabel1->text().toStdString(), m_session.QX_Now);
    // The first question to the invigilator goes out at once instead of a second after showing;
    // while the answer is no, the heart timer keeps asking every second.
    QTimer::singleShot(0, this, [this] {
        if (tmrheart.isActive() && isVisible()) HeartTick();
    });
}

void TfrmStuNoCollect::resizeEvent(QResizeEvent*) {
    const int top = height() > 768 ? (height() - 768) / 2 : 40;
    pnl_input->move(width() / 2 - pnl_input->width() / 2, top);
    pnlKCHInfo->move(width() / 2 - pnlKCHInfo->width() / 2, top + 600 - 80);
    Label1->setGeometry(0, height() - 30, width(), 24);
}

void TfrmStuNoCollect::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QX_PaintStartupBackground(p, pnl_input->geometry());
}

// The timer is stopped for the length of the tick, so a slow check or one that runs an event loop
// cannot start a second tick. It starts again only while permission is absent.
void TfrmStuNoCollect::HeartTick() {
    tmrheart.stop();
    bool guardOk = true;
    try {
        if (startGuard) startGuard();
    } catch (const std::exception&) {
        // A failed guard check skips this tick's heartbeat, so no new permission is asked for
        // until the check passes on a later tick.
        guardOk = false;
        WriteLog(m_log, lt_Error, "TfrmStuNoCollect.HeartTick",
                 "start check failed: " + CurrentExceptionText());
    }
    if (guardOk) {
        // A failed beat counts as not yet permitted: the timer asks again.
        try {
            // If the call throws, the assignment does not happen and the flag keeps its former
            // value.
            if (heartBeat) bCheckLogin = heartBeat();
        } catch (const std::exception&) {
            WriteLog(m_log, lt_Error, "TfrmStuNoCollect.HeartTick",
                     "heartbeat failed: " + CurrentExceptionText());
        }
    }
    if (!bCheckLogin) {
        tmrheart.start();
        return;
    }
    // Permission given: the screen goes at once instead of at the next close tick.
    if (isVisible() && result() != 1) CloseTick();
}

void TfrmStuNoCollect::CloseTick() {
    tmrClose.stop();
    RzLabel3->hide();
    if (bCheckLogin) {
        tmrheart.stop();
        // If the dialog is still visible with another result after this call, the code goes on to
        // restart the close timer and tries again three seconds later. The heart timer stays
        // stopped, since the permission is already held in bCheckLogin.
        done(1);
        if (!isVisible() || result() == 1) return;
    }
    tmrClose.start();
}

void TfrmStuNoCollect::tryClose() {
    if (bCheckLogin) done(1);
}

// Any key counts as a wish to go on. The base handler is not called, so Escape does not reach the
// dialog's usual reject.
void TfrmStuNoCollect::keyPressEvent(QKeyEvent*) { tryClose(); }

// The release is only observed; it still goes on to the base class.
bool TfrmStuNoCollect::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease && (o == Image1 || o == RzLabel2 || o == RzLabel3))
        tryClose();
    return TResultGateDialog::eventFilter(o, e);
}

}  // namespace qx
