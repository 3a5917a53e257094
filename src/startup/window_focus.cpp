#include "startup/window_focus.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace qx {

namespace {

class TWindowFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Show || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (!w->isWindow() || !QX_WindowTakesFocus(static_cast<unsigned int>(w->windowFlags()))) return false;
        // After the show has reached the X server: a focus request for an unmapped window fails.
        QTimer::singleShot(0, w, [p = QPointer<QWidget>(w)] {
            if (p && p->isVisible() && !p->isActiveWindow()) p->activateWindow();
        });
        return false;
    }
};

}  // namespace

bool QX_WindowTakesFocus(unsigned int windowFlags) {
    const auto flags = Qt::WindowFlags::fromInt(static_cast<int>(windowFlags));
    if (flags.testFlag(Qt::WindowDoesNotAcceptFocus)) return false;
    const Qt::WindowType type = static_cast<Qt::WindowType>(static_cast<int>(flags & Qt::WindowType_Mask));
    switch (type) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet: return true;
    default: return false;  // pop-ups, tool tips, splash screens, tool windows, drawers
    }
}

void QX_InstallWindowFocus() {
    static QPointer<QObject> installed;
    if (installed || !qApp) return;
    installed = new TWindowFocus(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace qx
