#include "base/clock.h"

#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
}  // namespace qx
