#include "startup/waitexam/main_window_opener.h"

#include "views/frame/window_factory.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMetaMethod>
#include <QMetaObject>

#include <memory>

namespace qx {
namespace {
TWindowFactory* g_factory = nullptr;
// The main window lives until the application quits (freed then, not by a static destructor).
QDialog*& mainSlot() {
    static QDialog* w = nullptr;
    return w;
}
}  // namespace

void QX_SetMainWindowFactory(TWindowFactory* factory) { g_factory = factory; }

bool QX_OpenMainWindow(int agreeDelTime) {
    if (!g_factory) return false;
    std::unique_ptr<QDialog> w = g_factory->Create(kMainFormKind, nullptr);
    if (!w) return false;
    w->setProperty("AgreeDelTime", agreeDelTime);
    const QMetaObject* mo = w->metaObject();
    const int init = mo->indexOfMethod("Init()");
    if (init >= 0) {
        const QMetaMethod m = mo->method(init);
        if (m.returnType() == QMetaType::Bool) {
            bool ok = false;
            m.invoke(w.get(), Qt::DirectConnection, Q_RETURN_ARG(bool, ok));
            if (!ok) return false;
        } else {
            m.invoke(w.get(), Qt::DirectConnection);
        }
    }
    w->show();
    w->update();
    QX_FreeMainWindow();
    mainSlot() = w.release();
    static bool freedAtQuit = false;
    if (!freedAtQuit) {
        freedAtQuit = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { QX_FreeMainWindow(); });
    }
    return true;
}

QDialog* QX_MainWindow() { return mainSlot(); }
void QX_FreeMainWindow() {
    delete mainSlot();
    mainSlot() = nullptr;
}

}  // namespace qx
