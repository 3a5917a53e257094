#include "views/base/picture_button.h"

#include <QMouseEvent>

namespace qx {

TPictureButton::TPictureButton(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    setScaledContents(true);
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
    if (isEnabled() && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

void TPictureButton::mouseDoubleClickEvent(QMouseEvent* e) {
    if (isEnabled() && e->button() == Qt::LeftButton) emit doubleClicked();
}

void TPictureButton::enterEvent(QEnterEvent*) { emit entered(); }

void TPictureButton::leaveEvent(QEvent*) { emit left(); }

}  // namespace qx
