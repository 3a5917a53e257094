#include "views/label_fit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVariant>

#include <algorithm>

namespace qx {

namespace {
// What the label's last fit started from (text, width, font) and the size it gave: windows lay
// their labels out again on every change, mostly with nothing new to fit.
constexpr char kFitFrom[] = "qxFitFrom";
constexpr char kFitSize[] = "qxFitSize";
}  // namespace

void QX_AdjustLabelFontSize(QLabel* aLabel) {
    if (!aLabel) return;
    QFont font = aLabel->font();
    const int start = font.pointSize();
    if (start < 0) return;  // a pixel-sized font has no point size to step
    const QString text = aLabel->text();
    const int width = aLabel->width();
    const QString from =
        QString::number(width) + QLatin1Char('\n') + font.toString() + QLatin1Char('\n') + text;
    if (aLabel->property(kFitFrom).toString() == from) {
        font.setPointSize(aLabel->property(kFitSize).toInt());
        aLabel->setFont(font);
        return;
    }
    auto textWidth = [&](int points) {
        QFont f = font;
        f.setPointSize(points);
        return QFontMetrics(f).horizontalAdvance(text);
    };
    // The text widens with the size, so the result is the largest size from 8 up to the start
    // whose text fits, or 7. Each size measured opens a font engine of its own: start from the size
    // the widths' proportion gives and step from there instead of trying every size downwards.
    int size = start;
    if (size >= 8) {
        const int full = textWidth(start);
        if (full > width) {
            size = std::clamp(static_cast<int>(static_cast<long long>(start) * std::max(width, 0) / full), 7,
                              start - 1);
            bool stepped = false;
            for (; size >= 8 && textWidth(size) > width; --size) stepped = true;
            if (!stepped)
                while (size + 1 < start && textWidth(size + 1) <= width) ++size;
        }
    }
    aLabel->setProperty(kFitFrom, from);
    aLabel->setProperty(kFitSize, size);
    font.setPointSize(size);
    aLabel->setFont(font);
}

}  // namespace qx
