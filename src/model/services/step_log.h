#pragma once
// The step log "ksdstep.ini" (section "KSD") that the guard program reads to follow start-up
// and hand-in. Writing it never fails towards the caller.
#include "model/services/session_state.h"

namespace qx {

// Main steps (bDebug False) set qx_step_current and write STEP, handle, TEST and, above step 30
// with a known local address, IP; debug steps write DEBUG. In the e-paper path (outside mode 3)
// nothing is written.
void QX_LogStep(TSessionState& s, int iStep, bool bDebug);

}  // namespace qx
