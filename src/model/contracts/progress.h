#pragma once
#include <functional>
#include <string>

namespace qx {

// Progress of a long operation (unpacking, packing, paper building): text to show, position,
// maximum, and a cancel flag the callee may honour. An empty function means no callback.
using TProgressFunc = std::function<void(const std::string& aInfo, int aCurrent, int aCount, bool& cancle)>;

}  // namespace qx
