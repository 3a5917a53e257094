#pragma once
// The step log "ksdstep.ini" (section "KSD") that the guard program reads to follow start-up
// and hand-in. Writing it never fails towards the caller.
#include "model/services/run_way.h"
#include "model/services/session_state.h"

namespace qx {

// Main steps (bDebug False) set qx_step_current and write STEP, handle, TEST and, above step 30
// with a known local address, IP; debug steps write DEBUG. On the practice way nothing is
// written; way is the way the caller's run settled.
void QX_LogStep(TSessionState& s, const TRunRules& way, int iStep, bool bDebug);

}  // namespace qx
