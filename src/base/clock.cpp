#include "base/clock.h"

#include "base/installed_slot.h"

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
// Never destroyed, like the forwarding clock below: a static object's destructor (the program
// log's last flush) may read the clock while the statics are torn down.
SystemClock& systemClock() {
    static SystemClock* c = new SystemClock;
    return *c;
}

using Installed = InstalledSlot<IClock, systemClock>;

// One object for the whole run: whoever keeps it reads the clock installed at each call, so a
// holder that outlives a test's clock never reaches a freed one.
class ProcessClock final : public IClock {
public:
    TDateTime Now() override { return Installed::Now().Now(); }
    uint64_t MonotonicMs() override { return Installed::Now().MonotonicMs(); }
    void SetNow(TDateTime now) override { Installed::Now().SetNow(now); }
};
}  // namespace

IClock& Clock() {
    static ProcessClock* c = new ProcessClock;
    return *c;
}

void SetClock(IClock* clock) { Installed::Install(clock); }

}  // namespace qx
