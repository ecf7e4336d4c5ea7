/*
 * Times the removal of map structures that have lost their hold on the ground, both through
 * update_world after a small dig and through remove_all_floating over a whole map. Each benchmark
 * first replaces the global map, either with generated terrain or with a rugged one full of caves
 * and loose shelves. The code then edits that shared state, so what one pass changes must be
 * rebuilt, restored or left behind before the next. Where setup happens inside the loop, only the
 * engine call is clocked and reported as manual time.
 */
#include "mapgen/terrain.h"
#include "platform/random.h"
#include "world/block_actions.h"
#include "world/edit_internal.h"
#include "world/floating_internal.h"
#include "world/map_file.h"
#include "world/map_store.h"
#include "world/queries.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The benchmarks share one process, so the arena is allocated only when none exists yet.
void prepare_engine()
{
    if (!edit_arena && alloc_edit_arena() != 0) std::abort();
    reset_row_cache();
}

// The last call clears whatever the generator left loose, so later updates deal only with what a
// benchmark cuts free.
void load_generated_map()
{
    prepare_engine();
    generate_heightmap(1);
    build_map_from_heightmap(gen_heightmap);
    parse_map();
    remove_all_floating();
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The corner of a w x h box whose columns all lie at least `clear` levels
// below z 0, or x = -1.
void find_low_box(int32_t w, int32_t h, int32_t clear, int32_t* bx, int32_t* by)
{
    // z grows downwards, so a top of at least `clear` leaves z 0 to clear - 1 empty. The first
    // fitting box wins; if none fits, by stays unwritten and callers must test bx first.
    for (int32_t y = 0; y + h < MAP_WIDTH; y += 8) {
        for (int32_t x = 0; x + w < MAP_WIDTH; x += 8) {
            bool ok = true;
            for (int32_t j = 0; j < h && ok; j++) {
                for (int32_t i = 0; i < w && ok; i++) ok = get_column_top(x + i, y + j) >= clear;
            }
            if (ok) {
                *bx = x;
                *by = y;
                return;
            }
        }
    }
    *bx = -1;
}

// One destroy frees a floating slab of 40 x 50 = 2000 spans at z 1, held
// until then by one pillar at its corner; the tick's update removes it.
void BM_update_world_frees_2000_span_structure(benchmark::State& state)
{
    load_generated_map();
    int32_t x0, y0;
    find_low_box(40, 50, 4, &x0, &y0);
    if (x0 < 0) {
        state.SkipWithError("no low area on the generated map");
        return;
    }
    voxel_colour_fn = make_dirt_colour;
    for (auto _ : state) {
        // The slab is laid anew on each pass, because the update of the pass before removed it.
        for (int32_t y = y0; y < y0 + 50; y++) {
            for (int32_t x = x0; x < x0 + 40; x++) {
                RunList* runs = edit_column(x, y);
                // The end of a range is exclusive: 1, 2 fills z 1 alone. The pillar below it runs
                // to the column's top, so a top of 10 gives z 1 to 9.
                add_solid_range(runs, 1, 2);
                if (x == x0 && y == y0) add_solid_range(runs, 1, get_column_top(x, y));
            }
        }
        finish_edit();
        // Cuts the pillar right under the slab, before the clock starts, so only the update is
        // timed.
        destroy_block({x0, y0, 2});
        const Clock::time_point start = Clock::now();
        update_world();
        state.SetIterationTime(seconds_since(start));
        // A voxel in the middle of the slab stands for the whole: if it is still solid, the time
        // measured no removal.
        if (is_voxel_solid(x0 + 20, y0 + 25, 1)) state.SkipWithError("the slab stayed");
    }
}
BENCHMARK(BM_update_world_frees_2000_span_structure)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The common case: digging into the ground beside columns at least as high.
// Each candidate is grounded at its first side contact. Argument 0 digs one
// block, 1 blows a grenade's 3 x 3 x 3 box.
void BM_update_world_frees_nothing(benchmark::State& state)
{
    load_generated_map();
    const bool grenade = state.range(0) == 1;
    std::vector<BlockPos> digs;
    // The margin of 2 keeps the neighbour test on the map, and the spacing of 5 keeps the tested
    // crosses of two sites apart.
    for (int32_t y = 2; y < MAP_WIDTH - 2; y += 5) {
        for (int32_t x = 2; x < MAP_WIDTH - 2; x += 5) {
            const int32_t top = get_column_top(x, y);
            // Keeps the dig level, top + 2, at 60 or less.
            if (top > 58) continue;
            bool walled = true;
            // Only the cross counts, as i * j is 0 on the two axes: the centre and two columns
            // each way. A smaller z is higher, so <= top means at least as high.
            for (int32_t j = -2; j <= 2; j++) {
                for (int32_t i = -2; i <= 2; i++)
                    walled = walled && (i * j != 0 || get_column_top(x + i, y + j) <= top);
            }
            // With a top of 30 the single block dug is z 32, which leaves z 30 and 31 over the
            // hole, held by their sides.
            if (walled) digs.push_back({x, y, top + 2});
        }
    }
    size_t i = 0;
    int32_t candidates = 0;
    for (auto _ : state) {
        const BlockPos p = digs[i++ % digs.size()];
        if (grenade)
            destroy_block_cube(p);
        else
            destroy_block(p);
        candidates += float_candidate_count;
        const Clock::time_point start = Clock::now();
        update_world();
        state.SetIterationTime(seconds_since(start));
    }
    // kAvgIterations divides the sum by the passes: 300 candidates over 100 digs show as 3.
    state.counters["candidates"] = benchmark::Counter(candidates, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_update_world_frees_nothing)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The load has already removed everything loose, so this times the search when there is nothing to
// find, and no pass needs a restore.
void BM_remove_all_floating_generated_map(benchmark::State& state)
{
    load_generated_map();
    for (auto _ : state) remove_all_floating();
}
BENCHMARK(BM_remove_all_floating_generated_map)->Unit(benchmark::kMillisecond);

// Lattice noise in 0..1 from an integer hash, blended between lattice points.
float lattice(int32_t x, int32_t y, int32_t z)
{
    // Unsigned arithmetic lets the products wrap without undefined behaviour.
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xffff) / 65535.0f;
}

float noise3(float x, float y, float z)
{
    // floor, unlike a plain cast, also rounds negative values down, which keeps the fractions in
    // 0..1.
    const int32_t ix = static_cast<int32_t>(std::floor(x)), iy = static_cast<int32_t>(std::floor(y)),
                  iz = static_cast<int32_t>(std::floor(z));
    const float fx = x - ix, fy = y - iy, fz = z - iz;
    float v = 0.0f;
    // The bits of c pick a cell corner: 5 is dx 1, dy 0, dz 1. The eight weights sum to 1, so the
    // result stays in 0..1.
    for (int c = 0; c < 8; c++) {
        const int32_t dx = c & 1, dy = (c >> 1) & 1, dz = c >> 2;
        const float w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy) * (dz ? fz : 1 - fz);
        // The mask repeats the pattern every 64 lattice points in x and y; at a scale of 6 that is
        // 384 blocks.
        v += w * lattice((ix + dx) & 63, (iy + dy) & 63, iz + dz);
    }
    return v;
}

