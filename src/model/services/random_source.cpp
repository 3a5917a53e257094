#include "model/services/random_source.h"

#include "base/installed_slot.h"

#include <chrono>

namespace qx {

TRandomSource::TRandomSource(std::optional<uint32_t> fixedSeed)
    : m_engine(fixedSeed.value_or(ClockSeed())), m_fixed(fixedSeed.has_value()) {}

uint32_t TRandomSource::ClockSeed() {
    using namespace std::chrono;
    return static_cast<uint32_t>(steady_clock::now().time_since_epoch().count());
}

void TRandomSource::Randomize() {
    if (m_fixed) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_engine.seed(ClockSeed());
}

void TRandomSource::RandSeed(uint32_t seed) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_engine.seed(seed);
}

int TRandomSource::Random(int n) {
    if (n <= 0) return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    // Scaling a 32-bit draw keeps the sequence the same on every standard library.
    const uint64_t draw = static_cast<uint32_t>(m_engine());
    return static_cast<int>((draw * static_cast<uint64_t>(n)) >> 32);
}

namespace {
// Never destroyed: static objects may still draw while the statics are torn down.
TRandomSource& defaultSource() {
    static TRandomSource* s = new TRandomSource;
    return *s;
}
using Installed = InstalledSlot<IRandomSource, defaultSource>;
}  // namespace

IRandomSource& RandomSource() { return Installed::Now(); }

void SetRandomSource(IRandomSource* source) { Installed::Install(source); }

}  // namespace qx
