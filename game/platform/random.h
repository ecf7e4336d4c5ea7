#pragma once
#include <cstdint>

// The server's own 15-bit generator. Generated maps and random placements
// repeat for a seed only with exactly this sequence, so the C library's
// rand() is never used.
constexpr int RAND15_MAX = 32767;

void srand15(uint32_t seed);
// state = state * 214013 + 2531011 (mod 2^32); returns bits 16..30.
int rand15();
