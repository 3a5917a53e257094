#include "views/kinds/option_buttons.h"

#include <QApplication>
#include <QStyle>

#include <vector>

namespace qx {

namespace {

struct TKnownSize {
    const QMetaObject* kind;
    const QStyle* style;
    QString text;
    QFont font;
    int dpi;
    QSize size;
};

}  // namespace

QSize SharedOptionSizeHint(const QAbstractButton* b, QSize (*own)(const QAbstractButton*)) {
    // Only the plain case is shared: a style sheet or an icon can make two alike buttons differ.
    if (!b->icon().isNull() || !qApp->styleSheet().isEmpty() || b->style() != QApplication::style())
        return own(b);
    b->ensurePolished();
    static std::vector<TKnownSize> known;  // a few captions and fonts; widgets live on one thread
    const QMetaObject* kind = b->metaObject();
    const QStyle* style = b->style();
    const int dpi = b->logicalDpiY();
    for (const TKnownSize& k : known)
        if (k.kind == kind && k.style == style && k.dpi == dpi && k.text == b->text() && k.font == b->font())
            return k.size;
    const QSize size = own(b);
    if (known.size() >= 64) known.erase(known.begin());
    known.push_back({kind, style, b->text(), b->font(), dpi, size});
    return size;
}

}  // namespace qx
