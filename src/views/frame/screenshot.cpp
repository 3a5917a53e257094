/*
 * Composes desktop pictures without capturing a real screen: the caller arranges its windows for
 * each size, each widget is grabbed and painted at its own position on a plain image, and the
 * image is saved under a name that carries the size.
 */
#include "views/frame/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QWidget>

namespace qx {

QPoint QX_CentreOn(QSize screen, QSize win) {
    // A 400x300 window on 1366x768 lands at (483, 234); a window larger than the screen gets a
    // negative corner.
    return QPoint((screen.width() - win.width()) / 2, (screen.height() - win.height()) / 2);
}

QImage QX_RenderDesktop(QSize screen, const QList<QWidget*>& windows) {
    QImage img(screen, QImage::Format_RGB32);
    img.fill(QColor(0x3a, 0x6e, 0xa5));
    QPainter p(&img);
    for (QWidget* w : windows) {
        if (!w) continue;
        QApplication::processEvents();  // for tests: each window laid out before it is drawn
        p.drawPixmap(w->pos(), w->grab());
    }
    return img;
}

QStringList QX_SaveScreenshots(const QString& dir, const QString& name,
                               const std::function<QList<QWidget*>(QSize screen)>& arrange) {
    QDir().mkpath(dir);
    QStringList paths;
    for (const QSize& size : kScreenshotSizes) {
        const QList<QWidget*> windows = arrange(size);
        QApplication::processEvents();  // for tests: the arranged windows settle first
        const QString path =
            QDir(dir).filePath(QString("%1_%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
        // A picture that fails to save is left out of the list.
        if (QX_RenderDesktop(size, windows).save(path)) paths << path;
    }
    return paths;
}

}  // namespace qx
