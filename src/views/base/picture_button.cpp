#include "views/base/picture_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "theme/theme.h"

namespace qx {

TPictureButton::TPictureButton(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    setScaledContents(true);
    // By Tab only: a click leaves the focus where the examinee types.
    setFocusPolicy(Qt::TabFocus);
}

void TPictureButton::SetPicture(TViewPicture p) {
    m_picture = p;
    setPixmap(QX_ViewPicture(p));
    // Assistive technology reads the words the picture shows; the picture's own name stays in
    // the description (it changes with the pointer over the button).
    const QString text = QX_ViewPictureText(p);
    setAccessibleName(text.isEmpty() ? QX_ViewPictureName(p) : text);
    setAccessibleDescription(QX_ViewPictureName(p));
}

void TPictureButton::mouseReleaseEvent(QMouseEvent* e) {
    if (isEnabled() && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

void TPictureButton::mouseDoubleClickEvent(QMouseEvent* e) {
    if (isEnabled() && e->button() == Qt::LeftButton) emit doubleClicked();
}

void TPictureButton::enterEvent(QEnterEvent*) { emit entered(); }

void TPictureButton::leaveEvent(QEvent*) { emit left(); }

void TPictureButton::keyPressEvent(QKeyEvent* e) {
    const bool press = e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (press && e->modifiers() == Qt::NoModifier && !e->isAutoRepeat()) {
        if (isEnabled()) emit clicked();
        e->accept();
        return;
    }
    QLabel::keyPressEvent(e);
}

void TPictureButton::paintEvent(QPaintEvent* e) {
    QLabel::paintEvent(e);
    if (!hasFocus()) return;
    // The system's one focus mark: the window's amber ring lies on it, and at a fractional scale
    // whatever edge pixels the two cover differently stay amber too.
    QPainter p(this);
    QX_DrawFocusMark(p, rect());
}

void TPictureButton::focusInEvent(QFocusEvent* e) {
    QLabel::focusInEvent(e);
    update();
}

void TPictureButton::focusOutEvent(QFocusEvent* e) {
    QLabel::focusOutEvent(e);
    update();
}

}  // namespace qx
