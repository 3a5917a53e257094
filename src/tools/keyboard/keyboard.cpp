#include "tools/keyboard/keyboard.h"

#include "theme/theme.h"

#include <QApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace qx {

namespace {
TfrmKeyBoard* g_keyboard = nullptr;
constexpr int kBackspace = 37, kCaps = 38;
}  // namespace

TfrmKeyBoard* frmKeyBoard() { return g_keyboard; }

// The keyboard is a tool window of the edit's form, its transient, so the form's modality (the
// login, the confirmation, a password dialog all run modally) does not block its pointer and touch
// input. No window manager handles it: a manager holds each click on a window it manages until it
// has dealt with it, and one slow to do so under load lets the examinee's next clicks through only
// at the pointer's place by then, on another key or none. The keyboard keeps itself above the form.
TfrmKeyBoard::TfrmKeyBoard(QLineEdit* edit) : QWidget(edit ? edit->window() : nullptr), m_edit(edit) {
    InstallCjkFontSubstitutions();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(476, 207);
    setWindowTitle("软键盘");
    QPainterPath round;
    round.addRoundedRect(QRectF(0, 0, 476, 207), 2, 2);
    setMask(QRegion(round.toFillPolygon().toPolygon()));

    m_keys.assign(39, nullptr);
    auto make = [this](int tag, const QString& text, int x, int y, int w) {
        auto* b = new QPushButton(text, this);
        b->setGeometry(x, y, w, 37);
        b->setFocusPolicy(Qt::NoFocus);
        b->setProperty("tag", tag);
        QX_StyleButton(b, TButtonKind::Key);
        connect(b, &QPushButton::clicked, this, [this, tag] { KeyUp(tag); });
        m_keys[tag] = b;
    };
    const int tops[4] = {32, 75, 119, 162};
    const char* digits = "1234567890";
    for (int i = 0; i < 10; ++i) make(digits[i] - '0', QString(QChar(digits[i])), 11 + 46 * i, tops[0], 40);
    const char* rows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            make(11 + (rows[r][i] - 'A'), QString(QChar(rows[r][i])), 11 + 46 * i, tops[r + 1], 40);
    make(kBackspace, "←", 11 + 46 * 9, tops[2], 40);
    make(kCaps, "大写锁定", 11 + 46 * 7, tops[3], 131);
    m_keys[kCaps]->setCheckable(true);

    m_close = new QPushButton(this);
    m_close->setGeometry(476 - 16 - 6, 5, 16, 16);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setIcon(QIcon(QX_Picture(TPicture::Close, QSize(16, 16))));
    m_close->setIconSize(QSize(16, 16));
    m_close->setFlat(true);
    m_close->setAccessibleName("关闭");
    m_close->setStyleSheet("QPushButton{border:none;}" QX_FOCUS_MARK);
    connect(m_close, &QPushButton::clicked, this, [this] { CloseKeyboard(); });

    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        if (isVisible() && !isMinimized()) raise();
    });
    g_keyboard = this;
}

TfrmKeyBoard::~TfrmKeyBoard() {
    OnHidden = nullptr;  // freed with its form: nothing of it runs any more
    qApp->removeEventFilter(this);
    if (g_keyboard == this) g_keyboard = nullptr;
}

QPushButton* TfrmKeyBoard::key(int tag) const { return tag >= 0 && tag < 39 ? m_keys[tag] : nullptr; }

void TfrmKeyBoard::ShowFor(const QRect& screen) {
    bCapsLock = false;
    m_keys[kCaps]->setChecked(false);
    move(screen.left() + (screen.width() - width()) / 2, screen.bottom() + 1 - 30 - height());
    if (m_edit) move(PlaceClearOf(screen, m_edit, size()));
    qApp->installEventFilter(this);
    show();
    raise();
    keepFocusInEdit();
    m_refresh.start();
}

QPoint TfrmKeyBoard::PlaceClearOf(const QRect& screen, const QWidget* edit, QSize size) {
    // The box the edit sits in holds the fields and the button the examinee goes on to: the
    // keyboard goes beside that box, below it first, and over it only where no side has room.
    const QWidget* box =
        edit->parentWidget() && !edit->parentWidget()->isWindow() ? edit->parentWidget() : edit;
    const QRect area = QRect(box->mapToGlobal(QPoint(0, 0)), box->size()) & screen;
    const QRect field(edit->mapToGlobal(QPoint(0, 0)), edit->size());
    constexpr int gap = 10;
    auto clampX = [&](int x) {
        return std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    };
    auto clampY = [&](int y) {
        return std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    };
    const QPoint tries[] = {
        {clampX(field.left()), area.bottom() + 1 + gap},
        {clampX(field.left()), area.top() - gap - size.height()},
        {area.right() + 1 + gap, clampY(field.top())},
        {area.left() - gap - size.width(), clampY(field.top())},
    };
    for (const QPoint& p : tries)
        if (screen.contains(QRect(p, size))) return p;
    return {clampX(field.left()), clampY(field.bottom() + 1 + gap)};
}