// Hills, with cave blobs and winding tunnels under them and shelves of rock
// above them, many of them loose: several runs in most columns.
bool rugged_solid(int32_t x, int32_t y, int32_t z)
{
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // The surface lies between z 16 and 36.
    const int32_t ground = 26 + static_cast<int32_t>(10.0f * std::sin(fx / 37.0f) * std::cos(fy / 29.0f));
    if (z >= ground) {
        if (noise3(fx / 9.0f, fy / 9.0f, static_cast<float>(z) / 6.0f) > 0.62f) return false;
        const float band = 44.0f + 8.0f * std::sin(fx / 23.0f + 3.0f * std::sin(fy / 41.0f));
        // A band centre of 44 opens z 43 to 45. Of every 16 rows in y the last 7 stay uncut, which
        // breaks the tunnels up.
        if (std::fabs(band - static_cast<float>(z)) < 1.8f && std::fmod(fy, 16.0f) < 9.0f) return false;
        return true;
    }
    // Ground at 26 puts shelves at z 19 to 20 and 12 to 13. The noise takes the shelf's level, not
    // z, so both layers share one outline.
    for (int32_t shelf : {ground - 6, ground - 13}) {
        if (z >= shelf - 1 && z <= shelf && noise3(fx / 6.0f, fy / 6.0f, static_cast<float>(shelf)) > 0.55f)
            return true;
    }
    return false;
}

// The table holds raw pointers into column_store, so an image is good only for the same store in
// the same process.
struct StoreImage {
    std::vector<uint32_t> words;
    std::vector<uint32_t> used;
    std::vector<SpanHeader*> table;
    int32_t cursor;
};

