#pragma once
// The edit engine's internals: the ring of expanded rows, the compile
// buffers and the row bookkeeping. Only the world, its tests and its
// benchmarks include this; the rest of the server uses edit.h.
#include "world/edit.h"

#include <cstdint>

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

extern uint32_t jitter_seed;
extern const uint32_t DIRT_GRADIENT[9];

void expand_column(int32_t x, int32_t y, RunList* runs);

void compile_edit_row();
// Writes the column's new span list to job->out; returns its byte length.
int32_t compile_column(const CompileJob* job);
