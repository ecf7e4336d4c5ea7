/*
 * Turns packed span lists into plain runs for editing and compiles the results back into the map
 * store. edit_column expands a column into a ring of three rows; moving to the next row compiles
 * the row before the one just left, because a column's exposed faces depend on the rows on both
 * sides. finish_edit compiles the rest, so an edit is complete only after it. The ring, row bounds
 * and scratch buffers are globals, which allows one edit at a time. voxel_colour_fn must be set
 * before compiling starts, as it colours newly exposed voxels.
 */
#include "platform/random.h"
#include "world/edit_internal.h"

#include <cstdlib>

ColourRange old_colour_ranges[OLD_COLOUR_RANGES];
uint32_t compile_buffer[COMPILE_BUFFER_DWORDS];

void* edit_arena = nullptr;
RowCache* row_cache = nullptr;

// Not wrapped to the map: finishing an edit of row 511 takes it to 513, and the index is masked
// where the store is accessed.
int32_t edit_row = EDIT_ROW_NONE;
int32_t ring_row = 0;
int32_t edit_row_lo = 0;
int32_t edit_row_hi = 0;
// Inclusive, unwrapped column ranges already expanded in the rows one and two behind edit_row; hi
// < lo means none.
int32_t expanded_mid_lo = 0;
int32_t expanded_mid_hi = 0;
int32_t expanded_back_lo = 0;
int32_t expanded_back_hi = 0;
int32_t edit_first_row = 0;
int32_t edit_finishing = 0;

int32_t edit_x0 = 0;
int32_t edit_x1 = 0;
int32_t edit_y0 = 0;
int32_t edit_y1 = 0;
int32_t edit_z0 = 0;
int32_t edit_z1 = 0;

VoxelColourFn voxel_colour_fn = make_dirt_colour;
uint32_t build_colour = 0;
uint32_t jitter_seed = 0;

// Nine entries for eight bands of eight levels, because the blend also reads entry g + 1.
const uint32_t DIRT_GRADIENT[9] = {0x506050, 0x605848, 0x705040, 0x804838, 0x704030,
                                   0x603828, 0x503020, 0x402818, 0x302010};

int alloc_edit_arena()
{
    edit_arena = malloc(ROW_CACHE_BYTES);
    return edit_arena ? 0 : -1;
}

void reset_row_cache()
{
    // The arena has 7 spare bytes for this: an address ending in 9 moves up to 16.
    uintptr_t p = (reinterpret_cast<uintptr_t>(edit_arena) + 7) & ~uintptr_t{7};
    row_cache = reinterpret_cast<RowCache*>(p);
}

void free_edit_arena()
{
    free(edit_arena);
    edit_arena = nullptr;
    row_cache = nullptr;
}

void reset_edit_state()
{
    edit_row = EDIT_ROW_NONE;
    ring_row = 0;
    edit_row_lo = edit_row_hi = 0;
    expanded_mid_lo = expanded_mid_hi = 0;
    expanded_back_lo = expanded_back_hi = 0;
    edit_first_row = 0;
    edit_finishing = 0;
    edit_x0 = edit_x1 = edit_y0 = edit_y1 = edit_z0 = edit_z1 = 0;
    voxel_colour_fn = make_dirt_colour;
    build_colour = 0;
    jitter_seed = 0;
}

// Masking lets callers pass -1 or 512 for a neighbour across the edge. Spans starting at 10 and
// 30, the second with air_start 20, give the pairs 10, 20, 30, 64.
void expand_column(int32_t x, int32_t y, RunList* runs)
{
    const SpanHeader* span = column_table[column_index(x & (MAP_WIDTH - 1), y & (MAP_WIDTH - 1))];
    int32_t* r = runs->ints;
    int32_t n = 0;
    r[0] = span->top_colour_start;
    while (span->length != 0) {
        span = next_span(span);
        // A continuation span (no air gap above it) joins the run above.
        if (span->air_start < span->top_colour_start) {
            r[n + 1] = span->air_start;
            n += 2;
            r[n] = span->top_colour_start;
        }
    }
    r[n + 1] = MAP_HEIGHT;
}

static int32_t run_list_used(const int32_t* r)
{
    int32_t n = 0;
    while (r[n + 1] != MAP_HEIGHT) n += 2;
    return n + 2;
}

// Moves the pairs from index `from` on by `shift` integers (+2 opens a gap,
// negative closes one up).
static void shift_runs(int32_t* r, int32_t from, int32_t shift)
{
    int32_t used = run_list_used(r);
    // Source and destination overlap, so opening a gap copies from the end and closing one copies
    // from the front.
    if (shift > 0) {
        for (int32_t i = used - 1; i >= from; i--) r[i + shift] = r[i];
    } else {
        for (int32_t i = from; i < used; i++) r[i + shift] = r[i];
    }
}

