#pragma once
// Small helpers every window uses for its look: colour values in the forms the system writes
// them, text colours and background fills through the palette, labels with a font and a colour,
// and UTF-8 text at the Qt edge.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <cstdint>
#include <string>

class QLabel;
class QMessageBox;
class QWidget;

namespace qx {

// 0x00RRGGBB, the number a "#rrggbb" colour writes; the high byte is ignored.
QColor rgbToQColor(uint32_t rgb);
// 0x00BBGGRR (a Windows colour reference) with no system colours; the high byte is ignored.
QColor bgrToQColor(uint32_t bgr, int alpha = 255);

// UTF-8 text to QString.
QString toQString(const std::string& utf8);

// Sets one role of the widget's palette.
void setColour(QWidget* w, QPalette::ColorRole role, const QColor& colour);
// The colour of the widget's own text (labels, panels).
void setTextColour(QWidget* w, const QColor& colour);
// Fills the widget's background with a colour of its own.
void fillBackground(QWidget* w, const QColor& colour);

// A label with the given font and text colour; the alignment is set only when one is given.
QLabel* makeLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& colour,
                  Qt::Alignment alignment = {});

// Widens a message box with a short text so that a window manager's title bar shows its title
// whole (call before it shows).
void QX_KeepTitleWhole(QMessageBox& box);

}  // namespace qx
