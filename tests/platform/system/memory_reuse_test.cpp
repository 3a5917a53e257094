// Large freed blocks: a window-sized pixel buffer freed and asked for again comes back without
// fresh pages; a block past the kept size is still handed back to the system when freed.
#include "platform/system/memory_reuse.h"

#include "platform/system/support/large_pages.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

long minorFaults() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

// Resident memory of this process in kB (from /proc/self/statm, in pages).
long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Writes one byte per page, as a first paint into a new buffer does.
void touch(void* block, std::size_t bytes) {
    auto* p = static_cast<volatile char*>(block);
    for (std::size_t i = 0; i < bytes; i += 4096) p[i] = 1;
}

// Fresh pages touched when a block of that size is asked for again after one was freed, with
// the small allocations a new window makes in between.
long faultsOnSecondBlock(std::size_t bytes) {
    void* first = std::malloc(bytes);
    touch(first, bytes);
    std::free(first);
    std::vector<void*> small;
    for (int i = 0; i < 200; ++i) small.push_back(std::malloc(64 + i));
    const long before = minorFaults();
    void* second = std::malloc(bytes);
    touch(second, bytes);
    const long faults = minorFaults() - before;
    std::free(second);
    for (void* p : small) std::free(p);
    return faults;
}

TEST(MemoryReuse, FreedWindowBuffersAreReusedAndHugeBlocksReturned) {
    ASSERT_TRUE(qx::platform::KeepFreedMemoryForReuse());
    struct TCase {
        std::size_t bytes;
        bool kept;
    };
    const TCase cases[] = {
        {800u * 800 * 4, true},   // the offscreen screen's window
        {1366u * 768 * 4, true},  // a full-screen window
        {1920u * 1080 * 4, true},
        {qx::platform::kMaxKeptBlockBytes + (8u << 20), false},  // a huge picture
    };
    for (const TCase& c : cases) {
        const long pages = static_cast<long>(c.bytes / 4096);
        const long faults = faultsOnSecondBlock(c.bytes);
        if (c.kept)
            EXPECT_LT(faults, pages / 10) << c.bytes << " bytes: " << faults << " fresh pages of " << pages;
        else
            EXPECT_GT(faults, pages / 2) << c.bytes << " bytes: " << faults << " fresh pages of " << pages;
    }
}

// New window buffers in the heap grown for large pages: the first paint's pages come about
// 2 MB at a time (a fault per 4 KB page before), and the grown heap costs nothing until used.
TEST(MemoryReuse, NewWindowBuffersInTheLargePageHeapFaultFarFewerPages) {
    std::string modes;
    if (qx::test::LargePagesSwitchedOff(modes))
        GTEST_SKIP() << "large pages are switched off on this machine (" << modes << ")";
    ASSERT_TRUE(qx::platform::KeepFreedMemoryForReuse());
    const long residentBefore = residentKb();
    ASSERT_TRUE(qx::platform::BackHeapWithLargePages());
    EXPECT_LT(residentKb() - residentBefore, 1024) << "kB resident after growing the heap";
    // Three full-screen buffers, all alive at once (none can reuse another's memory).
    const std::size_t bytes = 1920u * 1080 * 4;
    std::vector<void*> windows;
    const long before = minorFaults();
    for (int i = 0; i < 3; ++i) {
        windows.push_back(std::malloc(bytes));
        touch(windows.back(), bytes);
    }
    const long faults = minorFaults() - before;
    const long pages = static_cast<long>(3 * bytes / 4096);
    EXPECT_LT(faults, pages / 4) << faults << " faults for " << pages << " fresh pages";
    for (void* w : windows) std::free(w);
}

}  // namespace
