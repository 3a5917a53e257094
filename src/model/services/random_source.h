#pragma once
// The pseudo-random generator behind the draws of paper building and the question and option
// orders. Its users are handed one by their owner and reseed it from the clock before a shuffle
// (Randomize); a source with a fixed seed keeps its sequence on Randomize, so that draws repeat.
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>

namespace qx {

class IRandomSource {
public:
    virtual ~IRandomSource() = default;
    // Reseeds from the high-resolution clock (a fixed-seed source ignores this).
    virtual void Randomize() = 0;
    // Reseeds with the given value.
    virtual void RandSeed(uint32_t seed) = 0;
    // Uniform integer in 0 .. n - 1; 0 when n <= 0.
    virtual int Random(int n) = 0;
};

class TRandomSource : public IRandomSource {
public:
    // Without a seed: seeded from the clock now and on every Randomize. With a seed: seeded
    // with it, and Randomize leaves the sequence alone.
    explicit TRandomSource(std::optional<uint32_t> fixedSeed = std::nullopt);

    void Randomize() override;
    void RandSeed(uint32_t seed) override;
    int Random(int n) override;

    // Low 32 bits of the monotonic high-resolution counter.
    static uint32_t ClockSeed();

private:
    std::mutex m_lock;
    std::mt19937 m_engine;
    bool m_fixed;
};

// The process's one source, for the composition roots and tests to hand on (a clock-seeded
// TRandomSource unless a test installs another; not owned).
IRandomSource& RandomSource();
void SetRandomSource(IRandomSource* source);  // nullptr restores the default

}  // namespace qx
