/*
 * Steps a 64-bit counter and scrambles it into 32-bit draws, from which the other helpers derive
 * theirs; the order of calls therefore decides every later result.
 */
#include "bot_random.h"

void bot_random_seed(BotRandom& r, uint64_t seed)
{
    r.state = seed;
}

uint32_t bot_random_next(BotRandom& r)
{
    r.state += 0x9E3779B97F4A7C15ull;
    uint64_t z = r.state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

int32_t bot_random_below(BotRandom& r, int32_t n)
{
    if (n <= 0) return 0;
    return static_cast<int32_t>(bot_random_next(r) % static_cast<uint32_t>(n));
}

float bot_random_range(BotRandom& r, float lo, float hi)
{
    // 24 bits fit a float exactly, so unit stays below 1.
    const float unit = static_cast<float>(bot_random_next(r) >> 8) / 16777216.0f;
    return lo + (hi - lo) * unit;
}

int bot_random_chance(BotRandom& r, int32_t percent)
{
    return bot_random_below(r, 100) < percent ? 1 : 0;
}
