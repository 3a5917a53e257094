#pragma once
// How the process's allocator treats large freed blocks. A program that opens one full-screen
// window after another frees a window's pixel buffer (a few megabytes) just before the next
// window asks for one of the same size; by default the allocator hands such blocks back to the
// system and the next window pays for fresh pages again, page by page.
#include <cstddef>

namespace qx::platform {

// Large blocks come from the heap and freed ones stay there for the next request instead of
// being unmapped or trimmed. Blocks from kMaxKeptBlockBytes up are still mapped and unmapped on
// their own, so one huge picture never stays resident after it is freed. False when the
// allocator refused a setting (the defaults then stay in force).
inline constexpr std::size_t kMaxKeptBlockBytes = 32u << 20;
bool KeepFreedMemoryForReuse();

}  // namespace qx::platform
