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

// The heap grows once by kLargePageHeapBytes of address space (nothing of it resident yet) that
// the kernel may back with 2 MB pages. Each fresh 4 KB page costs a fault, and on a virtual
// machine far more than the pixels written into it: a window's first paint into its new buffer
// spent most of its time there; one 2 MB page costs far less than the 512 small pages it stands
// for. What grows the heap later is backed as before. False when the heap did not grow or the
// kernel refused the advice (no large pages in it); where large pages are switched off the advice
// has no effect. Done once per process; later calls give the first one's result.
inline constexpr std::size_t kLargePageHeapBytes =
    48u << 20;  // under the trim threshold: never handed back unused
bool BackHeapWithLargePages();

// Fresh pages made beside the GUI thread. Clearing a fresh page is what a first paint into a new
// window buffer waited for (about 1.5 ms per MB on a virtual machine). On the GUI thread, right
// after BackHeapWithLargePages: TakeHeapToPrefault takes `bytes` from the bottom of the grown heap
// (nullptr without it); on a thread beside it, PrefaultAndFree makes the block resident and frees
// it, so that the GUI thread's next allocations, window buffers among them, land in pages that
// are already there. Until then the GUI thread allocates above it as before; nothing is written
// that anyone else uses. What stays resident: the block, which the heap keeps (under the trim
// threshold) for the run's later allocations.
void* TakeHeapToPrefault(std::size_t bytes);
void PrefaultAndFree(void* block, std::size_t bytes);

}  // namespace qx::platform
