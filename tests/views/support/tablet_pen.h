#pragma once
// A stroke written with a tablet pen on a pen pad's drawing surface: press at the first point,
// moves through the others, release at the last, as the desktop delivers a tablet's events.
#include <QApplication>
#include <QPointF>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWidget>

#include <vector>

namespace qxtest {

inline void TabletStroke(QWidget* surface, const std::vector<QPointF>& points) {
    if (!surface || points.size() < 2) return;
    auto send = [surface](QEvent::Type type, QPointF pos) {
        QTabletEvent e(type, QPointingDevice::primaryPointingDevice(), pos, surface->mapToGlobal(pos), 0.6, 0,
                       0, 0, 0, 0, Qt::KeyboardModifiers(), Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(surface, &e);
    };
    send(QEvent::TabletPress, points.front());
    for (size_t i = 1; i + 1 < points.size(); ++i) send(QEvent::TabletMove, points[i]);
    send(QEvent::TabletRelease, points.back());
}

// A zigzag from (x, y) to the right: n segments of dx, alternately dy lower.
inline std::vector<QPointF> Zigzag(double x, double y, int n, double dx, double dy) {
    std::vector<QPointF> p;
    for (int i = 0; i <= n; ++i) p.emplace_back(x + dx * i, y + dy * (i % 2));
    return p;
}

}  // namespace qxtest
