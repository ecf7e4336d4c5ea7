/*
 * Tests the edit engine from the bottom up: run lists, the colour callbacks, the row cache's
 * placement, and then whole edits on a flat map. An edit opens columns with edit_column, changes
 * their runs and ends with finish_edit, which compiles the changed columns and their face
 * neighbours into new span lists. The tests read these lists word by word, or compare column
 * pointers from before and after to see which columns were compiled. Engine state such as the
 * colour callback and the store cursor is global, so the fixture sets up what its tests rely on.
 */
#include "platform/random.h"
#include "support/world_fixture.h"
#include "world/edit_internal.h"
#include "world/queries.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A run list carries no count: it ends with the pair whose end is 64. A list without that pair
// would send this loop past the array.
std::vector<int32_t> pairs_of(const RunList& r)
{
    std::vector<int32_t> v;
    for (int32_t i = 0;; i += 2) {
        v.push_back(r.ints[i]);
        v.push_back(r.ints[i + 1]);
        if (r.ints[i + 1] == 64) return v;
    }
}

RunList run_list(std::initializer_list<int32_t> pairs)
{
    RunList r;
    // The filler is not zero, so code that reads beyond the last pair meets a senseless level
    // instead of a harmless 0.
    memset(&r, 0x55, sizeof r); // what lies after the last pair has no meaning
    int32_t i = 0;
    for (int32_t v : pairs) r.ints[i++] = v;
    return r;
}

TEST(RunListEdits, RemoveAndAddSolidRanges)
{
    enum Op { REMOVE, ADD };
    struct Case {
        Op op;
        std::vector<int32_t> before;
        int32_t z0, z1;
        std::vector<int32_t> after;
    };
    // Ranges and runs are both half-open. Removing [15, 35) from {10, 20, 30, 64} ends the first
    // run at 15 and starts the second at 35. Adding [25, 30) to the same runs merges with the
    // second, because its top is exactly 30.
    const Case cases[] = {
        {REMOVE, {10, 64}, 20, 21, {10, 20, 21, 64}},         // split in the middle
        {REMOVE, {10, 64}, 10, 11, {11, 64}},                 // top voxel
        {REMOVE, {10, 64}, 0, 5, {10, 64}},                   // air already
        {REMOVE, {10, 64}, 5, 12, {12, 64}},                  // from the air into the run
        {REMOVE, {10, 20, 30, 64}, 15, 35, {10, 15, 35, 64}}, // across a gap
        {REMOVE, {10, 20, 30, 64}, 19, 20, {10, 19, 30, 64}}, // run's last voxel
        {REMOVE, {10, 20, 30, 64}, 5, 40, {40, 64}},          // swallows a whole run
        {REMOVE, {10, 20, 30, 64}, 10, 30, {30, 64}},         // exactly one run
        {REMOVE, {2, 4, 6, 8, 10, 12, 20, 64}, 3, 11, {2, 3, 11, 12, 20, 64}},
        {REMOVE, {0, 64}, 0, 63, {63, 64}},                   // all but the bottom level
        {REMOVE, {10, 20, 30, 64}, 20, 30, {10, 20, 30, 64}}, // the gap itself
        {ADD, {10, 64}, 9, 10, {9, 64}},                      // on top, touching
        {ADD, {10, 64}, 5, 6, {5, 6, 10, 64}},                // in mid-air
        {ADD, {10, 20, 21, 64}, 20, 21, {10, 64}},            // fills a one-voxel gap
        {ADD, {10, 20, 30, 64}, 20, 22, {10, 22, 30, 64}},    // grows a run downward
        {ADD, {10, 20, 30, 64}, 25, 30, {10, 20, 25, 64}},    // touches the next run's top
        {ADD, {2, 4, 6, 8, 10, 12, 20, 64}, 3, 11, {2, 12, 20, 64}},
        {ADD, {2, 4, 6, 8, 10, 12, 20, 64}, 0, 63, {0, 64}}, // merges everything
        {ADD, {10, 64}, 12, 14, {10, 64}},                   // solid already
        {ADD, {5, 6, 10, 64}, 0, 1, {0, 1, 5, 6, 10, 64}},   // new first run
    };
    for (const Case& c : cases) {
        // The empty list is all filler, and the case's pairs are then written over its start.
        RunList r = run_list({});
        for (size_t i = 0; i < c.before.size(); i++) r.ints[i] = c.before[i];
        if (c.op == ADD)
            add_solid_range(&r, c.z0, c.z1);
        else
            remove_solid_range(&r, c.z0, c.z1);
        EXPECT_EQ(pairs_of(r), c.after)
            << (c.op == ADD ? "add [" : "remove [") << c.z0 << ", " << c.z1 << ")";
    }
}

