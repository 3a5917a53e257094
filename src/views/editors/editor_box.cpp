#include "views/editors/editor_box.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include <memory>

namespace qx {

namespace {

// To accessibility the box is what the editor is: a text field, where the editor's text lies.
class TBoxAccessible : public QAccessibleWidget {
public:
    explicit TBoxAccessible(TEditorBox* box)
        : QAccessibleWidget(box, QAccessible::EditableText), m_box(box) {}
    QRect rect() const override {
        if (!m_box || !m_box->isVisible()) return QAccessibleWidget::rect();
        const QRect r = m_box->TextRect();
        return QRect(m_box->mapToGlobal(r.topLeft()), r.size());
    }

private:
    QPointer<TEditorBox> m_box;
};

QAccessibleInterface* BoxAccessible(const QString& className, QObject* o) {
    if (className == QLatin1String("qx::TEditorBox") && o && o->isWidgetType())
        return new TBoxAccessible(static_cast<TEditorBox*>(o));
    return nullptr;
}

}  // namespace

TEditorBox::TEditorBox(QString kind, std::function<QWidget*(QWidget*)> sample, std::function<QWidget*()> use,
                       QWidget* parent)
    : QWidget(parent), m_kind(std::move(kind)), m_sample(std::move(sample)), m_use(std::move(use)) {
    static const bool installed = [] {
        QAccessible::installFactory(BoxAccessible);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
}

QWidget* TEditorBox::Use() {
    if (!m_used) {
        m_used = true;
        // The maker may run a nested loop (a message); the box may be gone after it.
        QPointer<TEditorBox> self(this);
        QWidget* real = m_use ? m_use() : nullptr;
        if (!self) return real;
        m_real = real;
    }
    return m_real;
}

bool TEditorBox::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        QPointer<TEditorBox> self(this);
        QWidget* real = Use();
        if (!self || !real) break;
        // Tab enters the editor at its first place in the focus order, Backtab at its last, and
        // anything else (a click, a jump) at the text itself.
        QWidget* target = real;
        if (!qobject_cast<QAbstractScrollArea*>(real))
            if (auto* text = real->findChild<QAbstractScrollArea*>()) target = text;
        if (reason == Qt::TabFocusReason) {
            for (QWidget* w = this->nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
                if ((w == real || real->isAncestorOf(w)) && (w->focusPolicy() & Qt::TabFocus) &&
                    w->isEnabled()) {
                    target = w;
                    break;
                }
        }
        if (target->focusProxy()) target = target->focusProxy();
        target->setFocus(reason);
        hide();
        deleteLater();
        return true;
    }
    case QEvent::Enter:
        // The pointer over the box: the editor's own hover looks and tips from now on.
        if (!hasFocus() && Use()) {
            hide();
            deleteLater();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        // The press gave the box the focus, which made the editor; the click goes on to what lies
        // under it there.
        auto* me = static_cast<QMouseEvent*>(e);
        QWidget* real = Use();
        if (!real) break;
        const QPoint at = me->position().toPoint();
        QWidget* under = real->childAt(at);
        if (!under) under = real;
        const QPointF local = under->mapFrom(real, me->position());
        QMouseEvent pass(me->type(), local, me->scenePosition(), me->globalPosition(), me->button(),
                         me->buttons(), me->modifiers(), me->pointingDevice());
        QApplication::sendEvent(under, &pass);
        return true;
    }
    default: break;
    }
    return QWidget::event(e);
}

const TEditorBox::TPicture& TEditorBox::Picture() {
    // Pictures of empty editors, by everything that changes how one looks.
    static QHash<QString, TPicture> pictures;
    const QPalette& pal = palette();
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("%1|%2x%3|%4|%5|%6|%7|%8")
                            .arg(m_kind)
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(pal.color(QPalette::Window).rgba())
                            .arg(pal.color(QPalette::Base).rgba())
                            .arg(font().key())
                            .arg(int(layoutDirection()));
    auto it = pictures.find(key);
    if (it == pictures.end()) {
        // A real empty editor of this size, made here so that it takes the box's font, palette
        // and direction, pictured once and dropped.
        TPicture made;
        made.picture = QPixmap(size() * ratio);
        made.picture.setDevicePixelRatio(ratio);
        made.picture.fill(Qt::transparent);
        made.text = rect();
        if (m_sample) {
            std::unique_ptr<QWidget> sample(m_sample(this));
            if (sample) {
                sample->setGeometry(rect());
                if (QLayout* l = sample->layout()) l->activate();
                sample->render(&made.picture, QPoint(), QRegion(),
                               QWidget::DrawWindowBackground | QWidget::DrawChildren);
                if (!qobject_cast<QAbstractScrollArea*>(sample.get()))
                    if (auto* text = sample->findChild<QAbstractScrollArea*>())
                        made.text = QRect(text->mapTo(sample.get(), QPoint(0, 0)), text->size());
            }
        }
        // A paper has a size or two of each kind; a few megabytes at most are kept.
        if (pictures.size() >= 8) pictures.clear();
        it = pictures.insert(key, made);
    }
    return *it;
}

QRect TEditorBox::TextRect() { return Picture().text; }

void TEditorBox::paintEvent(QPaintEvent*) {
    const TPicture& picture = Picture();
    QPainter p(this);
    p.drawPixmap(0, 0, picture.picture);
}

}  // namespace qx
