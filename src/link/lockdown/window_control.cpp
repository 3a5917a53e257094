#include "link/lockdown/window_control.h"

#include "platform/system/lockdown.h"

#include <QWidget>

namespace qx::link {

bool QX_SetSysFocus(QWidget* widget) {
    if (!widget) return false;
    QWidget* top = widget->window();
    top->raise();
    top->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
    return true;
}

void MouseMoveConect(platform::ILockDown& lockDown, QWidget* form) {
    if (!form) {
        lockDown.ConfinePointer(std::nullopt);
        return;
    }
    const QRect frame = form->frameGeometry();
    lockDown.ConfinePointer(platform::ClientAreaOnScreen(frame.x(), frame.y(), frame.width(), frame.height(),
                                                         form->width(), form->height()));
}

}  // namespace qx::link
