#pragma once
// How a window or an environment made before the data module reaches it once it exists.
#include <functional>

namespace qx {

class TdmMain;

// The run's data module where it exists yet: the step controller makes it part way through the
// start-up, after some windows that read it are made. Empty, or nullptr: none (the practice paths).
using TDataModuleRef = std::function<TdmMain*()>;

}  // namespace qx
