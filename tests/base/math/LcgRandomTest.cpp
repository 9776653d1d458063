// The shared 15-bit generator.
#include "base/math/LcgRandom.h"

#include <gtest/gtest.h>

namespace {

// Drawn during static initialisation, before any test can reseed: shows the
// process starts as if seeded with 1.
const int firstDrawOfTheProcess = LcgRandom::next();

} // namespace

TEST(LcgRandom, StartsAsIfSeededWithOne)
{
    EXPECT_EQ(firstDrawOfTheProcess, 41);
}

TEST(LcgRandom, FollowsTheCLibrarySequence)
{
    struct Case {
        unsigned int seed;
        int draws[6];
    } cases[] = {
        {1u, {41, 18467, 6334, 26500, 19169, 15724}},
        {12345u, {7584, 19164, 25795, 22125, 0, 0}},
    };
    for (const Case& c : cases) {
        LcgRandom::seed(c.seed);
        int count = c.seed == 1u ? 6 : 4;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(LcgRandom::next(), c.draws[i]) << c.seed << " draw " << i;
        }
    }
}

TEST(LcgRandom, ReseedingRestartsTheSequence)
{
    LcgRandom::seed(777u);
    int a = LcgRandom::next();
    int b = LcgRandom::next();
    LcgRandom::seed(777u);
    EXPECT_EQ(LcgRandom::next(), a);
    EXPECT_EQ(LcgRandom::next(), b);
}

TEST(LcgRandom, StaysInFifteenBitsAndReachesBothEnds)
{
    // The state wraps modulo 2^32; these seeds make the next draw 0 and MAX.
    LcgRandom::seed(2708534849u);
    EXPECT_EQ(LcgRandom::next(), 0);
    LcgRandom::seed(4028364353u);
    EXPECT_EQ(LcgRandom::next(), LcgRandom::MAX);
    LcgRandom::seed(0xFFFFFFFFu);
    for (int i = 0; i < 10000; ++i) {
        int v = LcgRandom::next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, LcgRandom::MAX);
    }
}
