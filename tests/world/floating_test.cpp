#include "platform/random.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"
#include "world/block_actions.h"
#include "world/edit_internal.h"
#include "world/floating_internal.h"
#include "world/heightmap.h"
#include "world/map_file.h"
#include "world/map_store.h"
#include "world/queries.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int32_t GROUND = 40; // top of the flat map the tests start from

void build_run(int32_t x, int32_t y, int32_t z0, int32_t z1)
{
    for (int32_t z = z0; z < z1; z++) build_block({x, y, z}, 0x00806040u);
}

// A destroy in the air records the spans around it as candidates.
void poke(int32_t x, int32_t y, int32_t z)
{
    ASSERT_FALSE(is_voxel_solid(x, y, z));
    destroy_block({x, y, z});
}

bool run_is_solid(int32_t x, int32_t y, int32_t z0, int32_t z1)
{
    for (int32_t z = z0; z < z1; z++) {
        if (!is_voxel_solid(x, y, z)) return false;
    }
    return true;
}

bool run_is_air(int32_t x, int32_t y, int32_t z0, int32_t z1)
{
    for (int32_t z = z0; z < z1; z++) {
        if (is_voxel_solid(x, y, z)) return false;
    }
    return true;
}

class FloatingTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        prepare_edit_engine();
        lay_flat_map(GROUND);
    }
};

TEST_F(FloatingTest, PillarCutInTheMiddleLosesItsTop)
{
    build_run(100, 100, 20, GROUND);
    destroy_block({100, 100, 30});
    update_world();
    EXPECT_TRUE(run_is_air(100, 100, 0, 31));
    EXPECT_TRUE(run_is_solid(100, 100, 31, 64));
    // The stump, the column's last span, is now its only span.
    const SpanHeader* column = column_table[column_index(100, 100)];
    EXPECT_EQ(column->length, 0);
    EXPECT_EQ(column->top_colour_start, 31);
    EXPECT_EQ(floating_count, 0);
    EXPECT_EQ(float_candidate_count, 0);
}

TEST_F(FloatingTest, BridgeGoesWholeWithItsLastSupport)
{
    // Towers at x 100 and x 160, a bridge at z 20 between their tops.
    build_run(100, 100, 20, GROUND);
    build_run(160, 100, 20, GROUND);
    for (int32_t x = 101; x < 160; x++) build_run(x, 100, 20, 21);
    destroy_block({100, 100, 25});
    update_world();
    // Tower 160 still holds the bridge; the cut-off top of tower 100 hangs on it.
    EXPECT_TRUE(run_is_solid(100, 100, 20, 25));
    for (int32_t x = 101; x < 160; x++) EXPECT_TRUE(is_voxel_solid(x, 100, 20)) << x;

    destroy_block({160, 100, 30});
    update_world();
    // The bridge and both towers' tops went; their stumps stay.
    for (int32_t x = 101; x < 160; x++) EXPECT_TRUE(run_is_air(x, 100, 0, GROUND)) << x;
    EXPECT_TRUE(run_is_air(100, 100, 0, 26));
    EXPECT_TRUE(run_is_solid(100, 100, 26, 64));
    EXPECT_TRUE(run_is_air(160, 100, 0, 31));
    EXPECT_TRUE(run_is_solid(160, 100, 31, 64));
}

TEST_F(FloatingTest, SideContactNeedsASharedLevel)
{
    // A tower at (200, 200) over z 20..39; one block placed beside it.
    const struct {
        const char* what;
        BlockPos block;
        bool stays;
    } cases[] = {
        {"beside the tower", {201, 200, 25}, true},
        {"beside the tower's top", {201, 200, 20}, true},
        {"diagonal to the tower", {201, 201, 25}, false},
        {"one level above the tower's top", {201, 200, 19}, false},
    };
    for (const auto& c : cases) {
        SetUp();
        build_run(200, 200, 20, GROUND);
        const BlockPos b = c.block;
        build_block(b, 0x00102030u);
        poke(b.x + 1, b.y, b.z);
        update_world();
        EXPECT_EQ(is_voxel_solid(b.x, b.y, b.z) != 0, c.stays) << c.what;
        EXPECT_TRUE(run_is_solid(200, 200, 20, 64)) << c.what;
    }
}

