#pragma once
// Screenshots for tests: the windows as an examinee would see them on a desktop of a given size.
#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>

#include <functional>

class QWidget;

namespace qx {

// The two desktop sizes every window is looked at on.
inline const QList<QSize> kScreenshotSizes = {QSize(1366, 768), QSize(1920, 1080)};

// Top-left corner that centres a window of size win on a desktop of size screen.
QPoint QX_CentreOn(QSize screen, QSize win);

// A desktop of the given size with each window drawn at its position, bottom first.
QImage QX_RenderDesktop(QSize screen, const QList<QWidget*>& windows);

// For each size in kScreenshotSizes: arrange(size) places the windows for that desktop and
// returns them bottom first; the picture is saved as dir/name_WxH.png. The saved paths.
QStringList QX_SaveScreenshots(const QString& dir, const QString& name,
                               const std::function<QList<QWidget*>(QSize screen)>& arrange);

}  // namespace qx
