#pragma once
#include "world/heightmap.h"
#include "world/map_store.h"

#include <cstdint>
#include <cstdio>

// A map file has no header: the 262,144 columns' span lists in column index
// order, back to back. Bytes after the last column are ignored.
constexpr int32_t MAX_MAP_FILE_BYTES = (COLUMN_STORE_DWORDS - 1) * 4; // the store less word 0

// 1 when written, 0 when the file cannot be opened. Write errors go unreported.
int save_map(const char* path);

// Lays an open map file (closed here) into the store from word 1: 1 when laid,
// 0 when there is no file or it is refused. The whole file is checked in a
// buffer of its own first, so a refused file leaves the store as it was.
int read_map_file(FILE* file);

// Makes the bytes laid from store word 1 the map in play: column table, store
// reset, border fix-up under the wrap-around colour rule, shading.
void parse_map();

// Lays one span per column from the generator's grid (heights clamped into
// 0..63) and resets the store; neither shades nor fixes the borders.
void build_map_from_heightmap(const HeightmapCell* grid);

// 127 less the darkening by solid voxels on the diagonal above towards -y: 37..127.
int32_t compute_shade(int32_t x, int32_t y, int32_t z);

// Byte length of the well-formed column at `bytes` with `available` bytes
// after it, or -1 when it breaks a span-list invariant or runs past the end.
int32_t measure_column(const uint8_t* bytes, int32_t available);
// Byte length of the 262,144 well-formed columns at the start of `bytes`, or -1.
int32_t measure_map(const uint8_t* bytes, int32_t length);

// Colour helpers of the block-damage ring.
// Writes saved (0x..RRGGBB) into the voxel's stored colour, keeping its shade;
// nullptr when the voxel has no stored colour.
VoxelColour* restore_damaged_colour(int32_t x, int32_t y, int32_t z, uint32_t saved);
// Each of blue, green, red loses a quarter; the shade stays.
void darken_colour(VoxelColour* colour);
// 0x00RRGGBB with each channel min(255, channel * shade >> 7).
uint32_t apply_shade(const VoxelColour* colour);

// Reshading of one row of a disc of radius 16: row centre y + dy (wrapped),
// columns centre x - h .. centre x + h - 1 (wrapped), h = floor(sqrt(256 - dy^2)).
// The centre is coarse * 16 + offset on each axis.
extern float reshade_coarse_x;
extern float reshade_coarse_y;
extern float reshade_offset_x;
extern float reshade_offset_y;
void reshade_disc_row(int32_t dy);