// Removing [15, 55) from 10, 20, 30, 40, 50, 64 trims the first run to 15, drops the second and
// moves the third's top to 55. Since z1 is at most 63, the last run's end of 64 stops both
// searches.
void remove_solid_range(RunList* runs, int32_t z0, int32_t z1)
{
    int32_t* r = runs->ints;
    int32_t i = 0;
    while (r[i + 1] <= z0) i += 2;
    if (z0 > r[i]) {
        // A hole strictly inside a run splits it. The old end must be copied to the new pair
        // before z0 overwrites it.
        if (z1 < r[i + 1]) {
            shift_runs(r, i + 2, 2);
            r[i + 2] = z1;
            r[i + 3] = r[i + 1];
            r[i + 1] = z0;
            return;
        }
        r[i + 1] = z0;
        i += 2;
    }
    if (z1 >= r[i + 1]) {
        int32_t j = i;
        while (r[j + 1] <= z1) j += 2;
        shift_runs(r, j, i - j);
    }
    if (z1 > r[i]) r[i] = z1;
}

// Runs that merely touch the new range are merged, since pairs must stay separated by air. Adding
// [20, 30) to 10, 20, 30, 40, 50, 64 gives 10, 40, 50, 64.
void add_solid_range(RunList* runs, int32_t z0, int32_t z1)
{
    int32_t* r = runs->ints;
    int32_t i = 0;
    while (r[i + 1] < z0) i += 2;
    if (z1 < r[i]) {
        shift_runs(r, i, 2);
        r[i] = z0;
        r[i + 1] = z1;
        return;
    }
    if (z0 < r[i]) r[i] = z0;
    if (r[i + 1] != MAP_HEIGHT && z1 >= r[i + 2]) {
        int32_t j = i + 2;
        while (r[j + 1] != MAP_HEIGHT && r[j + 2] <= z1) j += 2;
        // Saved first, because closing the gap can overwrite pair j.
        int32_t end_j = r[j + 1];
        shift_runs(r, j + 2, i - j);
        r[i + 1] = end_j;
    }
    if (z1 > r[i + 1]) r[i + 1] = z1;
}

// A neighbour's runs, walked once per compile as z grows: `i` is the pair of
// the first run whose end lies beyond the current z.
struct SideWalk {
    const int32_t* r;
    int32_t i;
};

// The index only moves forward, so z must not decrease between calls on the same walk.
static bool side_is_air(SideWalk* side, int32_t z)
{
    while (side->r[side->i + 1] <= z) side->i += 2;
    return z < side->r[side->i];
}

static uint32_t header_word(int32_t top_start, int32_t top_end, int32_t air_start)
{
    // The length byte starts at 0, which is also the mark of a column's last span; the other spans
    // get theirs once their end is known.
    return (static_cast<uint32_t>(top_start) << 8) | (static_cast<uint32_t>(top_end & 0xff) << 16) |
           (static_cast<uint32_t>(air_start) << 24);
}

static void set_span_length(uint32_t* header, int32_t length)
{
    *header = (*header & ~0xffu) | static_cast<uint32_t>(length);
}

static void set_top_colour_end(uint32_t* header, int32_t top_end)
{
    *header = (*header & ~0xff0000u) | (static_cast<uint32_t>(top_end & 0xff) << 16);
}

// Fills old_colour_ranges from the column's current span list.
static void collect_old_colours(int32_t x, int32_t y)
{
    const SpanHeader* span = column_table[column_index(x, y)];
    int32_t n = 0;
    for (;;) {
        int32_t word = store_word_index(span);
        // The base is offset so that it can be indexed by z: a header at word 100 with top 20
        // gives 81, and voxel 20 lies at word 101.
        old_colour_ranges[n++] = {span->top_colour_start, span->top_colour_end + 1,
                                  word + 1 - span->top_colour_start};
        if (span->length == 0) break;
        int32_t bottom = bottom_colour_count(span);
        const SpanHeader* next = next_span(span);
        int32_t next_word = word + span->length;
        old_colour_ranges[n++] = {next->air_start - bottom, next->air_start, next_word - next->air_start};
        span = next;
    }
    // Sentinel: its end stops the forward search for every z below 64, and its start never
    // matches.
    old_colour_ranges[n] = {MAP_HEIGHT, MAP_HEIGHT, 0};
}

