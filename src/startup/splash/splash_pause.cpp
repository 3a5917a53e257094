#include "startup/splash/splash_pause.h"

#include <QObject>
#include <QTimer>

namespace qx {

namespace {
// How often the pause reads the run's clock for its deadline (the pauses are a second or less).
constexpr int kPauseClockTickMs = 10;
}  // namespace

bool PauseUnlessCancelled(const std::function<bool()>& cancelled, TWakeup& wake, int ms, IClock& clock,
                          int capMs) {
    bool byCancel = false;
    bool capped = false;
    const auto ended = [&] {
        if (capped) return true;
        byCancel = cancelled();
        return byCancel;
    };
    if (ms <= 0) return ended();
    QTimer cap;
    if (capMs >= 0) {
        cap.setSingleShot(true);
        QObject::connect(&cap, &QTimer::timeout, [&] {
            capped = true;
            wake.Wake();
        });
        cap.start(capMs);
    }
    waitUntil(ended, wake, ms, clock, kPauseClockTickMs);
    return byCancel;
}

}  // namespace qx
