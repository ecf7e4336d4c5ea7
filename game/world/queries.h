#pragma once
#include "world/map_store.h"
#include "world/types.h"

#include <cstdint>

// Point queries on the map. Each walks one column's span list and allocates
// nothing. They differ at the map's edges, and each caller relies on its rule.

constexpr int32_t SPAWN_TRIES = 32;

// Player physics: outside 0 <= x, y < 512 (NaN included) is a wall; above the
// map (z < 0) is free; level 63 is tested as 62.
int is_point_blocking(float x, float y, float z);
// Object settling: outside the map is air.
int is_voxel_solid(int32_t x, int32_t y, int32_t z);
// Line of sight and shading: x and y wrap (x AND 511).
int is_voxel_solid_wrapped(int32_t x, int32_t y, int32_t z);
// Grenade flight: wraps, and level 63 is tested as 62.
int is_voxel_blocking(int32_t x, int32_t y, int32_t z);

// x and y must lie in 0..511.
int32_t get_column_top(int32_t x, int32_t y);
// z of the first solid voxel at or below z; x and y must lie in 0..511.
int32_t find_ground_z(int32_t x, int32_t y, int32_t z);

// The voxel's stored colour, or nullptr when it is air or hidden. x and y wrap.
VoxelColour* find_voxel_colour(int32_t x, int32_t y, int32_t z);
// Where the voxel's colour is stored, assuming that it is; x and y in 0..511.
VoxelColour* get_voxel_colour_slot(int32_t x, int32_t y, int32_t z);

// A random column of the (non-empty, in-map) rectangle whose top lies above
// the bottom level, up to SPAWN_TRIES tries; out = (x + 0.5, y + 0.5, top).
Vec3* pick_ground_point(Vec3* out, const AreaRect* rect);