TEST_F(FloatingTest, ContinuationSpanBelowCountsItsHiddenFirstLevel)
{
    // Column (300, 300) is solid from z 10 to the bottom. Its four side
    // neighbours hold a piece at z 11..14 and rise from the ground at z 20,
    // the flat ground around them too. So the column's voxels 15..19 are
    // coloured and 20 is hidden: the run is split there into a span with
    // bottom colours and a continuation span that is the column's last.
    lay_flat_map(20);
    build_run(300, 300, 10, 20);
    const int32_t side[4][2] = {{299, 300}, {301, 300}, {300, 299}, {300, 301}};
    for (const auto& s : side) build_run(s[0], s[1], 11, 15);
    const SpanHeader* top = column_table[column_index(300, 300)];
    ASSERT_NE(top->length, 0);
    const SpanHeader* below = next_span(top);
    ASSERT_EQ(below->length, 0);
    ASSERT_EQ(below->top_colour_start, 20);
    ASSERT_EQ(below->air_start, 20);
    ASSERT_EQ(below->top_colour_end, 19);

    // The column's upper span touches the ground beside it only at z 20,
    // through the hidden first voxel of the span below it: it is grounded.
    poke(300, 300, 9);
    update_world();
    EXPECT_TRUE(run_is_solid(300, 300, 10, 64));
    for (const auto& s : side) EXPECT_TRUE(run_is_solid(s[0], s[1], 11, 15));
}

TEST_F(FloatingTest, StructureHeldOnlyAcrossTheMapEdgeIsRemoved)
{
    // A solid block over x 509..511, y 99..101, z 20..39, and one voxel at
    // (0, 100, 25): it touches the block only across the wrapped edge, which
    // hides the block's voxel (511, 100, 25).
    for (int32_t y = 99; y <= 101; y++) {
        for (int32_t x = 509; x <= 511; x++) build_run(x, y, 20, GROUND);
    }
    build_block({0, 100, 25}, 0x00102030u);
    ASSERT_EQ(find_voxel_colour(511, 100, 25), nullptr);
    poke(1, 100, 25);
    update_world();
    EXPECT_FALSE(is_voxel_solid(0, 100, 25));
    // The recompile across the edge gave the exposed voxel a dirt colour.
    const VoxelColour* colour = find_voxel_colour(511, 100, 25);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->shade, 63);
}