TEST(VoxelColours, DirtGradient)
{
    // A seed whose first draw has rand & 7 == 0, found rather than assumed.
    uint32_t seed = 0;
    // Reseeding at each step makes the draw tested here the same one the colour function gets
    // after srand15(seed).
    for (;; seed++) {
        srand15(seed);
        if ((rand15() & 7) == 0) break;
    }
    const int32_t x = 4, y = 4;
    for (auto [z, expected] : {std::pair{0, 0x3f506060u}, std::pair{63, 0x3f32211du}}) {
        // The colour function draws a random number itself, so without a new seed the second level
        // would get a different noise value.
        srand15(seed);
        EXPECT_EQ(make_dirt_colour(&x, &y, &z), expected) << "z " << z;
    }
    // The random part is the same 0..7 on all three channels.
    srand15(seed);
    // Skips the seed's first draw, whose noise is 0, and reads the second. The same skip after the
    // next reseed makes the colour function use that second draw.
    rand15();
    int noise = rand15() & 7;
    srand15(seed);
    rand15();
    const int32_t z = 0;
    // Multiplying by 0x010101 puts the noise on all three channels. At most 7 is added to 0x50 or
    // 0x60, so nothing carries over.
    EXPECT_EQ(make_dirt_colour(&x, &y, &z), 0x3f506060u + uint32_t(noise) * 0x010101u);
}

TEST(VoxelColours, BuildJitter)
{
    // The jitter runs on its own seed, which moves on with each call, so these checks depend on
    // their order. From 0 the first call changes blue by 1, and the second adds 4 to red and 6 to
    // blue.
    jitter_seed = 0;
    build_colour = 0x7f102030u;
    const int32_t x = 1, y = 2, z = 3;
    EXPECT_EQ(make_build_colour(&x, &y, &z), 0x7f102031u);
    EXPECT_EQ(jitter_seed, 1u);
    EXPECT_EQ(make_build_colour(&x, &y, &z), 0x7f142036u);
    EXPECT_EQ(jitter_seed, 0x1a4e86eu);
}

TEST(EditArena, RowCacheIsTheArenaRoundedUpToEight)
{
    prepare_edit_engine();
    uintptr_t arena = reinterpret_cast<uintptr_t>(edit_arena);
    uintptr_t cache = reinterpret_cast<uintptr_t>(row_cache);
    EXPECT_EQ(cache % 8, 0u);
    EXPECT_GE(cache, arena);
    EXPECT_LT(cache - arena, 8u);
    // Rounding up can skip as many as 7 bytes, and the cache must still fit behind them.
    EXPECT_LE(cache - arena + sizeof(RowCache), size_t(ROW_CACHE_BYTES));
}

// Counts the colours the callback hands out.
int callback_calls = 0;
// The level sits in the low byte and the top byte is 1, so an expected word such as 0x0100000a
// reads as level 10 and cannot be mistaken for a colour laid with the map.
uint32_t counting_colour(const int32_t*, const int32_t*, const int32_t* z)
{
    callback_calls++;
    return 0x01000000u | uint32_t(*z);
}

// Prepares the engine and installs the counting callback. Laying the flat map does not call it, so
// the count covers the edits of the test alone.
class EditTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        prepare_edit_engine();
        voxel_colour_fn = counting_colour;
        callback_calls = 0;
    }
    // A row still open here would mean an edit without its finish_edit, and its leftovers would
    // run into the next test.
    void TearDown() override { EXPECT_EQ(edit_row, EDIT_ROW_NONE); }

    // The columns whose span lists moved since `before` (every recompile takes
    // new words at the cursor), in the order they were compiled.
    static std::vector<std::pair<int, int>> recompiled_since(const std::vector<SpanHeader*>& before)
    {
        std::vector<std::pair<SpanHeader*, int>> moved;
        for (int i = 0; i < MAP_COLUMNS; i++)
            if (column_table[i] != before[i]) moved.push_back({column_table[i], i});
        // Sorting by address gives the compile order, as long as the cursor moves only upward
        // during the edit.
        std::sort(moved.begin(), moved.end());
        std::vector<std::pair<int, int>> xy;
        for (auto& m : moved) xy.push_back({m.second % 512, m.second / 512});
        return xy;
    }
    static std::vector<SpanHeader*> table()
    {
        return std::vector<SpanHeader*>(column_table, column_table + MAP_COLUMNS);
    }
};