// With the run [18, 64) and all four sides solid from 20, voxels 18 and 19 get colours and the
// rest is skipped: one header and two colours, 12 bytes.
int32_t compile_column(const CompileJob* job)
{
    collect_old_colours(job->x, job->y);
    const ColourRange* old = old_colour_ranges;
    SideWalk sides[4] = {{job->runs_x_minus->ints, 0},
                         {job->runs_x_plus->ints, 0},
                         {job->runs_y_minus->ints, 0},
                         {job->runs_y_plus->ints, 0}};
    const int32_t* r = job->runs->ints;
    uint32_t* out = job->out;
    int32_t w = 0;
    int32_t head = 0;
    int32_t previous_end = 0;
    for (int32_t i = 0;; i += 2) {
        int32_t top = r[i];
        int32_t end = r[i + 1];
        if (i > 0) set_span_length(&out[head], w - head);
        head = w;
        out[w++] = header_word(top, end - 1, previous_end);
        bool in_top_colours = true;
        bool after_colour = true;
        int32_t z = top;
        while (z < end) {
            // A voxel is stored with a colour if it is the run's top, its bottom with air below,
            // or has air on any side. The bottom of the map does not count as exposed.
            bool coloured = z == top || (z == end - 1 && end < MAP_HEIGHT) || side_is_air(&sides[0], z) ||
                            side_is_air(&sides[1], z) || side_is_air(&sides[2], z) ||
                            side_is_air(&sides[3], z);
            if (coloured) {
                while (old->end <= z) old++;
                // A colour already stored is kept; voxel_colour_fn is asked only for voxels that
                // had none.
                if (old->start <= z)
                    out[w++] = column_store[old->base + z];
                else
                    out[w++] = voxel_colour_fn(&job->x, &job->y, &z);
                after_colour = true;
                z++;
                continue;
            }
            if (in_top_colours) {
                set_top_colour_end(&out[head], z - 1);
                in_top_colours = false;
            } else if (after_colour) {
                // The stretch just written is the span's bottom colours; a
                // continuation span starts at this hidden voxel.
                set_span_length(&out[head], w - head);
                head = w;
                // Top end z - 1 means no top colours, and air_start equal to the top means no air
                // gap, which is how expand_column knows to join it to the run above.
                out[w++] = header_word(z, z - 1, z);
            }
            after_colour = false;
            // Every side is solid here: skip to where the first turns to air,
            // or to the run's last voxel when air lies below it.
            int32_t next = end < MAP_HEIGHT ? end - 1 : MAP_HEIGHT;
            // A hidden voxel has made all four side checks run, so every walk is current for this
            // z.
            for (const SideWalk& side : sides) {
                int32_t side_end = side.r[side.i + 1];
                if (side_end < next) next = side_end;
            }
            z = next;
        }
        previous_end = end;
        if (end >= MAP_HEIGHT) break;
    }
    return w * 4;
}

// Tests membership modulo 512: for 510 .. 513, column 1 is at distance 3 and is held.
static bool ring_holds(int32_t x, int32_t lo, int32_t hi)
{
    if (hi - lo + 1 >= MAP_WIDTH) return true;
    if (hi < lo) return false;
    return ((x - lo) & (MAP_WIDTH - 1)) <= hi - lo;
}

// Expands row y's columns lo .. hi (mod 512, each once) that the slot does not
// hold yet. The held range is compared modulo 512, so a RunList given out to
// the caller is never expanded again, even in a range as wide as the map.
static void expand_missing(int32_t y, int32_t slot, int32_t lo, int32_t hi, int32_t held_lo, int32_t held_hi)
{
    if (hi - lo + 1 > MAP_WIDTH) hi = lo + MAP_WIDTH - 1;
    RunList* row = row_cache->slots[slot];
    for (int32_t x = lo; x <= hi; x++) {
        if (!ring_holds(x, held_lo, held_hi)) expand_column(x, y, &row[x & (MAP_WIDTH - 1)]);
    }
}

