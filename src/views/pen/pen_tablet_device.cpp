/*
 * Watches one widget's tablet events and passes them to the sink given to Start. A press sends the
 * down and then a coordinate at the same spot, and a release sends its last coordinate before the
 * up, so a stroke's points lie between the two. Moves without a press are consumed but send
 * nothing.
 */
#include "views/pen/pen_tablet_device.h"

#include <QPointingDevice>
#include <QTabletEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qx::pen {

TQtTabletPenDevice::TQtTabletPenDevice(QWidget* surface, std::function<QPointF(QPointF)> toPen)
    : m_surface(surface), m_toPen(std::move(toPen)) {}

bool TQtTabletPenDevice::Start(qx::platform::IPenEventSink* sink) {
    m_sink = sink;
    m_surface->installEventFilter(this);
    m_surface->setAttribute(Qt::WA_TabletTracking, true);
    return true;
}

void TQtTabletPenDevice::Stop() {
    m_surface->removeEventFilter(this);
    m_sink = nullptr;
    m_down = false;
}

bool TQtTabletPenDevice::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_surface || !m_sink) return false;
    const auto type = event->type();
    if (type != QEvent::TabletPress && type != QEvent::TabletMove && type != QEvent::TabletRelease)
        return false;
    auto* te = static_cast<QTabletEvent*>(event);
    const std::string serial = te->pointingDevice()
                                   ? std::to_string(te->pointingDevice()->uniqueId().numericId())
                                   : std::string("tablet");
    const int32_t penType = static_cast<int32_t>(te->pointerType());
    const QPointF pen = m_toPen(te->position());
    // Qt gives the pressure as 0 to 1: 0.5 becomes 127.5, rounded to 128. The clamp keeps the cast
    // within one byte.
    const auto pressure = static_cast<uint8_t>(std::clamp(std::lround(te->pressure() * 255), 0L, 255L));
    if (type == QEvent::TabletPress) {
        m_down = true;
        m_sink->OnDown(serial, penType);
    }
    if (m_down)
        m_sink->OnCoordinate(serial, penType, "1", static_cast<int32_t>(std::lround(pen.x())),
                             static_cast<int32_t>(std::lround(pen.y())), pressure);
    if (type == QEvent::TabletRelease && m_down) {
        m_down = false;
        m_sink->OnUp(serial, penType);
    }
    // An accepted tablet event is not followed by a mouse event made from it, so the widget does
    // not see the stroke twice.
    event->accept();
    return true;
}

}  // namespace qx::pen
