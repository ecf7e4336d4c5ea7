/*
 * Checks that srand15 and rand15 follow a 32-bit linear congruential recurrence and hand out bits
 * 16 to 30 of each new state.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

TEST(Random15, FirstValuesForKnownSeeds)
{
    // state 0 -> 2531011 -> bits 16..30 = 38; the next states follow the
    // same recurrence, computed here independently in 64-bit arithmetic.
    for (uint32_t seed : {0u, 1u, 12345u, 0xffffffffu}) {
        srand15(seed);
        uint64_t state = seed;
        for (int i = 0; i < 16; i++) {
            // The mask does what overflow does in 32 bits: seed 0xffffffff gives 2531011 - 214013
            // = 2316998, whose first draw is 35.
            state = (state * 214013u + 2531011u) & 0xffffffffu;
            EXPECT_EQ(rand15(), static_cast<int>((state >> 16) & 0x7fff)) << "seed " << seed << " draw " << i;
        }
    }
    srand15(0);
    EXPECT_EQ(rand15(), 38);
    EXPECT_EQ(rand15(), 7719);
    EXPECT_EQ(rand15(), 21238);
}

TEST(Random15, StaysInFifteenBits)
{
    srand15(42);
    for (int i = 0; i < 100000; i++) {
        int v = rand15();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, RAND15_MAX);
    }
}
