#include "world/edit_internal.h"
#include "world/floating_internal.h"
#include "world/map_store.h"

#include <algorithm>
#include <cstring>

BlockPos float_candidates[MAX_FLOAT_CANDIDATES];
int32_t float_candidate_count = 0;

int32_t span_hash_heads[SPAN_HASH_HEADS];
SpanHashEntry span_hash_entries[SPAN_HASH_ENTRIES];
// Far above the partial-reset threshold, so that the first reset clears
// every bucket.
int32_t span_hash_count = INT32_MAX;

FloodEntry flood_stack[FLOOD_STACK_ENTRIES];

FloatingStructure floating_structures[MAX_FLOATING];
int32_t floating_count = 0;

// Below this many entries a reset clears only the buckets in use.
constexpr int32_t SPAN_HASH_PARTIAL_RESET = 2048;

static SpanHeader* span_at(int32_t id)
{
    return reinterpret_cast<SpanHeader*>(column_store + id);
}

// Spans of neighbouring columns lie a few words apart; the multiplicative
// hash spreads them over the buckets.
static int32_t span_bucket(int32_t span)
{
    return static_cast<int32_t>((static_cast<uint32_t>(span) * 2654435761u) >> 20);
}
static_assert(SPAN_HASH_HEADS == 1 << 12);

int32_t span_hash_insert(int32_t span)
{
    const int32_t bucket = span_bucket(span);
    span_hash_entries[span_hash_count] = {span, span_hash_heads[bucket]};
    span_hash_heads[bucket] = span_hash_count;
    return ++span_hash_count;
}

int32_t span_hash_find(int32_t span)
{
    for (int32_t i = span_hash_heads[span_bucket(span)]; i >= 0; i = span_hash_entries[i].next) {
        if (span_hash_entries[i].span == span) return i;
    }
    return -1;
}

void span_hash_rekey(int32_t old_span, int32_t new_span)
{
    const int32_t old_bucket = span_bucket(old_span);
    int32_t prev = -1;
    int32_t i = span_hash_heads[old_bucket];
    while (i >= 0 && span_hash_entries[i].span != old_span) {
        prev = i;
        i = span_hash_entries[i].next;
    }
    if (i < 0) return;
    span_hash_entries[i].span = new_span;
    const int32_t new_bucket = span_bucket(new_span);
    if (new_bucket == old_bucket) return;
    if (prev < 0)
        span_hash_heads[old_bucket] = span_hash_entries[i].next;
    else
        span_hash_entries[prev].next = span_hash_entries[i].next;
    span_hash_entries[i].next = span_hash_heads[new_bucket];
    span_hash_heads[new_bucket] = i;
}

void reset_span_hash()
{
    if (span_hash_count < SPAN_HASH_PARTIAL_RESET) {
        // Re-keyed entries sit in the chain of their current key, so this
        // reaches every chain in use.
        for (int32_t i = span_hash_count - 1; i >= 0; i--)
            span_hash_heads[span_bucket(span_hash_entries[i].span)] = -1;
    } else {
        std::fill(span_hash_heads, span_hash_heads + SPAN_HASH_HEADS, -1);
    }
    span_hash_count = 0;
}

// Appends the non-last spans of column (x, y) meeting [za, zb]; false once
// the list is full.
static bool collect_column(int32_t x, int32_t y, int32_t za, int32_t zb)
{
    for (const SpanHeader* span = column_table[column_index(x, y)]; span->length != 0;) {
        if (span->top_colour_start > zb) break;
        const SpanHeader* next = next_span(span);
        if (next->air_start > za) {
            float_candidates[float_candidate_count++] = {x, y, span->top_colour_start};
            if (float_candidate_count == MAX_FLOAT_CANDIDATES) return false;
        }
        span = next;
    }
    return true;
}

void collect_float_candidates()
{
    if (float_candidate_count >= MAX_FLOAT_CANDIDATES) return;
    edit_x0--;
    edit_y0--;
    edit_z0--;
    // Rows just before and after the box take its own columns and levels;
    // the rows of the box add the columns beside it, and inside the box one
    // level above and below. Diagonal columns are not visited.
    for (int32_t y = edit_y0; y <= edit_y1; y++) {
        if (!is_map_coordinate(y)) continue;
        const bool end_row = y == edit_y0 || y == edit_y1;
        const int32_t x_lo = end_row ? edit_x0 + 1 : edit_x0;
        const int32_t x_hi = end_row ? edit_x1 - 1 : edit_x1;
        for (int32_t x = x_lo; x <= x_hi; x++) {
            if (!is_map_coordinate(x)) continue;
            const bool inside = !end_row && x != edit_x0 && x != edit_x1;
            const int32_t za = inside ? edit_z0 : edit_z0 + 1;
            const int32_t zb = inside ? edit_z1 : edit_z1 - 1;
            if (!collect_column(x, y, za, zb)) return;
        }
    }
}

