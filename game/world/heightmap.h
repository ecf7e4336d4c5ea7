#pragma once
#include <cstdint>

// The grid the terrain generator hands to the voxel world: one cell per
// column, index y * 512 + x. Byte order of a stored voxel colour, with the
// height (z of the column's top voxel) in the place of the shade byte.
struct HeightmapCell {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t height;
};
static_assert(sizeof(HeightmapCell) == 4);

constexpr int HEIGHTMAP_CELLS = 512 * 512;

extern HeightmapCell gen_heightmap[HEIGHTMAP_CELLS];
