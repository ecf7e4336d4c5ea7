#pragma once
#include "world/heightmap.h"

#include <cstdint>

constexpr int NOISE_OCTAVES = 10;
// The amplitude factor from one octave to the next.
constexpr float NOISE_GAIN = 0.4f;

// The ambient part of each column's colour (blue, green, red bytes in the
// order of a cell), same index as gen_heightmap. Kept after a run; nothing
// reads it but the generator's second pass.
extern uint32_t gen_ambient[HEIGHTMAP_CELLS];

// Fills gen_heightmap for the seed: heights from ten octaves of feedback
// noise, a river valley along a warped sine band, colours blended from slope,
// height and a colour noise, lit from a fixed direction. The same seed gives
// the same grid, byte for byte. Reseeds rand15.
void generate_heightmap(uint32_t seed);

// Generates the grid for the seed and lays it out as the map in the column
// store (build_map_from_heightmap); the caller saves it and loads it again.
void generate_map(uint32_t seed);
