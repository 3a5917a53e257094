/*
 * Has the factory make the window, sets the deduction before calling Init() through the
 * meta-object so that Init() can already read it, and shows the window last.
 */
#include "startup/waitexam/main_window_opener.h"

#include "views/frame/window_factory.h"

#include <QDialog>
#include <QMetaMethod>
#include <QMetaObject>

namespace qx {

std::unique_ptr<QDialog> QX_OpenMainWindow(TWindowFactory& factory, int agreeDelTime) {
    std::unique_ptr<QDialog> w = factory.Create(kMainFormKind, nullptr);
    if (!w) return nullptr;
    w->setProperty("AgreeDelTime", agreeDelTime);
    const QMetaObject* mo = w->metaObject();
    const int init = mo->indexOfMethod("Init()");
    if (init >= 0) {
        const QMetaMethod m = mo->method(init);
        // A bool Init() can refuse, and w then destroys the window; without a bool answer the
        // window is shown.
        if (m.returnType() == QMetaType::Bool) {
            bool ok = false;
            m.invoke(w.get(), Qt::DirectConnection, Q_RETURN_ARG(bool, ok));
            if (!ok) return nullptr;
        } else {
            m.invoke(w.get(), Qt::DirectConnection);
        }
    }
    w->show();
    w->update();
    return w;
}

}  // namespace qx
