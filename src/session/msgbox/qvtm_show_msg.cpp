/*
 * Draws a TMsgBoxModel as a frameless dialog and passes it clicks, keys and timer ticks. The
 * caller sets the model's fields and the text first, because showing the box runs the model's Show
 * and starts the timers. The model's answers go to finish, which closes the dialog as accepted or
 * rejected, while apply copies the model's captions, visibility and error text into the widgets.
 * Elapsed time is read from m_clock rather than counted in timer ticks.
 */
#include "session/msgbox/qvtm_show_msg.h"

#include "theme/theme.h"
#include "theme/widget_style.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace qx {

namespace {
// The size goes into the style sheet because a font size given there takes precedence over
// setFont.
QString msgPanStyle(int pixels) {
    return QString("background:white;color:#1b2733;font-size:%1px;border:1px solid #b8c8dc;").arg(pixels);
}
}  // namespace

// The kind decides which widgets are made: the first box gets MsgPan and tmrRefresh, the second
// gets mmoMsg. Later code tells the two apart by testing these pointers, so a new use of one needs
// the same test.
TfrmQVTMShowMsg::TfrmQVTMShowMsg(TMsgBoxKind kind, QWidget* parent) : QDialog(parent), model(kind) {
    InstallCjkFontSubstitutions();
    const bool first = kind == TMsgBoxKind::First;
    // Above the client's own tool windows that stay on top (the docked calculator), whose notices
    // and questions these boxes are too.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle("信息提示");
    setFixedSize(first ? QSize(484, 337) : QSize(800, 400));
    setFont(QX_Font("微软雅黑", 11));

    Label1 = new QLabel("信息提示", this);
    Label1->setGeometry(14, 8, 200, 24);
    Label1->setStyleSheet("color:white;font-size:16px;font-weight:bold;");
    Image1 = new QLabel(this);
    Image1->setGeometry(24, first ? 95 : 120, 81, 73);  // its picture comes when the box shows

    if (first) {
        MsgPan = new QLabel(this);
        // As wide as the box allows beside the picture: a 19-character sentence (the device-loss
        // notice) stays on one line instead of leaving its last character on a line of its own.
        MsgPan->setGeometry(122, 50, 340, 195);
        MsgPan->setWordWrap(true);
        MsgPan->setAlignment(Qt::AlignCenter);
        MsgPan->setMargin(6);
        MsgPan->setStyleSheet(msgPanStyle(kMsgPanPixels));
    } else {
        mmoMsg = new QPlainTextEdit(this);
        mmoMsg->setGeometry(122, 50, 654, 271);
        mmoMsg->setReadOnly(true);
        mmoMsg->setFrameStyle(QFrame::NoFrame);
        mmoMsg->setFocusPolicy(Qt::NoFocus);
        mmoMsg->setStyleSheet("background:white;color:#1b2733;font-size:17px;");
    }

    // In the first box this is 281, which leaves 14 pixels below the 42-pixel buttons.
    const int btnTop = first ? 337 - 42 - 14 : 336;
    btnRet = new QPushButton(this);
    btnRet->setGeometry((width() - 208) / 2, btnTop, 208, 42);
    RzBtnOk = new QPushButton(this);
    RzBtnCancel = new QPushButton(this);
    if (first) {
        RzBtnOk->setGeometry(70, btnTop, 145, 42);
        RzBtnCancel->setGeometry(484 - 70 - 145, btnTop, 145, 42);
    } else {
        // With these widths btnRet starts at 296, RzBtnOk at 220 and RzBtnCancel at 435. The two
        // sets overlap, which is harmless since the model never shows btnRet together with the
        // other two.
        const auto b = TMsgBoxModel::SecondBoxButtons(width(), 208, 145, 145);
        btnRet->move(b.ret, btnTop);
        RzBtnOk->setGeometry(b.ok, btnTop, 145, 42);
        RzBtnCancel->setGeometry(b.cancel, btnTop, 145, 42);
    }
    QX_StyleButton(btnRet, TButtonKind::Primary);
    QX_StyleButton(RzBtnOk, TButtonKind::Primary);
    QX_StyleButton(RzBtnCancel, TButtonKind::Secondary);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then click the
    // focused one, even OK on a question. With this off, keyPressEvent decides what Enter does.
    for (QPushButton* b : {btnRet, RzBtnOk, RzBtnCancel}) b->setAutoDefault(false);

    chkNtRepeat = new QCheckBox("不再提醒", this);
    chkNtRepeat->setGeometry(14, first ? btnTop + 10 : 374, 110, 24);
    chkNtRepeat->hide();

    pnlVerify = new QWidget(this);
    pnlVerify->setGeometry(first ? 140 : 10, first ? 250 : 336, first ? 315 : 205, first ? 30 : 60);
    lblVerify = new QLabel("验证码：", pnlVerify);
    lblVerify->setGeometry(0, 2, 70, 26);
    edtVerify = new QLineEdit(pnlVerify);
    edtVerify->setGeometry(70, 2, 34, 26);
    // The code is a single character and OkClick compares the whole entry with it.
    edtVerify->setMaxLength(1);
    edtVerify->setAlignment(Qt::AlignCenter);
    imgVerifyCode = new QLabel(pnlVerify);
    imgVerifyCode->setGeometry(110, 3, 32, 25);
    lblMsg = new QLabel(pnlVerify);
    lblMsg->setGeometry(first ? 148 : 0, first ? 2 : 32, first ? 167 : 205, 26);
    lblMsg->setStyleSheet("color:red;");
    pnlVerify->hide();
    // These labels would otherwise receive the mouse events themselves; eventFilter handles them
    // as events on the box, so it can be dragged by its title text too.
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, lblVerify, lblMsg, Image1})
        w->installEventFilter(this);

    AutoTimer = new QTimer(this);
    AutoTimer->setInterval(kTickMs);
    // Several ticks within one second change nothing, and a late tick catches up: 3400 ms after
    // showing, TickTo gets 3 and takes whatever steps are still missing.
    connect(AutoTimer, &QTimer::timeout, this, [this] {
        finish(model.TickTo(static_cast<long long>((m_clock->MonotonicMs() - m_shownMs) / 1000)));
        apply();
    });
    if (first) {
        tmrRefresh = new QTimer(this);
        tmrRefresh->setInterval(1000);
        connect(tmrRefresh, &QTimer::timeout, this, [this] {
            // RefreshTick comes first in the condition because it advances the counter shared
            // between boxes; a minimized box must still count even though it is not raised.
            if (model.RefreshTick() && isVisible() && !isMinimized()) {
                raise();
                activateWindow();
            }
        });
    }
    connect(btnRet, &QPushButton::clicked, this, [this] { finish(model.RetClick()); });
    connect(RzBtnOk, &QPushButton::clicked, this, [this] {
        finish(model.OkClick(edtVerify->text().toStdString()));
        // A refused entry leaves the model open: apply shows the error text and the focus returns
        // to the entry for another try.
        if (model.closed() == TMsgBoxClose::None) {
            apply();
            edtVerify->setFocus();
        }
    });
    connect(RzBtnCancel, &QPushButton::clicked, this, [this] { finish(model.CancelClick()); });
}

