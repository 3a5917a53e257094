#include "platform/system/memory_reuse.h"

#include <malloc.h>

namespace qx::platform {

bool KeepFreedMemoryForReuse() {
    // Setting the thresholds also switches off glibc's own moving threshold, which only starts
    // keeping blocks of a size after the first one has been unmapped.
    const bool mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMaxKeptBlockBytes)) == 1;
    // The heap's free top is kept up to twice the largest kept block (a window's buffer and the
    // one freed before it).
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kMaxKeptBlockBytes)) == 1;
    return mapped && trimmed;
}

}  // namespace qx::platform
