/*
 * Pins down the noise generator: its two seeded tables, the gradient function and the sampled
 * noise. The tables are global and are rebuilt from the random generator's state, so a test that
 * depends on them seeds first. Results are compared exactly rather than within a tolerance,
 * because a changed rounding step anywhere would give a different map for the same seed.
 */
#include "mapgen/noise.h"
#include "platform/random.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Seeding must come first, as building the tables draws from the shared random generator.
void seed_tables(uint32_t seed)
{
    srand15(seed);
    init_noise_tables();
}

TEST(NoiseTables, SeedZeroStartsWithKnownValues)
{
    seed_tables(0);
    const uint8_t perm[8] = {180, 19, 92, 85, 209, 231, 182, 176};
    const uint8_t grad[8] = {4, 3, 12, 5, 1, 7, 6, 0};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(noise_perm[i], perm[i]) << i;
        EXPECT_EQ(noise_grad[i], grad[i]) << i;
    }
}

// 256 byte values without a repeat must be every value once. The second half copies the first, so
// a sum of two byte values, at most 510, can index the table without wrapping.
TEST(NoiseTables, PermutationRepeatedWithGradientCases)
{
    for (uint32_t seed : {0u, 1u, 0x7fffffffu, 0xffffffffu}) {
        seed_tables(seed);
        bool seen[256] = {};
        for (int i = 0; i < 256; i++) {
            EXPECT_FALSE(seen[noise_perm[i]]) << "seed " << seed << " value " << int(noise_perm[i]);
            seen[noise_perm[i]] = true;
            EXPECT_EQ(noise_perm[256 + i], noise_perm[i]);
        }
        // The gradient case is the low four bits of the permutation entry: with seed 0, 180 gives
        // 4 and 19 gives 3.
        for (int i = 0; i < 512; i++) EXPECT_EQ(noise_grad[i], noise_perm[i] & 15);
    }
}

// Skips 255 numbers by hand and notes the 256th, which must also be the next one after building
// the tables from the same seed. One draw more or less would shift all later random numbers.
TEST(NoiseTables, DrawsExactly255Numbers)
{
    srand15(7);
    for (int i = 0; i < 255; i++) rand15();
    int next = rand15();
    seed_tables(7);
    EXPECT_EQ(rand15(), next);
}

TEST(NoiseTables, SameSeedSameBytesOtherSeedOtherPermutation)
{
    seed_tables(0);
    uint8_t perm0[512], grad0[512];
    std::memcpy(perm0, noise_perm, sizeof perm0);
    std::memcpy(grad0, noise_grad, sizeof grad0);
    seed_tables(1);
    EXPECT_NE(std::memcmp(perm0, noise_perm, sizeof perm0), 0);
    // Going back to seed 0 after seed 1 shows that a rebuild keeps nothing from the tables before
    // it.
    seed_tables(0);
    EXPECT_EQ(std::memcmp(perm0, noise_perm, sizeof perm0), 0);
    EXPECT_EQ(std::memcmp(grad0, noise_grad, sizeof grad0), 0);
}

TEST(EvalGradient, EveryCase)
{
    // Distinct powers of two, so every sum names its terms.
    const float x = 1.0f, y = 2.0f, z = 4.0f;
    // The index is the gradient case, so case 6 is x - z = 1 - 4 = -3. Cases 12 to 15 repeat 0, 1,
    // 10 and 11, and 16 is already out of range.
    const float expected[17] = {x + y,  -x + y, x - y,  -x - y, x + z,  -x + z, x - z,  -x - z, y + z,
                                -y + z, y - z,  -y - z, x + y,  -x + y, y - z,  -y - z, 0.0f};
    for (int h = 0; h <= 16; h++) EXPECT_EQ(eval_gradient(h, x, y, z), expected[h]) << "case " << h;
    // Large values are not masked to four bits: 200 & 15 is 8, which would give y + z = 6 instead
    // of 0.
    EXPECT_EQ(eval_gradient(200, x, y, z), 0.0f);
}

TEST(EvalGradient, SumIsRoundedToFloat)
{
    // 1 + 2^-30 is not a float: the sum rounds to 1.
    EXPECT_EQ(eval_gradient(0, 1.0f, 0x1p-30f, 0.0f), 1.0f);
}