// The levels of s through which side contact counts: its solid run, and the
// first voxel of a continuation span below it when that voxel has no colour.
static int32_t side_range_end(const SpanHeader* next)
{
    int32_t end = next->air_start;
    if (next->top_colour_end < next->air_start) {
        const int32_t after = next->length != 0 ? next_span(next)->air_start : next->air_start;
        if (next->air_start - after < next->top_colour_end - next->top_colour_start - next->length + 2) end++;
    }
    return end;
}

int trace_floating(FloatingStructure* structure)
{
    const int32_t seed_x = structure->seed_x;
    const int32_t seed_y = structure->seed_y;
    const int32_t seed_z = structure->seed_z;
    const SpanHeader* s = column_table[column_index(seed_x, seed_y)];
    for (;;) {
        if (seed_z < s->top_colour_start) return 0; // air
        if (s->length == 0) return 0;               // ground
        const SpanHeader* next = next_span(s);
        if (seed_z < next->air_start) break;
        s = next;
    }
    int32_t id = store_word_index(s);
    if (span_hash_find(id) >= 0) return 0; // met by an earlier test of this pass
    if (span_hash_count >= SPAN_HASH_ENTRIES) return 0;
    const int32_t start = span_hash_count;
    if (span_hash_insert(id) >= SPAN_HASH_ENTRIES) return 0;

    int32_t min_x = seed_x, max_x = seed_x;
    int32_t min_y = seed_y, max_y = seed_y;
    int32_t min_z = seed_z, max_z = seed_z;
    int32_t depth = 0;
    int32_t x = seed_x;
    int32_t y = seed_y;
    static constexpr int32_t side_dx[4] = {-1, 0, 1, 0};
    static constexpr int32_t side_dy[4] = {0, -1, 0, 1};
    for (;;) {
        const SpanHeader* n = next_span(s);
        const int32_t s_top = s->top_colour_start;
        min_z = std::min(min_z, s_top);
        max_z = std::max(max_z, n->air_start - 1);
        const int32_t e = side_range_end(n);
        for (int k = 0; k < 4; k++) {
            const int32_t nx = x + side_dx[k];
            const int32_t ny = y + side_dy[k];
            if (!is_map_coordinate(nx) || !is_map_coordinate(ny)) continue;
            min_x = std::min(min_x, nx);
            max_x = std::max(max_x, nx);
            min_y = std::min(min_y, ny);
            max_y = std::max(max_y, ny);
            for (const SpanHeader* t = column_table[column_index(nx, ny)];; t = next_span(t)) {
                if (t->length == 0) {
                    if (t->top_colour_start < e) return 0; // touches the ground
                    break;
                }
                if (t->top_colour_start >= e) break;
                if (next_span(t)->air_start <= s_top) continue;
                id = store_word_index(t);
                const int32_t k_found = span_hash_find(id);
                if (k_found < 0) {
                    span_hash_insert(id);
                    flood_stack[depth++] = {nx, ny, id};
                    if (span_hash_count >= SPAN_HASH_ENTRIES || depth >= FLOOD_STACK_ENTRIES) return 0;
                } else if (k_found < start) {
                    return 0; // grounded, or part of a structure already found
                }
            }
        }
        if (depth == 0) break;
        depth--;
        x = flood_stack[depth].x;
        y = flood_stack[depth].y;
        s = span_at(flood_stack[depth].span);
    }
    structure->first_span = start;
    structure->end_span = span_hash_count;
    structure->min_x = min_x;
    structure->min_y = min_y;
    structure->min_z = min_z;
    structure->max_x = max_x;
    structure->max_y = max_y;
    structure->max_z = max_z;
    return 1;
}

static void drop_structure(int32_t index)
{
    floating_structures[index] = floating_structures[--floating_count];
}

