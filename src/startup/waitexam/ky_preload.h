#pragma once
// The interpretation preload bound to the run's audio facade.
#include "startup/waitexam/wait_exam_env.h"

#include <functional>
#include <memory>

namespace qx {

class IKYExam;

// Loads the paper audio through the facade (MP3), prepares its playback and asks the facade for a
// playback device; every answer is false when the facade cannot be made. facade: makes it, on
// first use.
std::shared_ptr<IKYPreload> QX_MakeKYPreload(std::function<std::shared_ptr<IKYExam>()> facade);

}  // namespace qx
