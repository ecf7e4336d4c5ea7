/*
 * Advances one shared 32-bit state per draw; from state 1 the first result is 41 (2745024 >> 16).
 */
#include "platform/random.h"

static uint32_t rand15_state = 1;

void srand15(uint32_t seed)
{
    rand15_state = seed;
}

int rand15()
{
    rand15_state = rand15_state * 214013u + 2531011u;
    return static_cast<int>((rand15_state >> 16) & 0x7fff);
}
