/*
 * Gives a test program its one lazily built QApplication, and saves a widget's picture as a PNG,
 * painted at the widget's own position on a plain backdrop of the given screen size.
 */
#include "tools/support/qt_app.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace qxtest {

QApplication& qtApp() {
    // QApplication keeps references to argc and argv, so both must live as long as it.
    static int argc = 1;
    static char name[] = "tools_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down among the other static objects at exit crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

QString saveScreenShot(QWidget& window, const QString& name, int screenW, int screenH) {
    const QString dir = QStringLiteral(QX_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    QImage screen(screenW, screenH, QImage::Format_RGB32);
    screen.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter p(&screen);
    p.drawPixmap(window.pos(), window.grab());
    p.end();
    const QString path = QStringLiteral("%1/%2_%3x%4.png").arg(dir, name).arg(screenW).arg(screenH);
    screen.save(path);
    return path;
}

}  // namespace qxtest
