#pragma once
// The client's internal clock: set from the server (or the local time on the e-paper path) and
// then advanced from the monotonic tick, so that it never drifts with late timer events. The
// operating system's clock is never changed.
#include "base/clock.h"

#include <functional>
#include <string>

namespace qx {

class TSessionState;

class TInternalClock {
public:
    TInternalClock(TSessionState& session, IClock& clock) : m_s(session), m_clock(clock) {}

    // Sets the internal clock: on its first call or when forced QX_Now0 and QX_Now take the
    // time and QX_DT1 the tick. The request is logged.
    void SetSystemtime(bool force, TDateTime time);
    // One tick (every second): QX_Now := QX_Now0 + the milliseconds since QX_DT1 in 32-bit tick
    // arithmetic. Nothing before the first setting.
    void Tick();

    std::function<void(const std::string&)> log;

private:
    TSessionState& m_s;
    IClock& m_clock;
};

}  // namespace qx