// The first span has a header and the colours of levels 10 and 19; 11..18 are hidden by solid
// neighbours. The last span has length 0, air from 20 and the colour of level 30. That makes five
// words.
TEST_F(EditTest, TwoRunColumnBetweenSolidNeighboursIsTwentyBytes)
{
    lay_flat_map(0, 0x7f000000u);
    set_column_runs(100, 100, {10, 20, 30, 64});
    EXPECT_EQ(column_words(100, 100), (std::vector<uint32_t>{span_word(3, 10, 10, 0), 0x0100000a, 0x01000013,
                                                             span_word(0, 30, 30, 20), 0x0100001e}));
    EXPECT_EQ(get_column_size(column_table[column_index(100, 100)]), 20);
}

TEST_F(EditTest, FullColumnAmongSolidNeighboursIsOneSpanOfEightBytes)
{
    lay_flat_map(0, 0x7f0000aau);
    set_column_runs(7, 7, {0, 64});
    EXPECT_EQ(column_words(7, 7), (std::vector<uint32_t>{span_word(0, 0, 0, 0), 0x7f0000aau}));
    // Level 0 is the one visible voxel here, and it had its colour from the flat map.
    EXPECT_EQ(callback_calls, 0) << "the visible voxels kept their colours";
}

TEST_F(EditTest, AlternatingNeighbourGivesThirtyTwoSpans)
{
    lay_flat_map(0, 0x7f0000aau);
    RunList* r = edit_column(49, 50);
    // Opens the 31 even levels 2..62 beside column (50, 50), which itself stays solid. Its even
    // levels become visible and the odd ones stay hidden.
    for (int32_t z = 2; z <= 62; z += 2) remove_solid_range(r, z, z + 1);
    finish_edit();

    std::vector<uint32_t> expected = {span_word(3, 0, 0, 0), 0x7f0000aau};
    for (int32_t h = 3; h <= 63; h += 2) {
        expected.push_back(0x01000000u | uint32_t(h - 1)); // bottom colour of the span before
        // A continuation span has no air above it, so its air_start equals its own start. Its top
        // colours end at h - 1, before they begin, which means there are none. For h 3 the header
        // is (2, 3, 2, 3), followed by the colour of level 4.
        expected.push_back(span_word(h < 63 ? 2 : 0, uint8_t(h), uint8_t(h - 1), uint8_t(h)));
    }
    std::vector<uint32_t> got = column_words(50, 50);
    EXPECT_EQ(got, expected);
    int spans = 0;
    for (const SpanHeader* s = column_table[column_index(50, 50)];; s = next_span(s)) {
        spans++;
        // The last span is marked by length 0, so it is counted before the loop ends.
        if (s->length == 0) break;
    }
    EXPECT_EQ(spans, 32);
    // 32 headers and 32 colours, for level 0 and the 31 opened levels.
    EXPECT_EQ(got.size() * 4, 32u * 4 + 32u * 4);
}

// Rows go from y - 1 to y + 1, and within the middle row from x - 1 to x + 1. Wrapping changes the
// column, not its turn: for x 0, column 511 comes before column 0.
TEST_F(EditTest, OneColumnEditRecompilesFiveColumnsInOrder)
{
    struct Case {
        int x, y;
        std::vector<std::pair<int, int>> order;
    };
    const Case cases[] = {
        {200, 300, {{200, 299}, {199, 300}, {200, 300}, {201, 300}, {200, 301}}},
        {0, 7, {{0, 6}, {511, 7}, {0, 7}, {1, 7}, {0, 8}}},
        {511, 0, {{511, 511}, {510, 0}, {511, 0}, {0, 0}, {511, 1}}},
    };
    lay_flat_map(20);
    for (const Case& c : cases) {
        auto before = table();
        RunList* r = edit_column(c.x, c.y);
        remove_solid_range(r, 25, 26);
        finish_edit();
        EXPECT_EQ(recompiled_since(before), c.order) << c.x << "," << c.y;
    }
}

TEST_F(EditTest, BoxEditRecompilesTheBoxAndItsFaceNeighbours)
{
    lay_flat_map(20);
    auto before = table();
    for (int y = 10; y <= 12; y++)
        for (int x = 0; x <= 2; x++) remove_solid_range(edit_column(x, y), 30, 31);
    finish_edit();
    auto got = recompiled_since(before);
    std::vector<std::pair<int, int>> expected;
    for (int x = 0; x <= 2; x++) expected.push_back({x, 9});
    for (int y = 10; y <= 12; y++) {
        expected.push_back({511, y});
        for (int x = 0; x <= 2; x++) expected.push_back({x, y});
        expected.push_back({3, y});
    }
    for (int x = 0; x <= 2; x++) expected.push_back({x, 13});
    // Three columns above the box, three rows of five, and three below. The four diagonal corners
    // are left out.
    EXPECT_EQ(got.size(), 21u);
    EXPECT_EQ(got, expected);
    for (int y = 10; y <= 12; y++)
        for (int x = 0; x <= 2; x++) EXPECT_EQ(is_voxel_solid(x, y, 30), 0);
}

