#pragma once
// A random source that draws from whichever one the test has installed process-wide at the time
// of each draw: for fixtures that make their builder before a test picks its seed.
#include "model/services/random_source.h"

namespace qx::test {

class InstalledRandom : public IRandomSource {
public:
    void Randomize() override { RandomSource().Randomize(); }
    void RandSeed(uint32_t seed) override { RandomSource().RandSeed(seed); }
    int Random(int n) override { return RandomSource().Random(n); }
};

}  // namespace qx::test
