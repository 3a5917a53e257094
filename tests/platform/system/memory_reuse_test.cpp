// Large freed blocks: a window-sized pixel buffer freed and asked for again comes back without
// fresh pages; a block past the kept size is still handed back to the system when freed.
#include "platform/system/memory_reuse.h"

#include "base/sanitized_build.h"

#include "platform/system/support/large_pages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

long minorFaults() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

// Resident memory of this process in kB (from /proc/self/statm, in pages). Read without the
// allocator: an allocation between a free and the next request could split the freed block.
long residentKb() {
    char text[128] = {};
    const int fd = open("/proc/self/statm", O_RDONLY);
    if (fd < 0) return -1;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    long size = 0, resident = 0;
    if (n <= 0 || std::sscanf(text, "%ld %ld", &size, &resident) != 2) return -1;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Writes one byte per page, as a first paint into a new buffer does.
void touch(void* block, std::size_t bytes) {
    auto* p = static_cast<volatile char*>(block);
    for (std::size_t i = 0; i < bytes; i += 4096) p[i] = 1;
}

// A block of that size asked for again after one was freed, with the small allocations a new
// window makes in between: the fresh pages the second one touched, and how much resident memory
// the first one's free handed back to the system. The second is what tells a block handed back:
// where the kernel backs every mapping with large pages, a block mapped afresh faults once per
// 2 MB, not once per page.
struct TSecondBlock {
    long faults = 0;
    long returnedKb = 0;
};

TSecondBlock secondBlock(std::size_t bytes) {
    TSecondBlock r;
    void* first = std::malloc(bytes);
    touch(first, bytes);
    const long residentWithFirst = residentKb();
    std::free(first);
    r.returnedKb = residentWithFirst - residentKb();
    std::vector<void*> small;
    for (int i = 0; i < 200; ++i) small.push_back(std::malloc(64 + i));
    const long before = minorFaults();
    void* second = std::malloc(bytes);
    touch(second, bytes);
    r.faults = minorFaults() - before;
    std::free(second);
    for (void* p : small) std::free(p);
    return r;
}

TEST(MemoryReuse, FreedWindowBuffersAreReusedAndHugeBlocksReturned) {
    if (qx::kSanitizedBuild) GTEST_SKIP() << "a sanitizer's allocator has a heap of its own";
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
        const long kb = static_cast<long>(c.bytes / 1024);
        const TSecondBlock r = secondBlock(c.bytes);
        if (c.kept) {
            EXPECT_LT(r.faults, pages / 10)
                << c.bytes << " bytes: " << r.faults << " fresh pages of " << pages;
            EXPECT_LT(r.returnedKb, kb / 10) << c.bytes << " bytes: " << r.returnedKb << " kB handed back";
        } else {
            EXPECT_GT(r.returnedKb, kb / 2) << c.bytes << " bytes: " << r.returnedKb << " kB handed back";
        }
    }
}

// New window buffers in the heap grown for large pages: the first paint's pages come about
// 2 MB at a time (a fault per 4 KB page before), and the grown heap costs nothing until used.
TEST(MemoryReuse, NewWindowBuffersInTheLargePageHeapFaultFarFewerPages) {
    if (qx::kSanitizedBuild) GTEST_SKIP() << "a sanitizer's allocator has a heap of its own";
    std::string modes;
    if (qx::test::LargePagesSwitchedOff(modes))
        GTEST_SKIP() << "large pages are switched off on this machine (" << modes << ")";
    ASSERT_TRUE(qx::platform::KeepFreedMemoryForReuse());
    const long residentBefore = residentKb();
    ASSERT_TRUE(qx::platform::BackHeapWithLargePages());
    // The allocator writes a block header at the grown range's start; where the kernel backs
    // every mapping with large pages, that one write makes a 2 MB page resident.
    const long headerPageKb = modes.find("[always]") != std::string::npos ? 2048 : 0;
    EXPECT_LT(residentKb() - residentBefore, headerPageKb + 1024) << "kB resident after growing the heap";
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
