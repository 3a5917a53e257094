/*
 * Checks that equal seeds repeat the same draws, that a draw for n lies in 0 to n-1, and that the
 * process-wide source can be replaced by pointer.
 */
#include "model/services/random_source.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace qx {
namespace {

std::vector<int> Draws(IRandomSource& r, int count, int n) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(r.Random(n));
    return out;
}

TEST(RandomSource, FixedSeedRepeatsAndIgnoresRandomize) {
    TRandomSource a(42), b(42);
    const auto first = Draws(a, 50, 1000);
    b.Randomize();  // keeps the seeded sequence
    EXPECT_EQ(Draws(b, 50, 1000), first);
    a.RandSeed(42);
    EXPECT_EQ(Draws(a, 50, 1000), first);
    TRandomSource c(43);
    EXPECT_NE(Draws(c, 50, 1000), first);
}

TEST(RandomSource, DrawsStayInRangeAndCoverIt) {
    TRandomSource r;
    r.Randomize();
    std::set<int> seen;
    for (int v : Draws(r, 2000, 7)) {
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 7);
        seen.insert(v);
    }
    // With 2000 draws over 7 values, missing one by chance is practically impossible.
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(r.Random(0), 0);
    EXPECT_EQ(r.Random(-3), 0);
    EXPECT_EQ(r.Random(1), 0);
}

TEST(RandomSource, ProcessWideSourceCanBeReplaced) {
    TRandomSource fixed(7);
    SetRandomSource(&fixed);
    EXPECT_EQ(&RandomSource(), &fixed);
    // The global holds a pointer to a local, so it must be reset before fixed is destroyed.
    SetRandomSource(nullptr);
    EXPECT_NE(&RandomSource(), &fixed);
}

}  // namespace
}  // namespace qx
