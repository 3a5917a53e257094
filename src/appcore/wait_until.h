#pragma once
// Waiting while the application keeps processing its events: timers, window messages and
// further windows keep working underneath (replaces busy "sleep and process messages" loops).
#include "base/clock.h"

#include <functional>
#include <memory>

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

// What ends a wait on an event instead of a poll: the code that changes what the wait checks
// calls Wake() after the change, on the waiting thread (a worker posts its change there through
// its main-thread queue). A wake with no wait running is lost; the wait checks at its start.
// Destroying it ends its waits with false, without checking their predicates: a wait on an
// object that goes away ends, and reads nothing of it.
class TWakeup {
public:
    TWakeup();
    ~TWakeup();
    TWakeup(const TWakeup&) = delete;
    TWakeup& operator=(const TWakeup&) = delete;
    // Has each wait running on it check its predicate now.
    void Wake();

    struct TState;  // shared with the waits, which may outlive the object

private:
    friend bool waitUntil(const std::function<bool()>& pred, TWakeup& wake, int timeoutMs, IClock& clock,
                          int clockTickMs);
    std::shared_ptr<TState> m_state;
};

// Runs a nested event loop until pred() is true or timeoutMs (negative: no limit) has passed on the
// clock. pred is checked at once and then each time wake is woken, never on a timer: nothing polls
// the state. Only the deadline is watched, by reading the clock every clockTickMs (a test clock
// that moves as it is read ends it by then). True when pred became true. Nesting as above.
bool waitUntil(const std::function<bool()>& pred, TWakeup& wake, int timeoutMs, IClock& clock,
               int clockTickMs = 100);

inline constexpr int kMaxWaitDepth = 16;
// Nesting level of the waits now running on this thread (0 outside any wait).
int waitDepth();

}  // namespace qx
