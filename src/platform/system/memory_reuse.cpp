#include "platform/system/memory_reuse.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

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

namespace {

bool g_grown = false;  // the growth below took place and was advised (GUI thread only)

bool growHeapForLargePages(std::size_t bytes) {
    constexpr std::uintptr_t kLargePage = 2u << 20;
    constexpr int kDefaultTopPad = 128 * 1024;  // glibc's
    // The advice holds for the address range it is given: the heap has to grow by the whole
    // range at once (the next growth by sbrk makes a range of its own, without it). A block
    // larger than the heap's free top makes it grow; the grown top stays under the trim
    // threshold, so that no later free hands the range back unused.
    const std::size_t freeTop = mallinfo2().keepcost;
    if (freeTop + kLargePage + bytes >= 2 * kMaxKeptBlockBytes) return false;
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (before == static_cast<std::uintptr_t>(-1)) return false;
    if (mallopt(M_TOP_PAD, static_cast<int>(bytes)) != 1) return false;
    void* volatile probe = std::malloc(freeTop + kLargePage);  // volatile: the pair stays
    std::free(probe);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Only what this growth added: untouched, nothing in use lies there.
    const std::uintptr_t start = (before + kLargePage - 1) & ~(kLargePage - 1);
    if (end <= start) return false;
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) != 0) return false;
    g_grown = true;
    return true;
}

}  // namespace

bool BackHeapWithLargePages() {
    // Once per process: a client run started again in the same process (tests) finds the range
    // still free at the heap's top.
    static const bool backed = growHeapForLargePages(kLargePageHeapBytes);
    return backed;
}

void* TakeHeapToPrefault(std::size_t bytes) {
    if (!g_grown || bytes == 0 || bytes >= kLargePageHeapBytes) return nullptr;
    // One block: the allocator writes a header at each block's start, and here each header would
    // make a large page on the GUI thread.
    return std::malloc(bytes);
}

void PrefaultAndFree(void* block, std::size_t bytes) {
    if (!block) return;
    // One write per small page: on large pages the first write of each 2 MB makes it, the others
    // find it there. The block is this thread's alone until it is freed.
    auto* p = static_cast<volatile char*>(block);
    for (std::size_t i = 0; i < bytes; i += 4096) p[i] = 0;
    std::free(block);
}

}  // namespace qx::platform
