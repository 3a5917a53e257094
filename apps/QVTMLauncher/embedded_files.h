#pragma once
#include "launcher/launcher.h"

#include <vector>

namespace qx::launcher {
// The files built into this launcher, in the order they are written out.
std::vector<TEmbeddedFile> LauncherEmbeddedFiles();
}  // namespace qx::launcher
