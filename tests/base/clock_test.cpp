#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qx {
namespace {

// Owners keep the process clock for the whole run; a test's clock lives shorter than they do.
TEST(ProcessClock, AKeptClockReadsTheInstalledOneAndNeverOneThatIsGone) {
    IClock& kept = Clock();
    {
        FakeClock fake(EncodeDateTime(2030, 5, 6, 7, 8, 9), 4242);
        SetClock(&fake);
        EXPECT_EQ(kept.MonotonicMs(), 4242u);
        EXPECT_EQ(kept.Now(), EncodeDateTime(2030, 5, 6, 7, 8, 9));
        kept.SetNow(EncodeDateTime(2031, 1, 1, 0, 0, 0));
        EXPECT_EQ(fake.Now(), EncodeDateTime(2031, 1, 1, 0, 0, 0));
        SetClock(nullptr);
    }
    const TDateTime system = toDateTime(std::chrono::system_clock::now());
    EXPECT_NEAR(kept.Now(), system, 5.0 / 86400.0);  // the system clock again, within seconds
    EXPECT_NE(kept.MonotonicMs(), 4242u);
}

// Worker threads keep reading the process clock while the main thread installs another.
TEST(ProcessClock, ReadersOnOtherThreadsSeeOneInstalledClockOrTheOther) {
    FakeClock first(EncodeDateTime(2030, 1, 1, 0, 0, 0), 1);
    FakeClock second(EncodeDateTime(2030, 1, 1, 0, 0, 0), 2);
    SetClock(&first);
    std::atomic<bool> stop{false};
    std::atomic<int> strange{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const uint64_t tick = Clock().MonotonicMs();
                if (tick != 1 && tick != 2) ++strange;
            }
        });
    for (int i = 0; i < 2000; ++i) SetClock(i % 2 ? &first : &second);
    stop = true;
    for (auto& t : readers) t.join();
    SetClock(nullptr);
    EXPECT_EQ(strange, 0);
}

}  // namespace
}  // namespace qx
