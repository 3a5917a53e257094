// Fresh heap pages made beside the GUI thread: once the prefaulting thread has freed its block,
// the window buffers the GUI thread asks for next fault no page of their own. A program of its
// own: the heap's large-page range is grown once per process.
#include "platform/system/memory_reuse.h"

#include "base/sanitized_build.h"

#include "platform/system/support/large_pages.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

long threadFaults() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_minflt + ru.ru_majflt;
}

TEST(HeapPrefault, BuffersAskedForAfterThePrefaultFindTheirPagesThere) {
    if (qx::kSanitizedBuild) GTEST_SKIP() << "a sanitizer's allocator has a heap of its own";
    std::string modes;
    if (qx::test::LargePagesSwitchedOff(modes))
        GTEST_SKIP() << "large pages are switched off on this machine (" << modes << ")";
    ASSERT_TRUE(qx::platform::KeepFreedMemoryForReuse());
    ASSERT_TRUE(qx::platform::BackHeapWithLargePages());
    EXPECT_EQ(qx::platform::TakeHeapToPrefault(0), nullptr);
    EXPECT_EQ(qx::platform::TakeHeapToPrefault(qx::platform::kLargePageHeapBytes),
              nullptr);  // never all of it

    const std::size_t ahead = 16u << 20;
    void* block = qx::platform::TakeHeapToPrefault(ahead);
    ASSERT_NE(block, nullptr);
    std::thread beside([block, ahead] { qx::platform::PrefaultAndFree(block, ahead); });
    beside.join();

    // Three full-screen buffers at 1366x768, alive at once, written page by page as a first paint.
    const std::size_t bytes = 1366u * 768 * 4;
    std::vector<char*> windows;
    const long before = threadFaults();
    for (int i = 0; i < 3; ++i) {
        windows.push_back(static_cast<char*>(std::malloc(bytes)));
        for (std::size_t b = 0; b < bytes; b += 4096) windows.back()[b] = 1;
    }
    const long faults = threadFaults() - before;
    // Fresh, even on large pages, they would fault about one page per 2 MB (six or more).
    EXPECT_LE(faults, 1) << faults << " faults for " << 3 * bytes / 4096 << " pages";
    for (char* w : windows) std::free(w);
}

}  // namespace
