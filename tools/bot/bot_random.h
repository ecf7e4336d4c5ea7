#pragma once
// The bot's own seeded random numbers (splitmix64): a run repeats for a seed.
#include <cstdint>

struct BotRandom {
    uint64_t state;
};

void bot_random_seed(BotRandom& r, uint64_t seed);
uint32_t bot_random_next(BotRandom& r);
// 0 .. n - 1; 0 when n <= 0.
int32_t bot_random_below(BotRandom& r, int32_t n);
// lo .. hi.
float bot_random_range(BotRandom& r, float lo, float hi);
// 1 with probability percent / 100.
int bot_random_chance(BotRandom& r, int32_t percent);
