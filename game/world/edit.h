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

struct CompileJob {
    const RunList* runs;
    const RunList* runs_x_minus; // column ((x - 1) mod 512, y)
    const RunList* runs_x_plus;
    const RunList* runs_y_minus; // column (x, (y - 1) mod 512)
    const RunList* runs_y_plus;
    uint32_t* out;
    int32_t x;
    int32_t y;
};

// One stretch of colours of the old span list of the column being compiled;
// the colour of voxel z lies at column_store[base + z].
struct ColourRange {
    int32_t start;
    int32_t end;
    int32_t base;
};
constexpr int32_t OLD_COLOUR_RANGES = 64;
extern ColourRange old_colour_ranges[OLD_COLOUR_RANGES];

// The longest span list: 32 headers and 64 colours.
constexpr int32_t COMPILE_BUFFER_DWORDS = 96;
extern uint32_t compile_buffer[COMPILE_BUFFER_DWORDS];

// Three ring slots of RunLists for each of the 512 columns of a row.
constexpr int32_t RING_SLOTS = 3;
struct RowCache {
    RunList slots[RING_SLOTS][MAP_WIDTH];
};
constexpr int32_t ROW_CACHE_BYTES = 792584;
static_assert(sizeof(RowCache) + 7 <= ROW_CACHE_BYTES);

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

constexpr int32_t EDIT_ROW_NONE = INT32_MIN;

extern int32_t edit_row;
extern int32_t ring_row;
extern int32_t edit_row_lo;
extern int32_t edit_row_hi;
extern int32_t expanded_mid_lo;
extern int32_t expanded_mid_hi;
extern int32_t expanded_back_lo;
extern int32_t expanded_back_hi;
extern int32_t edit_first_row;
extern int32_t edit_finishing;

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
extern uint32_t jitter_seed;

extern const uint32_t DIRT_GRADIENT[9];
constexpr uint32_t DIRT_SHADE = 63;

RunList* edit_column(int32_t x, int32_t y);
void finish_edit();

void expand_column(int32_t x, int32_t y, RunList* runs);
// Make z0 .. z1 - 1 air or solid; 0 <= z0 < z1 <= 63 (level 63 never changes).
void remove_solid_range(RunList* runs, int32_t z0, int32_t z1);
void add_solid_range(RunList* runs, int32_t z0, int32_t z1);

void compile_edit_row();
// Writes the column's new span list to job->out; returns its byte length.
int32_t compile_column(const CompileJob* job);

uint32_t make_dirt_colour(const int32_t* x, const int32_t* y, const int32_t* z);
uint32_t make_build_colour(const int32_t* x, const int32_t* y, const int32_t* z);
