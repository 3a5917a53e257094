#pragma once
// The interpretation preload bound to the audio facade of the service locator.
#include "startup/waitexam/wait_exam_env.h"

#include <memory>

namespace qx {

// Loads the paper audio through the facade (MP3), prepares its playback and asks the facade for a
// playback device; every answer is false when the facade cannot be made.
std::shared_ptr<IKYPreload> QX_MakeKYPreload();

}  // namespace qx
