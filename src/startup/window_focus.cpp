#include "startup/window_focus.h"

#include "theme/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace qx {

namespace {

// The mark of the focused control: an amber frame drawn over the control's edge, inside its
// window, for every control whose own style does not mark its focus. It takes no clicks.
class TFocusRing : public QWidget {
public:
    TFocusRing() : QWidget(nullptr) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QX_DrawFocusMark(p, rect());
    }

public:
    static constexpr int kRingWidth = QX_FOCUS_MARK_WIDTH;
};

// The system's styled buttons draw the same frame themselves.
bool marksOwnFocus(const QWidget* w) { return w->styleSheet().contains(QLatin1String(QX_FOCUS_MARK)); }

class TWindowFocus : public QObject {
public:
    explicit TWindowFocus(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }
    ~TWindowFocus() override { delete m_ring.data(); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        switch (e->type()) {
        case QEvent::Show:
            if (w->isWindow() && takesFocus(w)) {
                // After the show has reached the X server: a focus request for an unmapped window fails.
                QTimer::singleShot(0, w, [p = QPointer<QWidget>(w)] {
                    if (p && p->isVisible() && !p->isActiveWindow()) p->activateWindow();
                });
            }
            break;
        case QEvent::WindowActivate:
            if (w->isWindow()) remember(w);
            break;
        case QEvent::Hide:
            // Only a window the program closes while it had the keyboard last: one the window manager
            // minimises leaves the keys to whatever the examinee turned to.
            if (w->isWindow() && !e->spontaneous() && !m_recent.empty() && m_recent.front() == w) giveBack(w);
            break;
        case QEvent::KeyPress: return pressFocusedButton(w, static_cast<QKeyEvent*>(e));
        default: break;
        }
        if ((e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show ||
             e->type() == QEvent::Hide) &&
            m_watched.contains(o))
            scheduleRing();
        return false;
    }

private:
    static bool takesFocus(const QWidget* w) {
        return !w->testAttribute(Qt::WA_ShowWithoutActivating) &&
               QX_WindowTakesFocus(static_cast<unsigned int>(w->windowFlags()));
    }

    void remember(QWidget* w) {
        m_recent.erase(std::remove_if(m_recent.begin(), m_recent.end(),
                                      [w](const QPointer<QWidget>& p) { return !p || p == w; }),
                       m_recent.end());
        m_recent.insert(m_recent.begin(), QPointer<QWidget>(w));
    }

    // A closing window hands the keyboard back: to a modal window still open, else to the window
    // that had it last, whose own focus widget Qt gives the focus again. Without a window manager
    // nothing else would, and the keys would go nowhere.
    void giveBack(QWidget* closed) {
        QTimer::singleShot(0, this, [this, gone = QPointer<QWidget>(closed)] {
            // Qt may already count another window active while the X server sends the keys
            // nowhere: that window is asked again.
            QWidget* next = QApplication::activeModalWidget();
            if (!next || !next->isVisible() || next == gone) next = QApplication::activeWindow();
            if (!next || !next->isVisible() || next == gone) {
                next = nullptr;
                for (const QPointer<QWidget>& p : m_recent)
                    if (p && p != gone && p->isVisible() && !p->isMinimized() && takesFocus(p)) {
                        next = p;
                        break;
                    }
            }
            if (next) next->activateWindow();
        });
    }

    // Return works a focused button as Space does, in every window: a dialog's default button
    // only answers Return where no other button has the focus.
    static bool pressFocusedButton(QWidget* w, QKeyEvent* k) {
        if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
        if (k->isAutoRepeat() || (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* b = qobject_cast<QAbstractButton*>(w);
        if (!b || !b->hasFocus() || !b->isEnabled() || !b->isVisible()) return false;
        b->animateClick();
        return true;
    }

    // The ring follows the focused control and every widget between it and its window: a scroll
    // area moves the control by moving its parent. The application filter sees their events.
    void follow(QWidget* now) {
        m_watched.clear();
        m_focus = now;
        if (now && !now->isWindow())
            for (QWidget* p = now; p; p = p->isWindow() ? nullptr : p->parentWidget()) m_watched.append(p);
        scheduleRing();
    }

    void scheduleRing() {
        if (m_ringPending) return;
        m_ringPending = true;
        QTimer::singleShot(0, this, [this] {
            m_ringPending = false;
            placeRing();
        });
    }

    void placeRing() {
        QWidget* f = m_focus;
        const bool markable = f && !f->isWindow() && f->isVisible() && f->hasFocus() && !marksOwnFocus(f) &&
                              f->window()->windowType() != Qt::Popup;
        if (!markable) {
            if (m_ring) m_ring->hide();
            return;
        }
        QWidget* top = f->window();
        // The part of the control its scroll areas and panels let through.
        QRect r(f->mapTo(top, QPoint(0, 0)), f->size());
        for (QWidget* p = f->parentWidget(); p && p != top; p = p->parentWidget())
            r &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
        if (r.width() < 2 * TFocusRing::kRingWidth || r.height() < 2 * TFocusRing::kRingWidth) {
            if (m_ring) m_ring->hide();
            return;
        }
        if (!m_ring) m_ring = new TFocusRing;
        if (m_ring->parentWidget() != top) {
            m_ring->setParent(top);
            m_ring->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        m_ring->setGeometry(r);
        m_ring->raise();
        m_ring->show();
        m_ring->update();
    }

    std::vector<QPointer<QWidget>> m_recent;  // top-level windows, the last active first
    QList<const QObject*> m_watched;          // the focused widget and its parents up to its window
    QPointer<QWidget> m_focus;
    QPointer<TFocusRing> m_ring;
    bool m_ringPending = false;
};

}  // namespace

bool QX_WindowTakesFocus(unsigned int windowFlags) {
    const auto flags = Qt::WindowFlags::fromInt(static_cast<int>(windowFlags));
    if (flags.testFlag(Qt::WindowDoesNotAcceptFocus)) return false;
    const Qt::WindowType type = static_cast<Qt::WindowType>(static_cast<int>(flags & Qt::WindowType_Mask));
    switch (type) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool: return true;  // a tool window with a close button is closed by keys too
    default: return false;       // pop-ups, tool tips, splash screens, drawers
    }
}

void QX_InstallWindowFocus() {
    static QPointer<QObject> installed;
    if (installed || !qApp) return;
    installed = new TWindowFocus(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace qx
