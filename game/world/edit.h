#pragma once
#include "world/map_store.h"

#include <cstdint>

// The column edit engine. A caller changes solid voxels only through it: it
// asks for the expanded form of each column of a box (edit_column, rows in
// increasing y, columns in increasing x, the same x range in every row),
// changes the runs, then calls finish_edit, which compiles every changed
// column and its four face neighbours (wrapping at the map's edges) back into
// span lists. The protocol is the callers' contract and is not checked.

// Solid runs of one column as pairs (top, end), each covering [top, end), in
// increasing z and separated by air; the last pair's end is 64. At most 32
// runs; the integers after the last pair have no meaning.
constexpr int32_t RUN_LIST_INTS = 128;
struct RunList {
    int32_t ints[RUN_LIST_INTS];
};

// The edit engine's ring of expanded rows (edit_internal.h).
struct RowCache;

// Allocated by the start, freed by the shutdown; row_cache is derived from it
// by the round reset. Its contents are never cleared: every RunList is
// expanded before it is read.
extern void* edit_arena;
extern RowCache* row_cache;

// 0 when edit_arena was allocated, -1 when it could not be.
int alloc_edit_arena();
// The round reset's step: row_cache := edit_arena rounded up to 8 bytes.
void reset_row_cache();
// Frees edit_arena (when there is one) and clears both pointers.
void free_edit_arena();

// The box [x0, x1) x [y0, y1) x [z0, z1) that the last destruction removed;
// the engine itself never reads it.
extern int32_t edit_x0;
extern int32_t edit_x1;
extern int32_t edit_y0;
extern int32_t edit_y1;
extern int32_t edit_z0;
extern int32_t edit_z1;

// Gives the colour (0xSSRRGGBB) of a voxel that becomes visible without one.
using VoxelColourFn = uint32_t (*)(const int32_t* x, const int32_t* y, const int32_t* z);
extern VoxelColourFn voxel_colour_fn;
extern uint32_t build_colour;

constexpr uint32_t DIRT_SHADE = 63;

RunList* edit_column(int32_t x, int32_t y);
void finish_edit();

// No edit under way, the dirt colour for uncovered voxels, a zero edit box:
// the engine as a fresh process has it. The arena stays as it is.
void reset_edit_state();

// Make z0 .. z1 - 1 air or solid; 0 <= z0 < z1 <= 63 (level 63 never changes).
void remove_solid_range(RunList* runs, int32_t z0, int32_t z1);
void add_solid_range(RunList* runs, int32_t z0, int32_t z1);

uint32_t make_dirt_colour(const int32_t* x, const int32_t* y, const int32_t* z);
uint32_t make_build_colour(const int32_t* x, const int32_t* y, const int32_t* z);