TfrmQVTMShowMsg::~TfrmQVTMShowMsg() = default;

void TfrmQVTMShowMsg::SetMsgCaption(const QString& AMsg) {
    if (MsgPan) {
        MsgPan->setText(AMsg);
        fitMsgPan();
    }
    if (mmoMsg) mmoMsg->setPlainText(AMsg);
}

// The first box keeps its size: a long message (a sentence naming folders) is set in a smaller
// type until it fits its cell, rather than losing its first and last lines at the cell's edges.
void TfrmQVTMShowMsg::fitMsgPan() {
    // The style sheet has to be in effect before measuring, or the font and the contents rectangle
    // would be those of the unstyled label.
    MsgPan->ensurePolished();
    const int m = MsgPan->margin();
    const QRect room = MsgPan->contentsRect().adjusted(m, m, -m, -m);
    QFont font = MsgPan->font();
    int px = kMsgPanPixels;
    // Starts from the full size for each new text, so a short message after a long one is large
    // again. The smallest size is taken without measuring: a text too long even for that is still
    // shown at it.
    for (; px > kMsgPanMinPixels; --px) {
        font.setPixelSize(px);
        // The height given is practically unlimited, so the result is the full height of the
        // wrapped text. The width is checked as well because a long word without a break can stick
        // out of the cell.
        const QRect need = QFontMetrics(font).boundingRect(
            QRect(0, 0, room.width(), 1 << 20), Qt::AlignCenter | Qt::TextWordWrap, MsgPan->text());
        if (need.height() <= room.height() && need.width() <= room.width()) break;
    }
    MsgPan->setStyleSheet(msgPanStyle(px));
}

