#pragma once
#include <cstdint>

// Periodic three-dimensional gradient noise for the terrain generator. The
// values must repeat bit for bit for a seed, so every stored value is a
// float and every formula is evaluated in double and rounded once.

// Entries 0..255 hold a permutation of 0..255, entries 256..511 repeat them,
// so a permutation value plus a lattice coordinate never needs wrapping.
extern uint8_t noise_perm[512];
// noise_perm[i] & 15: the gradient case of each hash.
extern uint8_t noise_grad[512];

// Shuffles both tables from rand15(); draws exactly 255 numbers. Seed the
// generator with srand15 first.
void init_noise_tables();

// One of 16 gradient sums of the offsets from a lattice corner (h 0..15;
// anything above gives 0).
float eval_gradient(int h, float x, float y, float z);

// Noise at (x, y, z), about -1..1, on a lattice repeating every mask + 1
// units. mask is 2^n - 1 with n <= 8: anything larger would index past the
// tables. The coordinates must be finite and within the 32-bit integer range.
float sample_noise(float x, float y, float z, int32_t mask);