void save_store(StoreImage* image)
{
    image->words.assign(column_store, column_store + COLUMN_STORE_DWORDS);
    image->used.assign(column_store_used, column_store_used + COLUMN_STORE_USED_WORDS);
    image->table.assign(column_table, column_table + MAP_COLUMNS);
    image->cursor = column_store_cursor;
}

// All four parts go back together, or the table and cursor would not match the words. The sizes
// come from the image, which save_store must have filled.
void restore_store(const StoreImage& image)
{
    std::memcpy(column_store, image.words.data(), image.words.size() * sizeof(uint32_t));
    std::memcpy(column_store_used, image.used.data(), image.used.size() * sizeof(uint32_t));
    std::memcpy(column_table, image.table.data(), image.table.size() * sizeof(SpanHeader*));
    column_store_cursor = image.cursor;
}

// The rugged map as a server loads it: laid through the edit engine, saved,
// read back and parsed, so that its columns lie back to back.
bool load_rugged_map(int32_t* map_bytes)
{
    prepare_engine();
    for (HeightmapCell& c : gen_heightmap) c = {0x40, 0x50, 0x60, 63};
    build_map_from_heightmap(gen_heightmap);
    voxel_colour_fn = make_dirt_colour;
    for (int32_t y = 0; y < MAP_WIDTH; y++) {
        for (int32_t x = 0; x < MAP_WIDTH; x++) {
            RunList* runs = edit_column(x, y);
            // Gathers solid levels into runs of at most 64: solid z 20 to 39 becomes the range 20,
            // 40, and the scan goes on at 40.
            for (int32_t z = 0; z < MAP_BOTTOM_Z;) {
                if (!rugged_solid(x, y, z)) {
                    z++;
                    continue;
                }
                int32_t end = z + 1;
                while (end < MAP_BOTTOM_Z && rugged_solid(x, y, end) && end - z < 64) end++;
                add_solid_range(runs, z, end);
                z = end;
            }
        }
    }
    finish_edit();
    const std::string path = (std::filesystem::temp_directory_path() / "kyr_bench_rugged.vxl").string();
    if (!save_map(path.c_str())) return false;
    const bool read = read_map_file(std::fopen(path.c_str(), "rb")) == 1;
    // Deleted before the result is tested, so a failed read leaves no file behind.
    std::filesystem::remove(path);
    if (!read) return false;
    parse_map();
    *map_bytes = (column_store_cursor - 1) * 4;
    return true;
}

void BM_remove_all_floating_rugged_map(benchmark::State& state)
{
    int32_t map_bytes = 0;
    if (!load_rugged_map(&map_bytes)) {
        state.SkipWithError("the rugged map could not be laid");
        return;
    }
    int64_t spans = 0;
    int64_t columns_with_several = 0;
    for (const SpanHeader* column : column_table) {
        int32_t n = 1;
        // A length of 0 marks a column's last span, so n starts at 1 to count it.
        for (const SpanHeader* s = column; s->length != 0; s = next_span(s)) n++;
        spans += n;
        columns_with_several += n > 1;
    }
    StoreImage image;
    save_store(&image);
    int32_t solid_before = 0, solid_after = 0;
    for (auto _ : state) {
        // Removal changes the map, so each pass gets the loose pieces back first, outside the
        // timed part.
        restore_store(image);
        const Clock::time_point start = Clock::now();
        remove_all_floating();
        state.SetIterationTime(seconds_since(start));
    }
    // The store still holds the last pass's result, so the count after removal comes first and the
    // restore then gives the count before. Every fourth column each way is read, one in 16, so the
    // counter is a sample and not a total.
    for (int32_t x = 0; x < MAP_WIDTH; x += 4) {
        for (int32_t y = 0; y < MAP_WIDTH; y += 4) {
            for (int32_t z = 0; z < MAP_BOTTOM_Z; z++) solid_after += is_voxel_solid(x, y, z);
        }
    }
    restore_store(image);
    for (int32_t x = 0; x < MAP_WIDTH; x += 4) {
        for (int32_t y = 0; y < MAP_WIDTH; y += 4) {
            for (int32_t z = 0; z < MAP_BOTTOM_Z; z++) solid_before += is_voxel_solid(x, y, z);
        }
    }
    state.counters["map_MiB"] = map_bytes / 1048576.0;
    state.counters["spans_per_column"] = static_cast<double>(spans) / MAP_COLUMNS;
    state.counters["columns_with_2+_spans_%"] =
        100.0 * static_cast<double>(columns_with_several) / MAP_COLUMNS;
    state.counters["sampled_voxels_removed"] = solid_before - solid_after;
}
BENCHMARK(BM_remove_all_floating_rugged_map)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
