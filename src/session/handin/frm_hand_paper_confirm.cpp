/*
 * Two small modal windows of the hand-in and the base they share for title, background and
 * dragging. The confirmation window ends with result 1 for handing in and 2 for going on
 * answering, and its hand-in button can put one more question before it gives 1. The notice window
 * only informs: it closes on its button or when its countdown, restarted at each showing, reaches
 * zero. Callers set the texts before the window is shown and read the dialog result afterwards.
 */
#include "session/handin/frm_hand_paper_confirm.h"

#include "model/services/message_presenter.h"
#include "session/handin/hand_paper_texts.h"
#include "theme/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace qx {

namespace {
constexpr int kDragStrip = 70;
}

THandInSmallWindow::THandInSmallWindow(QSize size, QWidget* parent) : QDialog(parent) {
    InstallCjkFontSubstitutions();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle("信息提示");
    setFixedSize(size);
    setFont(QX_Font("微软雅黑", 11));
    Label1 = new QLabel("信息提示", this);
    Label1->setGeometry(11, 12, 201, 19);
    Label1->setStyleSheet("color:white;font-size:16px;font-weight:bold;background:transparent;");
    // Presses on the title pass through to the window, so the title is part of the drag strip.
    Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image1 = new QLabel(this);
}

void THandInSmallWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && e->position().y() < kDragStrip) {
        // The window system does the move where it can; the manual drag below is the fallback when
        // there is no native window or it declines.
        if (windowHandle() && windowHandle()->startSystemMove()) return;
        m_dragging = true;
        // The grabbed point stays under the cursor: a press at (500, 320) on a window at (400,
        // 300) stores (100, 20), and each move subtracts that again to get the new top left
        // corner.
        m_dragOffset = e->globalPosition().toPoint() - pos();
        return;
    }
    QDialog::mousePressEvent(e);
}

void THandInSmallWindow::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging) move(e->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(e);
}

void THandInSmallWindow::mouseReleaseEvent(QMouseEvent* e) {
    m_dragging = false;
    QDialog::mouseReleaseEvent(e);
}

void THandInSmallWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(rect(), QX_Picture(TPicture::MsgBackground, size()));
}

// ---- confirmation ----

TfrmHandPaperConfirm2::TfrmHandPaperConfirm2(QWidget* parent) : THandInSmallWindow(QSize(568, 369), parent) {
    Image1->setGeometry(72, 126, 81, 73);
    Image1->setPixmap(QX_Picture(TPicture::Question, QSize(81, 73)));
    MsgPan = new QLabel(this);
    MsgPan->setGeometry(159, 66, 339, 194);
    MsgPan->setWordWrap(true);
    MsgPan->setAlignment(Qt::AlignCenter);
    MsgPan->setMargin(10);
    MsgPan->setStyleSheet("background:#fff5b8;color:#1b2733;font-size:21px;font-weight:bold;");
    btnRet = new QPushButton("交  卷", this);
    btnRet->setGeometry(72, 280, 208, 42);
    RzBmpButton1 = new QPushButton("继续答题", this);
    RzBmpButton1->setGeometry(296, 280, 198, 42);
    QX_StyleButton(btnRet, TButtonKind::Primary);
    QX_StyleButton(RzBmpButton1, TButtonKind::Secondary);
    // Buttons in a QDialog are auto-default unless told otherwise; with that off, Enter presses
    // neither of them.
    for (QPushButton* b : {btnRet, RzBmpButton1}) b->setAutoDefault(false);
    chkGoUndo = new QCheckBox("定位到第一道未作答试题", this);
    chkGoUndo->setGeometry(72, 328, 208, 25);
    chkGoUndo->setChecked(true);
    connect(btnRet, &QPushButton::clicked, this, [this] { btnRetClick(); });
    connect(RzBmpButton1, &QPushButton::clicked, this, [this] { done(2); });
}

void TfrmHandPaperConfirm2::SetSummaryText(const QString& text) { MsgPan->setText(text); }
QString TfrmHandPaperConfirm2::SummaryText() const { return MsgPan->text(); }

void TfrmHandPaperConfirm2::SetAskConfirm(bool ask, IMessagePresenter& presenter) {
    // The presenter is kept by address, so it must outlive the last press of the hand-in button.
    m_ask = ask;
    m_presenter = &presenter;
}

void TfrmHandPaperConfirm2::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    chkGoUndo->hide();
    // The safe choice first: a stray key goes on answering, it does not hand in.
    RzBmpButton1->setFocus(Qt::OtherFocusReason);
}

void TfrmHandPaperConfirm2::btnRetClick() {
    // The result stands at 2, go on answering, until the question is agreed to, so hiding the
    // window below cannot by itself report a hand-in. With m_ask off the question is skipped and
    // the result becomes 1 at once.
    setResult(2);
    if (m_ask) {
        hide();
        if (!m_presenter || !m_presenter->ShowBooleanMsg(kConfirmHandPaperQuestion, 1, '\0')) {
            done(2);
            return;
        }
    }
    done(1);
}

// ---- early-hand-in notice ----

TfrmCheckDo60Min::TfrmCheckDo60Min(QWidget* parent) : THandInSmallWindow(QSize(484, 337), parent) {
    Image1->setGeometry(47, 110, 81, 73);
    Image1->setPixmap(QX_Picture(TPicture::Warning, QSize(81, 73)));
    Label2 = new QLabel("开考60分钟后考生方可交卷", this);
    Label2->setGeometry(128, 110, 330, 95);
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label2->setStyleSheet("color:red;font-size:21px;font-weight:bold;background:transparent;");
    btnRet = new QPushButton(QString::fromStdString(QX_CheckDo60MinCaption(5)), this);
    btnRet->setGeometry(128, 248, 208, 42);
    QX_StyleButton(btnRet, TButtonKind::Primary);
    btnRet->setAutoDefault(false);
    AutoTimer = new QTimer(this);
    AutoTimer->setInterval(1000);
    connect(AutoTimer, &QTimer::timeout, this, [this] { AutoTimerTimer(); });
    connect(btnRet, &QPushButton::clicked, this, [this] { btnRetClick(); });
}

void TfrmCheckDo60Min::SetNoticeText(const QString& text) { Label2->setText(text); }

void TfrmCheckDo60Min::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    AutoTimer->start();
    // The count starts one too high because the handler is called right away: it drops to 5 and
    // shows that without waiting for the first tick. Five timer ticks later it is 0 and the window
    // closes.
    m_nLeftCnt = 6;
    AutoTimerTimer();
}

void TfrmCheckDo60Min::AutoTimerTimer() {
    --m_nLeftCnt;
    btnRet->setText(QString::fromStdString(QX_CheckDo60MinCaption(m_nLeftCnt)));
    if (m_nLeftCnt <= 0) {
        AutoTimer->stop();
        btnRetClick();
    }
}

void TfrmCheckDo60Min::btnRetClick() {
    // Stopped here as well as at zero, since a press before the end would leave the timer ticking
    // on a closed window.
    AutoTimer->stop();
    done(QDialog::Accepted);
}

}  // namespace qx