// Compiles the row behind edit_row, the newest one whose neighbours on both sides are final.
void compile_edit_row()
{
    int32_t r = edit_row - 1;
    int32_t lo = edit_row_lo;
    int32_t hi = edit_row_hi;
    // The row before the edited box only touches it face to face, so it keeps the box's columns.
    // Later rows also take one column on each side.
    if (edit_first_row) {
        edit_first_row = 0;
    } else {
        lo--;
        hi++;
    }
    // The current row's slot; the next in ring order holds the row two behind,
    // the one after that the row just behind.
    int32_t ahead = ring_row;
    int32_t back = (ring_row + 1) % RING_SLOTS;
    int32_t mid = (ring_row + 2) % RING_SLOTS;
    expand_missing(r - 1, back, lo, hi, expanded_back_lo, expanded_back_hi);
    expand_missing(r, mid, lo - 1, hi + 1, expanded_mid_lo, expanded_mid_hi);
    // While finishing, the caller has not filled the row ahead and its slot holds an older row, so
    // the empty range 1 .. 0 forces every column to be expanded.
    if (edit_finishing)
        expand_missing(r + 1, ahead, lo, hi, 1, 0);
    else
        expand_missing(r + 1, ahead, lo, hi, edit_row_lo, edit_row_hi);
    // Recorded for the next call, after the ring has turned: the middle row becomes the back one
    // and the row ahead the middle one.
    expanded_back_lo = lo - 1;
    expanded_back_hi = hi + 1;
    expanded_mid_lo = lo;
    expanded_mid_hi = hi;

    const RunList* row_back = row_cache->slots[back];
    const RunList* row_mid = row_cache->slots[mid];
    const RunList* row_ahead = row_cache->slots[ahead];
    int32_t row = r & (MAP_WIDTH - 1);
    // A box as wide as the map widens to 514 columns; the cap keeps any column from being compiled
    // twice.
    int32_t count = hi - lo + 1 < MAP_WIDTH ? hi - lo + 1 : MAP_WIDTH;
    for (int32_t k = 0; k < count; k++) {
        int32_t x = (lo + k) & (MAP_WIDTH - 1);
        CompileJob job = {&row_mid[x],
                          &row_mid[(x - 1) & (MAP_WIDTH - 1)],
                          &row_mid[(x + 1) & (MAP_WIDTH - 1)],
                          &row_back[x],
                          &row_ahead[x],
                          compile_buffer,
                          x,
                          row};
        int32_t bytes = compile_column(&job);
        SpanHeader*& entry = column_table[column_index(x, row)];
        // Must follow compile_column, which still reads the old colours from this column's list in
        // column_store.
        free_column(entry);
        uint32_t* words = alloc_column(bytes);
        entry = reinterpret_cast<SpanHeader*>(words);
        copy_dwords(compile_buffer, words, bytes / 4);
    }
}

static void step_edit_row()
{
    edit_row++;
    ring_row = (ring_row + 1) % RING_SLOTS;
}

// A new y advances edit_row by exactly one, so rows must be consecutive. Asking twice for a column
// in the same row expands it from the store again and loses its pending changes.
RunList* edit_column(int32_t x, int32_t y)
{
    if (y != edit_row) {
        if (edit_row != EDIT_ROW_NONE) {
            compile_edit_row();
            step_edit_row();
        } else {
            edit_row = y;
            ring_row = 0;
            edit_first_row = 1;
            expanded_mid_lo = x + 1;
            expanded_mid_hi = x;
            expanded_back_lo = x + 1;
            expanded_back_hi = x;
        }
        edit_row_lo = x;
    }
    edit_row_hi = x;
    RunList* runs = &row_cache->slots[ring_row][x & (MAP_WIDTH - 1)];
    expand_column(x, y, runs);
    return runs;
}

// For a single edited row y, the three compiles handle y - 1, y and y + 1. Does nothing when no
// edit is under way.
void finish_edit()
{
    if (edit_row == EDIT_ROW_NONE) return;
    compile_edit_row();
    edit_finishing = 1;
    step_edit_row();
    compile_edit_row();
    // Makes the row after the box narrow too, like the one before it.
    edit_first_row = 1;
    step_edit_row();
    compile_edit_row();
    edit_row = EDIT_ROW_NONE;
    edit_finishing = 0;
}

uint32_t make_dirt_colour(const int32_t* px, const int32_t* py, const int32_t* pz)
{
    int32_t x = *px;
    int32_t y = *py;
    int32_t z = *pz;
    int32_t g = z >> 3;
    int32_t a = static_cast<int32_t>(DIRT_GRADIENT[g]);
    int32_t b = static_cast<int32_t>(DIRT_GRADIENT[g + 1]);
    int32_t t = z & 7;
    // Red and blue blend together (no carry between them), green on its own.
    int32_t rb = (a + ((((b & 0xff00ff) - (a & 0xff00ff)) * t) >> 3)) & 0xff00ff;
    int32_t gr = (a + ((((b & 0xff00) - (a & 0xff00)) * t) >> 3)) & 0xff00;
    // Position adds up to 16 to one channel each and the random part up to 7 to all; gradient
    // bytes reach at most 0x80, so no channel overflows.
    int32_t colour = rb + gr + abs((x & 7) - 4) * 0x40000 + abs((y & 7) - 4) * 0x400 + abs((z & 7) - 4) * 4 +
                     (rand15() & 7) * 0x010101;
    return static_cast<uint32_t>(colour) | (DIRT_SHADE << 24);
}

uint32_t make_build_colour(const int32_t*, const int32_t*, const int32_t*)
{
    // The XOR alters only the low three bits of each colour channel, leaving the shade alone. From
    // seed 0 the first result is 1, flipping blue's lowest bit.
    jitter_seed = jitter_seed * 27584621u + 1u;
    return (jitter_seed & 0x070707u) ^ build_colour;
}