void find_floating_structures()
{
    reset_span_hash();
    for (int32_t i = floating_count - 1; i >= 0; i--) {
        if (!trace_floating(&floating_structures[i])) drop_structure(i);
    }
    for (int32_t c = float_candidate_count - 1; c >= 0 && floating_count < MAX_FLOATING; c--) {
        FloatingStructure& record = floating_structures[floating_count];
        record.seed_x = float_candidates[c].x;
        record.seed_y = float_candidates[c].y;
        record.seed_z = float_candidates[c].z;
        if (trace_floating(&record)) {
            record.handled = 0;
            floating_count++;
        }
    }
    float_candidate_count = 0;
}

// Cuts span s out of the column whose list starts at word column and is
// *words long: the rest of the list moves up over it and the freed words at
// its end are released.
static void cut_span(int32_t column, int32_t* words, SpanHeader* s)
{
    const int32_t length = s->length;
    const int32_t s_id = store_word_index(s);
    const SpanHeader* n = next_span(s);
    span_hash_rekey(s_id, SPAN_NONE);
    for (const SpanHeader* p = n; p->length != 0; p = next_span(p)) {
        const int32_t p_id = store_word_index(p);
        span_hash_rekey(p_id, p_id - length);
    }
    const uint8_t air_start = s->air_start;
    const int32_t end = column + *words;
    std::memmove(column_store + s_id, column_store + s_id + length,
                 static_cast<size_t>(end - s_id - length) * sizeof(uint32_t));
    s->air_start = air_start;
    *words -= length;
    free_store_words(end - length, length);
}

int remove_floating_structure(int32_t index)
{
    FloatingStructure& structure = floating_structures[index];
    if (structure.end_span < 0) return 0;
    for (int32_t y = structure.min_y; y <= structure.max_y; y++) {
        for (int32_t x = structure.min_x; x <= structure.max_x; x++) {
            SpanHeader* span = column_table[column_index(x, y)];
            const int32_t column = store_word_index(span);
            int32_t words = -1; // measured at the column's first cut
            while (span->length != 0) {
                const int32_t k = span_hash_find(store_word_index(span));
                if (k < structure.first_span || k >= structure.end_span) {
                    span = next_span(span);
                    continue;
                }
                if (words < 0) words = get_column_size(column_table[column_index(x, y)]) / 4;
                // The span after it now stands here and is tested in turn.
                cut_span(column, &words, span);
            }
        }
    }
    structure.end_span = -1;
    return 1;
}

void remove_new_floating_structures()
{
    for (int32_t i = floating_count - 1; i >= 0; i--) {
        if (floating_structures[i].handled != 0) continue;
        floating_structures[i].handled = 1;
        remove_floating_structure(i);
    }
}

// The cut follows no contact across the wrapped edge, but the colour rule
// does: the columns there may have voxels left exposed without a colour.
void drop_removed_structures()
{
    for (int32_t i = floating_count - 1; i >= 0; i--) {
        const FloatingStructure s = floating_structures[i];
        if (s.end_span >= 0) continue;
        const int32_t last = MAP_WIDTH - 1;
        if (s.min_x == 0) {
            for (int32_t y = s.min_y; y <= s.max_y; y++) edit_column(last, y);
            finish_edit();
        }
        if (s.max_x == last) {
            for (int32_t y = s.min_y; y <= s.max_y; y++) edit_column(0, y);
            finish_edit();
        }
        if (s.min_y == 0) {
            for (int32_t x = s.min_x; x <= s.max_x; x++) edit_column(x, last);
            finish_edit();
        }
        if (s.max_y == last) {
            for (int32_t x = s.min_x; x <= s.max_x; x++) edit_column(x, 0);
            finish_edit();
        }
        drop_structure(i);
    }
}

void update_world()
{
    find_floating_structures();
    remove_new_floating_structures();
    drop_removed_structures();
}

void remove_all_floating()
{
    for (int32_t y = 0; y < MAP_WIDTH; y++) {
        // Set whole for every row: the collection lowers the box's corner.
        edit_x0 = 0;
        edit_x1 = MAP_WIDTH;
        edit_z0 = 0;
        edit_z1 = 62;
        edit_y0 = y;
        edit_y1 = y + 1;
        collect_float_candidates();
        find_floating_structures();
        remove_new_floating_structures();
        drop_removed_structures();
    }
}

void reset_floating_structures()
{
    float_candidate_count = 0;
    floating_count = 0;
    span_hash_count = INT32_MAX;
}