QString TfrmQVTMShowMsg::msgCaption() const { return MsgPan ? MsgPan->text() : mmoMsg->toPlainText(); }

// Reads only the model, so it can be repeated after any change; before Show has run, the captions
// it would copy are still empty.
void TfrmQVTMShowMsg::apply() {
    btnRet->setText(toQString(model.retCaption()));
    RzBtnOk->setText(toQString(model.okCaption()));
    RzBtnCancel->setText(toQString(model.cancelCaption()));
    btnRet->setVisible(model.retVisible());
    RzBtnOk->setVisible(model.okVisible());
    RzBtnCancel->setVisible(model.cancelVisible());
    chkNtRepeat->setVisible(model.repeatVisible);
    pnlVerify->setVisible(model.verifyVisible());
    lblMsg->setText(toQString(model.verifyError()));
}

void TfrmQVTMShowMsg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    const bool question = model.ShowType == 1 || model.ShowType == 2 || model.ShowType == 4;
    Image1->setPixmap(QX_Picture(question ? TPicture::Question : TPicture::Information, QSize(81, 73)));
    // The digit's picture only for a box that asks for it (drawing it opens a font of its own).
    if (model.verifyVisible()) imgVerifyCode->setPixmap(QX_SpeckledDigit(model.verifyPictureIndex()));
    // Taken right before Show, whose first step belongs to second 0; TickTo then counts whole
    // seconds from the same moment.
    m_shownMs = m_clock->MonotonicMs();
    const TMsgBoxClose first = model.Show();
    apply();
    // Runs only for type 0 with a count above zero; other boxes stay until they are answered or
    // closed.
    if (model.countdownRunning()) AutoTimer->start();
    // A question starts on its safe answer: a stray Space or Return must not confirm a step
    // that cannot be undone (hand-in, end of the practice, leaving the system).
    if (model.verifyVisible()) edtVerify->setFocus();
    else if (RzBtnCancel->isVisible()) RzBtnCancel->setFocus();
    else if (RzBtnOk->isVisible()) RzBtnOk->setFocus();
    else if (btnRet->isVisible()) btnRet->setFocus();
    if (tmrRefresh) tmrRefresh->start();
    // A count of 1 is used up by the first step, so the box must end at once. It is left to the
    // event loop because exec shows the dialog before starting its own loop, and a reject made
    // here would come too early to end it.
    if (first != TMsgBoxClose::None) QTimer::singleShot(0, this, [this, first] { finish(first); });
}

void TfrmQVTMShowMsg::stopTimers() {
    AutoTimer->stop();
    if (tmrRefresh) tmrRefresh->stop();
}

// None means the box stays open, so callers can pass on any result of the model unchecked. The
// timers stop first, so no further tick reaches a box that has ended.
void TfrmQVTMShowMsg::finish(TMsgBoxClose how) {
    if (how == TMsgBoxClose::None) return;
    stopTimers();
    if (how == TMsgBoxClose::Ok) accept();
    else reject();
}

// A close from outside, such as the presenter replacing its box, does not pass through finish, so
// the timers are stopped here too. QDialog treats it as a reject, and the model's closed() stays
// None.
void TfrmQVTMShowMsg::closeEvent(QCloseEvent* e) {
    stopTimers();
    QDialog::closeEvent(e);
}

