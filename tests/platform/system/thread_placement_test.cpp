// A thread started beside the GUI thread keeps off the GUI thread's processor: only its own
// placement changes, and where that would leave it nowhere to run it is left as it was.
#include "platform/system/thread_placement.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace {

cpu_set_t allowedHere() {
    cpu_set_t s;
    CPU_ZERO(&s);
    EXPECT_EQ(::sched_getaffinity(0, sizeof s, &s), 0);
    return s;
}

TEST(ThreadPlacement, TheCallingThreadAloneLeavesTheProcessor) {
    const cpu_set_t mine = allowedHere();
    if (CPU_COUNT(&mine) < 2) GTEST_SKIP() << "one processor only";
    const int cpu = qx::platform::CurrentProcessor();
    ASSERT_GE(cpu, 0);
    cpu_set_t seen;
    bool ok = false;
    std::thread([&] {
        ok = qx::platform::KeepThisThreadOff(cpu);
        seen = allowedHere();
    }).join();
    ASSERT_TRUE(ok);
    EXPECT_FALSE(CPU_ISSET(cpu, &seen));
    EXPECT_EQ(CPU_COUNT(&seen), CPU_COUNT(&mine) - 1);
    const cpu_set_t after = allowedHere();
    EXPECT_TRUE(CPU_EQUAL(&after, &mine));  // the caller's thread is untouched
}

TEST(ThreadPlacement, NothingChangesWhereNoOtherProcessorIsLeftOrNoneIsNamed) {
    const cpu_set_t mine = allowedHere();
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &mine)) first = c;
    ASSERT_GE(first, 0);
    std::thread([&] {
        EXPECT_FALSE(qx::platform::KeepThisThreadOff(-1));
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_FALSE(qx::platform::KeepThisThreadOff(first));
        const cpu_set_t still = allowedHere();
        EXPECT_TRUE(CPU_EQUAL(&still, &one));
    }).join();
}

}  // namespace
