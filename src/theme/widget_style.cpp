/*
 * Qt helpers that turn packed colour numbers and UTF-8 text into Qt values and style widgets
 * through their palettes. The text and background setters go through setColour, so widgets passed
 * to them must not be null.
 */
#include "theme/widget_style.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>
#include <QWidget>

#include <algorithm>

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
    // A child widget lets its parent's background show unless this is on; the Window colour alone
    // would not be painted.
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

void QX_KeepTitleWhole(QMessageBox& box) {
    // A window manager's title bar holds the title and its buttons (about 150 px of them); the
    // box grows to that width whatever its short text asks.
    const int title = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle());
    // A title 200 px wide asks for 360; one of 100 px gets the floor of 280.
    const int least = std::max(280, title + 160);
    // The spacer takes a new last row across the columns, and the grid owns it. A box without a
    // grid layout stays as it is.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(least, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace qx
