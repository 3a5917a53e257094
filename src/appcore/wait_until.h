#pragma once
// Waiting while the application keeps processing its events: timers, window messages and
// further windows keep working underneath (replaces busy "sleep and process messages" loops).
#include "base/clock.h"

#include <functional>

namespace qx {

// Runs a nested event loop until pred() is true or timeoutMs (measured on the clock's monotonic
// tick) has passed; pred is checked at once and then every pollMs. True when pred became true.
// Waits may nest (a handler inside a wait may wait again) up to kMaxWaitDepth levels; a deeper
// call returns pred() at once without waiting, so a handler that re-enters itself cannot
// overflow the stack.
// Without an application object there is no event loop to run: pred is polled with short sleeps.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs, IClock& clock, int pollMs = 5);

// The real monotonic clock, for waits that must last in real time whatever clock a test installs.
IClock& RealClock();

// The same measured in real time, for waits whose caller keeps no clock.
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    return waitUntil(pred, timeoutMs, RealClock());
}

inline constexpr int kMaxWaitDepth = 16;
// Nesting level of the waits now running on this thread (0 outside any wait).
int waitDepth();

}  // namespace qx
