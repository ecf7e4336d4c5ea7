#pragma once
// The floating-structure search's tables and steps. Only the world, its tests
// and its benchmarks include this; the rest of the server uses floating.h.
#include "world/floating.h"
#include "world/types.h"

#include <cstdint>

constexpr int MAX_FLOAT_CANDIDATES = 4096;
constexpr int SPAN_HASH_HEADS = 4096;
constexpr int SPAN_HASH_ENTRIES = 65536;
constexpr int FLOOD_STACK_ENTRIES = 8192;
constexpr int MAX_FLOATING = 32;

// A span is named by the index of its header word in column_store.
// SPAN_NONE names no span: word 0 of the store is never handed out.
constexpr int32_t SPAN_NONE = 0;

struct SpanHashEntry {
    int32_t span; // SPAN_NONE once the span was cut out
    int32_t next; // next entry of the same bucket, -1 = end of chain
};

struct FloodEntry {
    int32_t x;
    int32_t y;
    int32_t span;
};

struct FloatingStructure {
    int32_t seed_x; // the voxel the test starts from
    int32_t seed_y;
    int32_t seed_z;
    int32_t first_span; // first entry of the structure in span_hash_entries
    int32_t end_span;   // entry after its last; -1 once cut out
    int32_t min_x;      // bounds, inclusive; x and y reach one column beyond the structure
    int32_t min_y;
    int32_t min_z;
    int32_t max_x;
    int32_t max_y;
    int32_t max_z;
    int32_t handled; // 0 newly found, 1 removal done
};

// Spans to test at the end of the tick, each {x, y, top_colour_start}.
extern BlockPos float_candidates[MAX_FLOAT_CANDIDATES];
extern int32_t float_candidate_count;

// The spans visited by the current pass, in the order first visited.
extern int32_t span_hash_heads[SPAN_HASH_HEADS];
extern SpanHashEntry span_hash_entries[SPAN_HASH_ENTRIES];
extern int32_t span_hash_count;

extern FloodEntry flood_stack[FLOOD_STACK_ENTRIES];

extern FloatingStructure floating_structures[MAX_FLOATING];
extern int32_t floating_count;

// Records the spans beside the edit box that the last destruction may have
// cut loose. Lowers edit_x0, edit_y0 and edit_z0 by one in place.
void collect_float_candidates();

int32_t span_hash_insert(int32_t span);
int32_t span_hash_find(int32_t span);
void span_hash_rekey(int32_t old_span, int32_t new_span);
// Empties the set, clearing only the buckets in use when few are.
void reset_span_hash();

// 1 when the span at the record's seed starts a structure that does not reach
// the ground (span range and bounds filled in), 0 otherwise.
int trace_floating(FloatingStructure* structure);
void find_floating_structures();
// Cuts record index out of its columns in place: 1, or 0 when already cut out.
int remove_floating_structure(int32_t index);
void remove_new_floating_structures();
// Recompiles the columns across the wrapped map edge beside each cut-out
// record and drops it.
void drop_removed_structures();
