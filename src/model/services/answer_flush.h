#pragma once
// The wait for the program's answer writes: returns once every answer record queued so far is on
// disk or reported failed. The hand-in (before the answer file is built and the folder packed)
// and the quit sequence call it; the composition root binds it to the program's ordered writer.
#include <functional>

namespace qx {

// True when every write since the previous flush ended well.
using TAnswerFlushHook = std::function<bool()>;
void SetAnswerFlushHook(TAnswerFlushHook hook);
bool AnswerFlushHookBound();

// Runs the bound flush. Unbound (no writer was made, so views write at once): nothing is queued,
// true.
bool QX_FlushAnswerWrites();

}  // namespace qx