TEST_F(FloatingTest, BoundsOneColumnFromTheEdgeRecompileTheOppositeEdge)
{
    // A floating voxel; its removal recompiles the column across the edge
    // exactly when its bounds, one column wider than the voxel, reach the edge.
    const struct {
        const char* what;
        BlockPos block;
        BlockPos across; // a column the edge recompile replaces
        bool recompiled;
    } cases[] = {
        {"x 1 reaches x 0: x 511 recompiled", {1, 100, 25}, {511, 100, 0}, true},
        {"x 2 does not", {2, 100, 25}, {511, 100, 0}, false},
        {"x 510 reaches x 511: x 0 recompiled", {510, 100, 25}, {0, 100, 0}, true},
        {"y 1 reaches y 0: y 511 recompiled", {100, 1, 25}, {100, 511, 0}, true},
        {"y 510 reaches y 511: y 0 recompiled", {100, 510, 25}, {100, 0, 0}, true},
        {"y 509 does not", {100, 509, 25}, {100, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SetUp();
        build_block(c.block, 0x00102030u);
        // The poke lies on the side away from the edge, so that its own
        // recompile stays clear of the columns across it.
        const bool low_x = c.block.x < 256;
        const bool low_y = c.block.y < 256;
        if (c.block.x == 100)
            poke(c.block.x, low_y ? c.block.y + 1 : c.block.y - 1, c.block.z);
        else
            poke(low_x ? c.block.x + 1 : c.block.x - 1, c.block.y, c.block.z);
        const SpanHeader* before = column_table[column_index(c.across.x, c.across.y)];
        update_world();
        EXPECT_FALSE(is_voxel_solid(c.block.x, c.block.y, c.block.z)) << c.what;
        EXPECT_EQ(column_table[column_index(c.across.x, c.across.y)] != before, c.recompiled) << c.what;
    }
}

TEST_F(FloatingTest, AtMostThirtyTwoStructuresPerTick)
{
    // 40 single floating voxels, each made a candidate by its own poke. The
    // newest candidates are tested first: the 8 oldest stay.
    for (int32_t i = 0; i < 40; i++) build_block({10 + 3 * i, 50, 30}, 0x00102030u);
    for (int32_t i = 0; i < 40; i++) poke(10 + 3 * i, 51, 30);
    update_world();
    for (int32_t i = 0; i < 40; i++) EXPECT_EQ(is_voxel_solid(10 + 3 * i, 50, 30), i < 8 ? 1 : 0) << i;
    // They were dropped as candidates: the next tick leaves them.
    update_world();
    EXPECT_TRUE(is_voxel_solid(10, 50, 30));
    // A later destroy beside one makes it a candidate again.
    poke(10, 51, 30);
    update_world();
    EXPECT_FALSE(is_voxel_solid(10, 50, 30));
}

TEST_F(FloatingTest, CandidatesYieldOneRecordPerStructure)
{
    // A floating 3 x 1 bar at z 30 and a pillar standing on the ground.
    for (int32_t x = 50; x < 53; x++) build_block({x, 60, 30}, 0x00102030u);
    build_run(70, 60, 30, GROUND);
    const struct {
        const char* what;
        std::vector<BlockPos> candidates;
        int32_t records;
    } cases[] = {
        {"one candidate in the bar", {{51, 60, 30}}, 1},
        {"every span of the bar", {{50, 60, 30}, {51, 60, 30}, {52, 60, 30}}, 1},
        {"in the air", {{51, 60, 29}}, 0},
        {"in a column's last span", {{70, 60, 30}}, 0},
        {"in the ground", {{51, 60, GROUND}}, 0},
        {"grounded pillar, then the bar", {{70, 60, 30}, {50, 60, 30}}, 1},
    };
    for (const auto& c : cases) {
        float_candidate_count = 0;
        for (const BlockPos& p : c.candidates) float_candidates[float_candidate_count++] = p;
        find_floating_structures();
        EXPECT_EQ(floating_count, c.records) << c.what;
        EXPECT_EQ(float_candidate_count, 0) << c.what;
        if (floating_count == 1) {
            const FloatingStructure& s = floating_structures[0];
            EXPECT_EQ(s.end_span - s.first_span, 3) << c.what;
            EXPECT_EQ(s.handled, 0) << c.what;
            EXPECT_EQ(s.min_x, 49) << c.what;
            EXPECT_EQ(s.max_x, 53) << c.what;
            EXPECT_EQ(s.min_y, 59) << c.what;
            EXPECT_EQ(s.max_y, 61) << c.what;
            EXPECT_EQ(s.min_z, 30) << c.what;
            EXPECT_EQ(s.max_z, 30) << c.what;
        }
        floating_count = 0;
    }
}

TEST_F(FloatingTest, CutOutMovesTheRestOfTheColumnUp)
{
    // Column (80, 80): runs [5, 8), a shelf held by a tower at x 78, [10, 11)
    // and [14, 15) of one floating U joined through column (81, 80), and the
    // ground.
    build_run(78, 80, 5, GROUND);
    build_run(79, 80, 5, 8);
    build_run(80, 80, 5, 8);
    build_block({80, 80, 10}, 0x00102030u);
    build_block({80, 80, 14}, 0x00102030u);
    build_run(81, 80, 10, 15);
    const std::vector<uint32_t> before = column_words(80, 80);
    const int32_t first_word = store_word_index(column_table[column_index(80, 80)]);
    const int32_t before_words = static_cast<int32_t>(before.size());

    float_candidates[0] = {81, 80, 10};
    float_candidate_count = 1;
    find_floating_structures();
    ASSERT_EQ(floating_count, 1);
    EXPECT_EQ(remove_floating_structure(0), 1);
    EXPECT_EQ(floating_structures[0].end_span, -1);
    EXPECT_EQ(remove_floating_structure(0), 0);

    EXPECT_TRUE(run_is_solid(80, 80, 5, 8));
    EXPECT_TRUE(run_is_air(80, 80, 8, GROUND));
    EXPECT_TRUE(run_is_air(81, 80, 0, GROUND));
    // One gap now reaches from the end of the top run to the ground: the
    // ground span keeps the air_start of the first span cut out.
    const SpanHeader* top = column_table[column_index(80, 80)];
    EXPECT_EQ(store_word_index(top), first_word);
    const SpanHeader* ground = next_span(top);
    EXPECT_EQ(ground->length, 0);
    EXPECT_EQ(ground->air_start, 8);
    EXPECT_EQ(ground->top_colour_start, GROUND);
    // The ground span's bytes, colours included, moved up unchanged apart
    // from its air_start; the words freed at the end are no longer in use.
    const std::vector<uint32_t> after = column_words(80, 80);
    const int32_t after_words = static_cast<int32_t>(after.size());
    ASSERT_LT(after_words, before_words);
    EXPECT_EQ(after.back(), before.back());
    for (int32_t w = first_word + after_words; w < first_word + before_words; w++) {
        EXPECT_FALSE(is_store_word_used(w)) << w;
    }
    for (int32_t w = first_word; w < first_word + after_words; w++) EXPECT_TRUE(is_store_word_used(w)) << w;
}

// Lays the box [x0, x1) x [y0, y1) of columns from a solidity function, in
// one edit, with dirt colours.
template <class SolidFn> void lay_region(int32_t x0, int32_t y0, int32_t x1, int32_t y1, SolidFn solid)
{
    voxel_colour_fn = make_dirt_colour;
    for (int32_t y = y0; y < y1; y++) {
        for (int32_t x = x0; x < x1; x++) {
            RunList* runs = edit_column(x, y);
            remove_solid_range(runs, 0, MAP_BOTTOM_Z);
            for (int32_t z = 0; z < MAP_BOTTOM_Z;) {
                if (!solid(x, y, z)) {
                    z++;
                    continue;
                }
                int32_t end = z + 1;
                while (end < MAP_BOTTOM_Z && solid(x, y, end)) end++;
                add_solid_range(runs, z, end);
                z = end;
            }
        }
    }
    finish_edit();
}

using Pos = std::array<int32_t, 3>;

std::vector<Pos> candidates()
{
    std::vector<Pos> out;
    for (int32_t i = 0; i < float_candidate_count; i++) {
        out.push_back({float_candidates[i].x, float_candidates[i].y, float_candidates[i].z});
    }
    return out;
}

TEST_F(FloatingTest, DestroyRecordsTheSpansBesideItsBox)
{
    set_column_runs(100, 100, {25, 64});
    set_column_runs(99, 100, {10, 12, 30, 31, 50, 64}); // [30, 31) meets level 30, [10, 12) does not
    set_column_runs(101, 100, {31, 33, 50, 64});        // starts below level 30
    set_column_runs(100, 99, {29, 30, 50, 64});         // ends above level 30
    set_column_runs(100, 101, {30, 31, 50, 64});
    set_column_runs(101, 101, {30, 31, 50, 64}); // diagonal: not visited
    destroy_block({100, 100, 30});
    // Row 99, then row 100 left to right, then row 101; the own column's
    // span [25, 30) meets 29..31, its last span is never recorded.
    const std::vector<Pos> expected = {{99, 100, 30}, {100, 100, 25}, {100, 101, 30}};
    EXPECT_EQ(candidates(), expected);
    // The box's lower corner is left lowered by one.
    EXPECT_EQ(edit_x0, 99);
    EXPECT_EQ(edit_y0, 99);
    EXPECT_EQ(edit_z0, 29);

    // Every destroy records; a build does not.
    const struct {
        const char* what;
        void (*act)(BlockPos);
        bool records;
    } actions[] = {
        {"destroy one", destroy_block, true},
        {"destroy three", destroy_three_blocks, true},
        {"destroy a cube", destroy_block_cube, true},
        {"build", [](BlockPos p) { build_block(p, 0x00102030u); }, false},
    };
    for (const auto& a : actions) {
        float_candidate_count = 0;
        a.act({100, 100, 31});
        EXPECT_EQ(float_candidate_count > 0, a.records) << a.what;
    }
}

TEST_F(FloatingTest, FullCandidateListTakesNoMore)
{
    set_column_runs(100, 99, {30, 31, 50, 64});
    set_column_runs(100, 101, {30, 31, 50, 64});
    float_candidate_count = MAX_FLOAT_CANDIDATES - 1;
    destroy_block({100, 100, 30});
    EXPECT_EQ(float_candidate_count, MAX_FLOAT_CANDIDATES);
    EXPECT_EQ(candidates().back(), (Pos{100, 99, 30}));
    destroy_block({100, 100, 20});
    EXPECT_EQ(float_candidate_count, MAX_FLOAT_CANDIDATES);
    EXPECT_EQ(edit_x0, 100); // nothing done, not even the lowering
}

TEST_F(FloatingTest, StructureTooLargeForTheFloodStackStays)
{
    // A floating checkerboard above the bottom layer: columns with one run
    // over z 0..59 beside combs of 30 one-voxel runs, on even levels in even
    // columns and on odd levels in odd ones, so that no voxel of a tall
    // column is hidden and it stays one span. Every tall column touches all
    // 120 comb spans around it: each of its steps pushes dozens of spans. A
    // 6 x 6 board is removed; a 40 x 40 board, of far fewer than 65536
    // spans, fills the stack and stays.
    const struct {
        int32_t side;
        bool removed;
    } cases[] = {{6, true}, {40, false}};
    for (const auto& c : cases) {
        lay_flat_map(63);
        lay_region(100, 100, 100 + c.side, 100 + c.side, [](int32_t x, int32_t y, int32_t z) {
            return z < 60 && ((x + y) % 2 == 0 || z % 2 == x % 2);
        });
        poke(100, 99, 0);
        update_world();
        EXPECT_LT(span_hash_count, SPAN_HASH_ENTRIES) << c.side;
        EXPECT_EQ(is_voxel_solid(100, 100, 0) == 0, c.removed) << c.side;
        EXPECT_EQ(is_voxel_solid(101, 100, 31) == 0, c.removed) << c.side;
    }
}

TEST_F(FloatingTest, FullSpanSetEndsEveryLaterTestOfThePass)
{
    // A floating snake one column wide of more than 65536 spans: rows of
    // 256 columns on every other row, joined at alternate ends. Its test
    // fills the set without ever holding more than a few pending spans.
    lay_region(0, 0, 256, 512, [](int32_t x, int32_t y, int32_t z) {
        if (z >= GROUND) return true;
        const bool joint = y % 2 == 1 && x == ((y / 2) % 2 == 0 ? 255 : 0);
        return z == 20 && (y % 2 == 0 || joint);
    });
    build_block({300, 300, 20}, 0x00102030u); // a floating voxel elsewhere
    poke(301, 300, 20);                       // the older candidate, tested last
    poke(0, 1, 20);
    update_world();
    EXPECT_TRUE(is_voxel_solid(0, 0, 20));
    EXPECT_TRUE(is_voxel_solid(300, 300, 20));
    EXPECT_EQ(span_hash_count, SPAN_HASH_ENTRIES);
    // Tested alone in the next tick, the voxel goes.
    poke(301, 300, 20);
    update_world();
    EXPECT_FALSE(is_voxel_solid(300, 300, 20));
    EXPECT_TRUE(is_voxel_solid(0, 0, 20));
}

TEST_F(FloatingTest, MapLoadsDropHeldRecords)
{
    floating_count = 3;
    build_map_from_heightmap(gen_heightmap);
    EXPECT_EQ(floating_count, 0);
    lay_flat_map(GROUND);
    floating_count = 3;
    parse_map();
    EXPECT_EQ(floating_count, 0);
}

TEST(SpanHash, RekeyAndPartialResetKeepEveryChainTrue)
{
    for (int32_t count : {100, 3000}) {
        reset_floating_structures();
        reset_span_hash();
        for (int32_t i = 0; i < count; i++) span_hash_insert(1000 + 7 * i);
        // Move every third entry to a key far away, cut every fifth out.
        for (int32_t i = 0; i < count; i += 3) span_hash_rekey(1000 + 7 * i, 900000 + i);
        for (int32_t i = 0; i < count; i += 5)
            span_hash_rekey(i % 3 == 0 ? 900000 + i : 1000 + 7 * i, SPAN_NONE);
        span_hash_rekey(123, 456); // absent: nothing happens
        EXPECT_EQ(span_hash_find(456), -1);
        for (int32_t i = 0; i < count; i++) {
            const int32_t key = i % 5 == 0 ? SPAN_NONE : i % 3 == 0 ? 900000 + i : 1000 + 7 * i;
            if (key == SPAN_NONE) continue;
            EXPECT_EQ(span_hash_find(key), i) << count << " " << i;
            if (i % 3 == 0) {
                EXPECT_EQ(span_hash_find(1000 + 7 * i), -1) << i;
            }
        }
        reset_span_hash();
        EXPECT_EQ(span_hash_count, 0);
        for (int32_t b = 0; b < SPAN_HASH_HEADS; b++) ASSERT_EQ(span_hash_heads[b], -1) << count << " " << b;
    }
}

// Naive check over voxels: which solid voxels of the box are joined, through
// face neighbours (no wrap), to the run that holds z 63 of a column. The
// columns around the box must be flat (one run).
struct SupportMap {
    int32_t x0, y0, x1, y1;
    std::vector<uint8_t> state; // 0 air, 1 supported, 2 unsupported
    uint8_t at(int32_t x, int32_t y, int32_t z) const
    {
        return state[((static_cast<size_t>(y - y0) * (x1 - x0)) + (x - x0)) * MAP_HEIGHT + z];
    }
    int32_t unsupported() const
    {
        int32_t n = 0;
        for (uint8_t s : state) n += s == 2;
        return n;
    }
};

SupportMap map_support(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    SupportMap m{x0, y0, x1, y1, {}};
    const int32_t w = x1 - x0;
    m.state.assign(static_cast<size_t>(w) * (y1 - y0) * MAP_HEIGHT, 0);
    std::vector<size_t> todo;
    auto index = [&](int32_t x, int32_t y, int32_t z) {
        return ((static_cast<size_t>(y - y0) * w) + (x - x0)) * MAP_HEIGHT + z;
    };
    for (int32_t y = y0; y < y1; y++) {
        for (int32_t x = x0; x < x1; x++) {
            RunList runs;
            expand_column(x, y, &runs);
            for (int32_t i = 0;; i += 2) {
                const bool bottom = runs.ints[i + 1] == MAP_HEIGHT;
                for (int32_t z = runs.ints[i]; z < runs.ints[i + 1]; z++) {
                    m.state[index(x, y, z)] = bottom ? 1 : 2;
                    if (bottom) todo.push_back(index(x, y, z));
                }
                if (bottom) break;
            }
        }
    }
    while (!todo.empty()) {
        const size_t i = todo.back();
        todo.pop_back();
        const int32_t z = static_cast<int32_t>(i % MAP_HEIGHT);
        const int32_t x = x0 + static_cast<int32_t>((i / MAP_HEIGHT) % w);
        const int32_t y = y0 + static_cast<int32_t>(i / MAP_HEIGHT / w);
        const int32_t n[6][3] = {{x - 1, y, z}, {x + 1, y, z}, {x, y - 1, z},
                                 {x, y + 1, z}, {x, y, z - 1}, {x, y, z + 1}};
        for (const auto& p : n) {
            if (p[0] < x0 || p[0] >= x1 || p[1] < y0 || p[1] >= y1 || p[2] < 0 || p[2] >= MAP_HEIGHT)
                continue;
            const size_t j = index(p[0], p[1], p[2]);
            if (m.state[j] == 2) {
                m.state[j] = 1;
                todo.push_back(j);
            }
        }
    }
    return m;
}

// Rugged ground with caves, under a field of slabs at z 18..19, each on one
// pillar, some joined to the next by a bridge: pieces that a few destroys
// cut loose.
int32_t rugged_ground(int32_t x, int32_t y)
{
    return 30 + ((x * 7 + y * 3) % 11);
}

bool rugged_solid(int32_t x, int32_t y, int32_t z, const std::vector<int32_t>& caves)
{
    const int32_t cx = x % 6, cy = y % 6;
    const bool bridged = (x / 6 + y / 6) % 3 == 0;
    if (z >= 18 && z < 20 && cx < 5 && cy < 5) return true;
    if (z == 18 && bridged && cx == 5 && cy == 2) return true;
    if (cx == 2 && cy == 2 && z >= 18) return true;
    bool solid = z >= rugged_ground(x, y);
    for (size_t i = 0; i + 3 < caves.size(); i += 4) {
        const int32_t dx = x - caves[i], dy = y - caves[i + 1], dz = z - caves[i + 2];
        if (dx * dx + dy * dy + dz * dz < caves[i + 3]) solid = false;
    }
    return solid;
}

TEST_F(FloatingTest, RemovalMatchesAVoxelFloodFillOnRandomMaps)
{
    // A rugged 48 x 48 area; the BFS box adds the flat columns around it.
    const int32_t ax0 = 200, ay0 = 300, ax1 = 248, ay1 = 348;
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SetUp();
        srand15(seed);
        std::vector<int32_t> caves;
        for (int i = 0; i < 40; i++) {
            caves.push_back(ax0 + rand15() % (ax1 - ax0));
            caves.push_back(ay0 + rand15() % (ay1 - ay0));
            caves.push_back(20 + rand15() % 40);
            caves.push_back(4 + rand15() % 30);
        }
        lay_region(ax0, ay0, ax1, ay1,
                   [&](int32_t x, int32_t y, int32_t z) { return rugged_solid(x, y, z, caves); });
        remove_all_floating();
        SupportMap before = map_support(ax0 - 1, ay0 - 1, ax1 + 1, ay1 + 1);
        ASSERT_EQ(before.unsupported(), 0) << "seed " << seed;

        int32_t removed_ticks = 0;
        for (int tick = 0; tick < 60; tick++) {
            const int actions = 1 + rand15() % 3;
            for (int a = 0; a < actions; a++) {
                // Mostly into the slabs and beside or onto their pillars.
                int32_t x = ax0 + 1 + rand15() % (ax1 - ax0 - 2);
                int32_t y = ay0 + 1 + rand15() % (ay1 - ay0 - 2);
                if (rand15() % 2 == 0) {
                    x = std::clamp(x / 6 * 6 + 1 + rand15() % 3, ax0 + 1, ax1 - 2);
                    y = std::clamp(y / 6 * 6 + 1 + rand15() % 3, ay0 + 1, ay1 - 2);
                }
                const int32_t z = rand15() % 4 == 0 ? 10 + rand15() % 52 : 17 + rand15() % 12;
                const BlockPos p = {x, y, z};
                switch (rand15() % 3) {
                case 0:
                    destroy_block(p);
                    break;
                case 1:
                    destroy_three_blocks(p);
                    break;
                default:
                    destroy_block_cube(p);
                    break;
                }
            }
            before = map_support(ax0 - 1, ay0 - 1, ax1 + 1, ay1 + 1);
            const bool candidates_full = float_candidate_count >= MAX_FLOAT_CANDIDATES;
            // update_world, in its three steps, to see whether a limit was met.
            find_floating_structures();
            const bool limited =
                candidates_full || floating_count >= MAX_FLOATING || span_hash_count >= FLOOD_STACK_ENTRIES;
            remove_new_floating_structures();
            drop_removed_structures();
            const SupportMap after = map_support(ax0 - 1, ay0 - 1, ax1 + 1, ay1 + 1);
            int32_t wrong = 0;
            for (size_t i = 0; i < before.state.size(); i++) {
                // Grounded voxels always stay; within the limits exactly
                // the unsupported ones go.
                if (before.state[i] == 1 && after.state[i] != 1) wrong++;
                if (!limited && before.state[i] == 2 && after.state[i] != 0) wrong++;
            }
            ASSERT_EQ(wrong, 0) << "seed " << seed << " tick " << tick;
            if (before.unsupported() > 0) removed_ticks++;
        }
        // The destroys did cut pieces loose.
        EXPECT_GT(removed_ticks, 3) << "seed " << seed;
    }
}

TEST_F(FloatingTest, MapFileWithAFloatingIslandIsServedWithoutIt)
{
    // An island of 5 x 5 columns at z 20..22, one of them across the x edge.
    for (int32_t y = 100; y < 105; y++) {
        for (int32_t x = 509; x < 514; x++) build_run(x & 511, y, 20, 23);
    }
    // A pillar holding a shelf: both stay.
    build_run(200, 200, 20, GROUND);
    build_run(201, 200, 20, 22);
    TempDir dir;
    const std::string path = dir.file("island.vxl");
    ASSERT_EQ(save_map(path.c_str()), 1);
    lay_flat_map(GROUND);
    ASSERT_EQ(read_map_file(std::fopen(path.c_str(), "rb")), 1);
    parse_map();
    ASSERT_TRUE(is_voxel_solid(0, 102, 21));
    remove_all_floating();
    for (int32_t y = 100; y < 105; y++) {
        for (int32_t x = 509; x < 514; x++) EXPECT_TRUE(run_is_air(x & 511, y, 0, GROUND)) << x << " " << y;
    }
    EXPECT_TRUE(run_is_solid(200, 200, 20, 64));
    EXPECT_TRUE(run_is_solid(201, 200, 20, 22));
    EXPECT_EQ(floating_count, 0);
}

} // namespace