void TfrmKeyBoard::CloseKeyboard() {
    m_refresh.stop();
    qApp->removeEventFilter(this);
    hide();
}

void TfrmKeyBoard::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (e->spontaneous()) return;  // minimised with the desktop: still open
    // Hidden with its form, too: the mouse goes back to the other windows.
    m_refresh.stop();
    qApp->removeEventFilter(this);
    if (auto done = std::exchange(OnHidden, nullptr)) done();
}

void TfrmKeyBoard::sendChar(QChar c) {
    if (!m_edit) return;
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(m_edit, &press);
    QApplication::sendEvent(m_edit, &release);
}

void TfrmKeyBoard::SetFormActive() {
    if (!m_edit) return;
    QWidget* form = m_edit->window();
    form->raise();
    form->activateWindow();
    if (m_edit->isEnabled() && m_edit->focusPolicy() != Qt::NoFocus) m_edit->setFocus(Qt::OtherFocusReason);
    // Without a window manager nothing keeps a transient above its form: the keyboard comes back
    // to the front itself.
    if (isVisible()) raise();
}

void TfrmKeyBoard::keepFocusInEdit() {
    // A desktop that activates every shown window (or a click) may make the keyboard active;
    // the edit's form gets the activation straight back.
    if (QApplication::activeWindow() == this || (m_edit && QApplication::focusWidget() != m_edit))
        SetFormActive();
}

void TfrmKeyBoard::KeyUp(int tag) {
    if (tag >= 0 && tag <= 9) {
        sendChar(QChar('0' + tag));
    } else if (tag >= 11 && tag <= 36) {
        sendChar(QChar((bCapsLock ? 'A' : 'a') + (tag - 11)));
    } else if (tag == kBackspace) {
        if (m_edit) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
            QApplication::sendEvent(m_edit, &press);
            QApplication::sendEvent(m_edit, &release);
        }
        SetFormActive();
        raise();
    } else if (tag == kCaps) {
        bCapsLock = !bCapsLock;
        m_keys[kCaps]->setChecked(bCapsLock);
    }
    keepFocusInEdit();
}

void TfrmKeyBoard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(rect(), QX_Picture(TPicture::KeyboardBackground, size()));
    p.setPen(QColor(0xE8, 0xEC, 0xF0));
    p.setFont(QX_Font("微软雅黑", 9));
    p.drawText(QRect(10, 3, 200, 20), Qt::AlignLeft | Qt::AlignVCenter, "软键盘");
}

void TfrmKeyBoard::mousePressEvent(QMouseEvent* e) {
    // Moved by its top strip, by itself: no window manager moves a window it does not handle.
    if (e->button() == Qt::LeftButton && e->position().y() < 30) {
        m_dragging = true;
        m_dragOffset = e->globalPosition().toPoint() - pos();
    }
}

void TfrmKeyBoard::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging) move(e->globalPosition().toPoint() - m_dragOffset);
}

void TfrmKeyBoard::mouseReleaseEvent(QMouseEvent*) { m_dragging = false; }

void TfrmKeyBoard::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        QTimer::singleShot(0, this, [this] { keepFocusInEdit(); });
    QWidget::changeEvent(e);
}

bool TfrmKeyBoard::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress: {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) {
            CloseKeyboard();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        // Modal: the mouse works only on the keyboard while it is open.
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->window() != this) return true;
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton) break;
        if (e->type() != QEvent::MouseButtonRelease) {
            if (auto* b = qobject_cast<QPushButton*>(o); b && b->isEnabled()) m_pressed = b;
        } else if (o == m_pressed) {
            // The release goes to the pressed key wherever it is reported. Off the key the button
            // itself lets it go without a click, so the key is clicked here, once.
            QPointer<QPushButton> b = std::exchange(m_pressed, nullptr);
            if (!b->isDown() || !b->rect().contains(b->mapFromGlobal(me->globalPosition().toPoint())))
                b->click();
        }
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(o, e);
}

bool ShowModalKeyBoard(QLineEdit* edit) {
    // One keyboard at a time: one still open for another edit is closed first.
    if (TfrmKeyBoard* open = frmKeyBoard(); open && open->isVisible()) open->CloseKeyboard();
    // A child of the edit's form, so it goes with the form; otherwise it frees itself once hidden.
    auto* kb = new TfrmKeyBoard(edit);
    kb->isClose = 0;
    kb->OnHidden = [kb, target = QPointer<QLineEdit>(edit)] {
        if (target) {
            const QString text = target->text();
            target->setText(text);
        }
        kb->deleteLater();
    };
    QScreen* screen = edit ? edit->screen() : QGuiApplication::primaryScreen();
    kb->ShowFor(screen ? screen->geometry() : QRect(0, 0, 1366, 768));
    return false;
}

}  // namespace qx
