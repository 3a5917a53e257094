#pragma once
// The splash's pause between two attempts of a download, which the window's cancel ends.
#include "appcore/wait_until.h"
#include "base/clock.h"

#include <functional>

namespace qx {

// Pauses while the window keeps serving its events, until cancelled() holds, ms have passed on
// the run's clock, or capMs have passed in real time (negative: no cap), so that a clock that
// stands still (a test's) cannot hold the pause. cancelled() is read when the pause starts and
// each time wake is woken (the cancel wakes it), never on a timer; the run's clock is read every
// few milliseconds for the deadline only. Needs the application's event loop for the cap. True
// when it ended on the cancel.
bool PauseUnlessCancelled(const std::function<bool()>& cancelled, TWakeup& wake, int ms, IClock& clock,
                          int capMs = -1);

}  // namespace qx
