#pragma once
// Pens that the desktop knows as tablets: the tablet events of one widget become pen events. A
// tablet has no paper pages, so everything is written on page "1"; positions are turned into pen
// units by the function the pad gives.
#include "platform/input/pen_device.h"

#include <QObject>
#include <QPointF>

#include <functional>

class QWidget;

namespace qx::pen {

class TQtTabletPenDevice : public QObject, public qx::platform::IPenDevice {
    Q_OBJECT
public:
    // toPen: widget position -> pen units.
    TQtTabletPenDevice(QWidget* surface, std::function<QPointF(QPointF)> toPen);
    bool Start(qx::platform::IPenEventSink* sink) override;
    void Stop() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_surface;
    std::function<QPointF(QPointF)> m_toPen;
    qx::platform::IPenEventSink* m_sink = nullptr;
    bool m_down = false;
};

}  // namespace qx::pen