// In a full row the neighbours at both ends are columns of the same row, reached across the edge,
// and they must not be compiled a second time.
TEST_F(EditTest, MapWideEditRecompilesEveryColumnOfEachRowOnce)
{
    lay_flat_map(20);
    auto before = table();
    int32_t cursor = column_store_cursor;
    for (int y = 0; y <= 1; y++)
        for (int x = 0; x < 512; x++) remove_solid_range(edit_column(x, y), 30, 31);
    finish_edit();
    auto got = recompiled_since(before);
    ASSERT_EQ(got.size(), 4u * 512);
    int32_t words = 0;
    for (int i = 0; i < MAP_COLUMNS; i++)
        if (column_table[i] != before[i]) words += get_column_size(column_table[i]) / 4;
    // A column compiled twice would take store space twice while the table shows just its last
    // copy, so the cursor would have moved further than this sum.
    EXPECT_EQ(column_store_cursor - cursor, words) << "each column was allocated once";
    // Rows 511 and 2 only see the changed rows beside them; rows 0 and 1 lost
    // level 30 everywhere, including the columns at both edges.
    for (int x : {0, 1, 255, 510, 511}) {
        EXPECT_EQ(is_voxel_solid(x, 0, 30), 0) << x;
        EXPECT_EQ(is_voxel_solid(x, 1, 30), 0) << x;
        EXPECT_EQ(is_voxel_solid(x, 2, 30), 1) << x;
        EXPECT_NE(find_voxel_colour(x, 2, 30), nullptr) << "exposed beside the cut at x " << x;
        EXPECT_NE(find_voxel_colour(x, 511, 30), nullptr) << "exposed across the wrapped edge at x " << x;
    }
}

TEST_F(EditTest, DestroyInsideARunColoursTheExposedVoxels)
{
    lay_flat_map(20, 0x7f445566u);
    RunList* r = edit_column(40, 40);
    remove_solid_range(r, 30, 31);
    finish_edit();
    struct Probe {
        int x, y, z;
        bool coloured;
    };
    const Probe probes[] = {
        {40, 40, 20, true},  {40, 40, 29, true},  {40, 40, 30, false}, {40, 40, 31, true},
        {40, 40, 32, false}, {39, 40, 30, true},  {41, 40, 30, true},  {40, 39, 30, true},
        {40, 41, 30, true},  {39, 40, 29, false}, {39, 39, 30, false},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(find_voxel_colour(p.x, p.y, p.z) != nullptr, p.coloured) << p.x << "," << p.y << "," << p.z;
    EXPECT_EQ(callback_calls, 6) << "29 and 31 of the column, level 30 of four neighbours";
    uint32_t top;
    memcpy(&top, find_voxel_colour(40, 40, 20), 4);
    EXPECT_EQ(top, 0x7f445566u) << "the top keeps its colour";
}

TEST_F(EditTest, BuildOnTopKeepsTheOldTopColourOnlyWhereVisible)
{
    lay_flat_map(20, 0x7f445566u);
    // (60, 60): old top 20 stays visible when a neighbour is air at 20.
    set_column_runs(61, 60, {21, 64});
    RunList* r = edit_column(60, 60);
    add_solid_range(r, 19, 20);
    finish_edit();
    uint32_t c;
    memcpy(&c, find_voxel_colour(60, 60, 19), 4);
    EXPECT_EQ(c, 0x01000013u) << "new top from the callback";
    ASSERT_NE(find_voxel_colour(60, 60, 20), nullptr);
    memcpy(&c, find_voxel_colour(60, 60, 20), 4);
    EXPECT_EQ(c, 0x7f445566u) << "visible old top keeps its colour";

    // (100, 100) among flat neighbours: the old top is hidden now.
    r = edit_column(100, 100);
    add_solid_range(r, 19, 20);
    finish_edit();
    EXPECT_EQ(find_voxel_colour(100, 100, 20), nullptr);
    EXPECT_EQ(column_words(100, 100), (std::vector<uint32_t>{span_word(0, 19, 19, 0), 0x01000013u}));
}

} // namespace
