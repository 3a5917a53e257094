#include "startup/window_outline.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace qx {

namespace {

constexpr char kOutlineName[] = "qx_WindowOutline";

class TOutline : public QWidget {
public:
    explicit TOutline(QWidget* box) : QWidget(box) {
        setObjectName(kOutlineName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor c{QRgb(kWindowOutlineRgb)};
        const QRect r = rect();
        const int w = kWindowOutlineWidth;
        p.fillRect(QRect(r.left(), r.top(), r.width(), w), c);
        p.fillRect(QRect(r.left(), r.bottom() + 1 - w, r.width(), w), c);
        p.fillRect(QRect(r.left(), r.top(), w, r.height()), c);
        p.fillRect(QRect(r.right() + 1 - w, r.top(), w, r.height()), c);
    }
};

class TWindowOutline : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if ((e->type() == QEvent::Show || e->type() == QEvent::Resize) && o->isWidgetType()) {
            auto* box = qobject_cast<QMessageBox*>(o);
            if (box && box->isWindow()) {
                QWidget* outline = box->findChild<QWidget*>(kOutlineName, Qt::FindDirectChildrenOnly);
                if (!outline) outline = new TOutline(box);
                outline->setGeometry(box->rect());
                outline->raise();
                outline->show();
            }
        }
        return false;
    }
};

}  // namespace

void QX_InstallWindowOutline() {
    static QPointer<QObject> installed;
    if (installed || !qApp) return;
    installed = new TWindowOutline(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace qx
