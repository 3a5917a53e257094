#include "platform/system/memory_reuse.h"

#include <malloc.h>

namespace qx::platform {

bool KeepFreedMemoryForReuse() {
    // These are the ceilings of glibc's own moving threshold (32 MB, and twice that for the
    // heap's free top), which it reaches only after a block of each size has been unmapped once
    // and whose trimming still hands a freed window buffer back: fixed from the start, no window
    // pays for fresh pages that a freed one left, and what may stay resident is bounded as before.
    const bool mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMaxKeptBlockBytes)) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kMaxKeptBlockBytes)) == 1;
    return mapped && trimmed;
}

}  // namespace qx::platform
