#include "views/label_fit.h"

#include <QFontMetrics>
#include <QLabel>

namespace qx {

void QX_AdjustLabelFontSize(QLabel* aLabel) {
    if (!aLabel) return;
    QFont font = aLabel->font();
    int size = font.pointSize();
    if (size < 0) return;  // a pixel-sized font has no point size to step
    const QString text = aLabel->text();
    const int width = aLabel->width();
    auto textWidth = [&](int points) {
        QFont f = font;
        f.setPointSize(points);
        return QFontMetrics(f).horizontalAdvance(text);
    };
    while (size >= 8 && textWidth(size) > width) --size;
    font.setPointSize(size);
    aLabel->setFont(font);
}

}  // namespace qx