void TfrmQVTMShowMsg::keyPressEvent(QKeyEvent* e) {
    const int key = e->key() == Qt::Key_Escape                                  ? 27
                    : (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) ? 13
                                                                                : 0;
    TMsgBoxClose how = TMsgBoxClose::None;
    if (key && model.ShortCut(key, how)) {
        e->accept();
        // ShortCut only reports the result; this call records it in the model and stops its
        // countdown. Enter therefore cancels a question whichever button has the focus.
        model.CancelClick();
        finish(how);
        return;
    }
    // Type 3 shows btnRet too, but its Enter has already been handled above as Cancel.
    if (key == 13 && btnRet->isVisible()) {  // type 0: Enter works the focused button
        btnRet->click();
        return;
    }
    // Reached with Escape only for type 0; passed on, QDialog would reject the box.
    if (key == 27) return;  // no box closes on Escape without being told to
    QDialog::keyPressEvent(e);
}

void TfrmQVTMShowMsg::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && TMsgBoxModel::InDragStrip(static_cast<int>(e->position().y()))) {
        // When the system takes over the move, it also follows the pointer, and m_dragging stays
        // off.
        if (windowHandle() && windowHandle()->startSystemMove()) return;
        m_dragging = true;  // without a window manager move: follow the pointer ourselves
        // The pointer's distance from the box's corner, kept constant while dragging: pressed at
        // (500, 300) with the box at (400, 250) it is (100, 50), so a pointer at (520, 310) puts
        // the box at (420, 260).
        m_dragOffset = e->globalPosition().toPoint() - pos();
        return;
    }
    QDialog::mousePressEvent(e);
}

void TfrmQVTMShowMsg::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging) move(e->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(e);
}

void TfrmQVTMShowMsg::mouseReleaseEvent(QMouseEvent* e) {
    m_dragging = false;
    QDialog::mouseReleaseEvent(e);
}

bool TfrmQVTMShowMsg::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove ||
        e->type() == QEvent::MouseButtonRelease) {
        auto* w = qobject_cast<QWidget*>(o);
        auto* me = static_cast<QMouseEvent*>(e);
        // The event's position is relative to the label, while the drag strip is measured from the
        // top of the box: a press at (5, 5) in Label1 becomes (19, 13).
        const QPointF local = mapFromGlobal(me->globalPosition());
        QMouseEvent mapped(me->type(), local, me->globalPosition(), me->button(), me->buttons(),
                           me->modifiers());
        // A press counts only inside the strip, but moves and releases are taken anywhere, so a
        // drag ends even if the button is released elsewhere. Without a drag under way they move
        // nothing.
        if (w && (e->type() != QEvent::MouseButtonPress ||
                  TMsgBoxModel::InDragStrip(static_cast<int>(local.y())))) {
            if (e->type() == QEvent::MouseButtonPress) mousePressEvent(&mapped);
            else if (e->type() == QEvent::MouseMove) mouseMoveEvent(&mapped);
            else mouseReleaseEvent(&mapped);
            // Only the press is kept from the label; moves and releases still go on to it.
            return e->type() == QEvent::MouseButtonPress;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfrmQVTMShowMsg::paintEvent(QPaintEvent*) {
    // The background drawing is made once for the box's size, not at every paint.
    if (m_background.size() != size()) m_background = QX_Picture(TPicture::MsgBackground, size());
    QPainter p(this);
    p.drawPixmap(rect(), m_background);
}

// Blocks until the box ends and returns true only for OK. Cancel, Enter, Escape and a close from
// outside all give false, as do types 0 and 3, whose single button ends in Cancel. The fields are
// set before exec because showing the box reads them.
bool QVTMShowMsg(const QString& AMst, int AType, char cVerify) {
    TfrmQVTMShowMsg box;
    box.model.ShowType = AType;
    box.model.cVerify = cVerify;
    box.SetMsgCaption(AMst);
    box.setModal(true);
    return box.exec() == QDialog::Accepted;
}

}  // namespace qx
