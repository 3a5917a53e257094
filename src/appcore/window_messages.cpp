#include "appcore/window_messages.h"

#include <QCoreApplication>

namespace qx {

QEvent::Type TQxMessageEvent::eventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool QX_PostMessage(QObject* target, int msg, int64_t wParam, int64_t lParam) {
    if (!target) return false;
    QCoreApplication::postEvent(target, new TQxMessageEvent(msg, wParam, lParam));
    return true;
}

bool QX_PostMessage(QObject* target, int msg, int64_t wParam, int64_t lParam, TInvigilatorPush push) {
    if (!target) return false;
    QCoreApplication::postEvent(target, new TQxMessageEvent(msg, wParam, lParam, std::move(push)));
    return true;
}

bool QX_SendMessage(QObject* target, int msg, int64_t wParam, int64_t lParam) {
    if (!target) return false;
    TQxMessageEvent e(msg, wParam, lParam);
    QCoreApplication::sendEvent(target, &e);
    return true;
}

const TQxMessageEvent* asQxMessage(const QEvent* e) {
    return e && e->type() == TQxMessageEvent::eventType() ? static_cast<const TQxMessageEvent*>(e) : nullptr;
}

}  // namespace qx
