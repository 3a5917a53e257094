#pragma once
// A clock that moves on 100 ms at each reading, so that a deadline on it passes after a few
// readings whatever the real time.
#include "base/clock.h"

#include <cstdint>

namespace qxtest {

class SteppingClock : public qx::IClock {
public:
    qx::TDateTime Now() override { return 0; }
    uint64_t MonotonicMs() override { return m_tick += 100; }
    void SetNow(qx::TDateTime) override {}

private:
    uint64_t m_tick = 0;
};

}  // namespace qxtest
