#include "base/clock.h"

#include <chrono>

namespace qx {

TDateTime SystemClock::Now() {
    TDateTime sys = toDateTime(std::chrono::system_clock::now());
    std::lock_guard<std::mutex> lock(m_mutex);
    return sys + m_offsetDays;
}

uint64_t SystemClock::MonotonicMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::SetNow(TDateTime now) {
    TDateTime sys = toDateTime(std::chrono::system_clock::now());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_offsetDays = now - sys;
}

namespace {
SystemClock& systemClock() {
    static SystemClock c;
    return c;
}
std::atomic<IClock*> g_clock{nullptr};
}  // namespace

IClock& Clock() {
    IClock* c = g_clock.load();
    return c ? *c : systemClock();
}

void SetClock(IClock* clock) { g_clock = clock; }

}  // namespace qx
