/*
 * Places a menu against its button within the screen's available area, then opens it with the
 * first visible, enabled, non-separator action active.
 */
#include "views/menu_popup.h"

#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace qx {

namespace {
QAction* firstChoosable(const QMenu& menu) {
    for (QAction* a : menu.actions())
        if (a->isVisible() && a->isEnabled() && !a->isSeparator()) return a;
    return nullptr;
}
}  // namespace

bool QX_PopupAtButton(QMenu& menu, QWidget& button) {
    QAction* first = firstChoosable(menu);
    if (!first) return false;
    QPoint at = button.mapToGlobal(QPoint(0, button.height()));
    if (const QScreen* screen = button.screen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = menu.sizeHint();
        // QRect's bottom() is top + height - 1, hence the + 1. The menu moves above only if it
        // fits there, else it stays below.
        if (at.y() + size.height() > area.bottom() + 1) {
            const int above = button.mapToGlobal(QPoint(0, 0)).y() - size.height();
            if (above >= area.top()) at.setY(above);
        }
        if (at.x() + size.width() > area.right() + 1)
            at.setX(std::max(area.left(), area.right() + 1 - size.width()));
    }
    // popup() returns without waiting for a choice, so the menu must outlive this call.
    menu.popup(at);
    menu.setActiveAction(first);
    return true;
}

}  // namespace qx
