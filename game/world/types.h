#pragma once
#include <cstdint>

// A position or a direction in blocks: x and y across the map, z growing
// downward (0 at the top of the map).
struct Vec3 {
    float x;
    float y;
    float z;
};

// One voxel.
struct BlockPos {
    int32_t x;
    int32_t y;
    int32_t z;
};

// A rectangle of map columns covering x in [x0, x1) and y in [y0, y1).
struct AreaRect {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
};
