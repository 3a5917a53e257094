#pragma once
// One clock for the whole program: wall time (the internal clock, which may be set from the
// server without touching the operating system's clock) and a monotonic millisecond tick.
#include "base/datetime.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qx {

class IClock {
public:
    virtual ~IClock() = default;
    // Internal wall clock as TDateTime (local time).
    virtual TDateTime Now() = 0;
    // Milliseconds since an arbitrary start; never goes back.
    virtual uint64_t MonotonicMs() = 0;
    // The 32-bit tick the system's interval rules are written for (wraps after ~49.7 days).
    uint32_t TickCount() { return static_cast<uint32_t>(MonotonicMs()); }
    // Sets the internal wall clock; the operating system's clock is never changed.
    virtual void SetNow(TDateTime now) = 0;
};

class SystemClock : public IClock {
public:
    TDateTime Now() override;
    uint64_t MonotonicMs() override;
    void SetNow(TDateTime now) override;

private:
    std::mutex m_mutex;
    double m_offsetDays = 0;  // internal clock minus system clock
};

// Test clock: moves only when told.
class FakeClock : public IClock {
public:
    explicit FakeClock(TDateTime start = EncodeDateTime(2026, 1, 1, 8, 0, 0), uint64_t tick = 1000)
        : m_now(start), m_tick(tick) {}
    TDateTime Now() override { return m_now.load(); }
    uint64_t MonotonicMs() override { return m_tick.load(); }
    void SetNow(TDateTime now) override { m_now = now; }
    void Advance(uint64_t ms) {
        m_tick += ms;
        m_now = m_now.load() + static_cast<double>(ms) / 86400000.0;
    }

private:
    std::atomic<double> m_now;
    std::atomic<uint64_t> m_tick;
};

// The process-wide clock: one object for the whole run that reads the installed clock (a
// SystemClock unless a test installs another; not owned) at each call, so it may be kept.
IClock& Clock();
void SetClock(IClock* clock);  // nullptr restores the system clock

}  // namespace qx
