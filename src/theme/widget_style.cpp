#include "theme/widget_style.h"

#include <QLabel>
#include <QWidget>

namespace qx {

QColor rgbToQColor(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

QColor bgrToQColor(uint32_t bgr, int alpha) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF, alpha);
}

QString toQString(const std::string& utf8) { return QString::fromStdString(utf8); }

void setColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(role, colour);
    w->setPalette(pal);
}

void setTextColour(QWidget* w, const QColor& colour) { setColour(w, QPalette::WindowText, colour); }

void fillBackground(QWidget* w, const QColor& colour) {
    w->setAutoFillBackground(true);
    setColour(w, QPalette::Window, colour);
}

QLabel* makeLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& colour,
                  Qt::Alignment alignment) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    if (alignment) l->setAlignment(alignment);
    setTextColour(l, colour);
    return l;
}

}  // namespace qx