TEST(SampleNoise, SeedZeroValues)
{
    seed_tables(0);
    struct Case {
        float x, y, z;
        int32_t mask;
        float expected;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 9.5f, 3, 0.25f},
        {0.25f, 0.75f, 9.5f, 3, 0.3724365234375f},
        {1.3f, 2.7f, 13.2f, 255, static_cast<float>(-0.14716193079948425)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sample_noise(c.x, c.y, c.z, c.mask), c.expected) << c.x << " " << c.y << " " << c.z;
}

// At whole coordinates the offset to the deciding corner is zero, so its gradient is zero whatever
// the tables hold.
TEST(SampleNoise, ZeroAtLatticePoints)
{
    for (uint32_t seed : {0u, 99u}) {
        seed_tables(seed);
        for (int32_t mask : {3, 15, 255})
            for (float x : {0.0f, 1.0f, 7.0f, -3.0f, 300.0f})
                for (float z : {0.0f, 9.0f, -1.0f})
                    EXPECT_EQ(sample_noise(x, x + 2.0f, z, mask), 0.0f) << x << " " << z << " mask " << mask;
    }
}

TEST(SampleNoise, RepeatsWithTheMaskPeriod)
{
    seed_tables(0);
    struct Case {
        float x, y, z;
        int32_t mask;
    };
    // Fractions that stay exact when shifted by a period, negative ones too.
    const Case cases[] = {
        {0.25f, 0.75f, 9.5f, 3}, {1.5f, 2.125f, 0.375f, 3},  {-3.75f, 0.5f, 13.5f, 3},
        {5.5f, 3.25f, 9.5f, 15}, {0.125f, 0.5f, 2.75f, 255},
    };
    for (const Case& c : cases) {
        // The lattice repeats after mask + 1 cells: mask 3 gives a period of 4, so x 0.25 and 4.25
        // must agree.
        float period = static_cast<float>(c.mask + 1);
        float here = sample_noise(c.x, c.y, c.z, c.mask);
        // Guards against a sampler that passes by returning zero everywhere.
        EXPECT_NE(here, 0.0f);
        EXPECT_EQ(sample_noise(c.x + period, c.y, c.z, c.mask), here) << c.x;
        EXPECT_EQ(sample_noise(c.x, c.y - period, c.z, c.mask), here) << c.x;
        EXPECT_EQ(sample_noise(c.x, c.y, c.z + 2 * period, c.mask), here) << c.x;
    }
    // A wider mask sees a different lattice at the same shift.
    EXPECT_NE(sample_noise(4.25f, 0.75f, 9.5f, 7), sample_noise(0.25f, 0.75f, 9.5f, 7));
}

TEST(SampleNoise, FadeUsesTheFractionRestoredFromWMinusOne)
{
    // 0.1f - 1 + 1 rounds to 0.10000002384185791, not back to 0.1f. Where the
    // four corners at the lower z ignore z, only the fade sees w, so 0.1f and
    // its restored value give the same noise exactly when the fade takes the
    // restored one.
    seed_tables(0);
    const float restored = static_cast<float>(0.10000002384185791);
    ASSERT_NE(restored, 0.1f);
    ASSERT_EQ(static_cast<float>(static_cast<float>(0.1f - 1.0) + 1.0), restored);
    // These gradient cases combine x and y alone. The corners at the upper z need no such filter,
    // because 0.1f - 1 and restored - 1 are the same float.
    auto ignores_z = [](int h) { return h < 4 || h == 12 || h == 13; };
    int checked = 0;
    // Stopping at 254 keeps x + 1 and y + 1 within 255, so the mask wraps neither of them.
    for (int y = 0; y < 255; y++) {
        for (int x = 0; x < 255; x++) {
            int a = noise_perm[x], b = noise_perm[x + 1];
            const int corners[4] = {noise_perm[a + y], noise_perm[b + y], noise_perm[a + y + 1],
                                    noise_perm[b + y + 1]};
            bool all = true;
            for (int c : corners) all = all && ignores_z(noise_grad[c]);
            if (!all) continue;
            float fx = x + 0.375f, fy = y + 0.625f;
            EXPECT_EQ(sample_noise(fx, fy, 0.1f, 255), sample_noise(fx, fy, restored, 255)) << x << "," << y;
            checked++;
        }
    }
    // Without a single suitable cell the loop would pass without testing anything.
    EXPECT_GT(checked, 0);
}

} // namespace
