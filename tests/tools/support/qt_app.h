#pragma once
// One QApplication for a test program, and screenshots of a window placed on a screen of a given
// size, saved under the build folder.
#include <QApplication>
#include <QString>

class QWidget;

namespace qxtest {

QApplication& qtApp();
// Draws the window where it stands on a screen-sized backdrop and saves it as
// <build>/screenshots/<name>_<w>x<h>.png; returns the file's path.
QString saveScreenShot(QWidget& window, const QString& name, int screenW, int screenH);

}  // namespace qxtest
