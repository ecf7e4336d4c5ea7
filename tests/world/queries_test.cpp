/*
 * Checks the map queries against small columns written by hand, so that the expected answer for a
 * level follows from the span words. QueryTest lays a flat map and puts a two-run column at the
 * map's edges before each test, and the tests then ask for solidity, ground height, stored colours
 * and ground points. Queries that wrap x and y are set against those that treat the outside as air
 * or as a wall. The ground point test also replays the rand15 stream, so the number and order of
 * draws are fixed too.
 */
#include "platform/random.h"
#include "support/world_fixture.h"
#include "world/queries.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr uint32_t C10 = 0x7f0a0a0au, C19 = 0x7f131313u, C30 = 0x7f1e1e1eu;

// Runs [10, 20) and [30, 64) between solid neighbours: colours at 10, 19, 30.
void put_two_run_column(int32_t x, int32_t y)
{
    // The first word says that the next span is 3 words on, that top colours cover 10..10 and that
    // air starts at 0. The last span's air start of 20 is what ends the first run at 19.
    put_column_words(x, y, {span_word(3, 10, 10, 0), C10, C19, span_word(0, 30, 30, 20), C30});
}

class QueryTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The flat map goes first because laying it replaces every column. In row 5, x -1 wraps to
        // column 511; the points at x 511.9 use y 0 and so need (511, 0).
        lay_flat_map(40);
        put_two_run_column(0, 5);
        put_two_run_column(511, 5);
        put_two_run_column(511, 0);
    }
};

TEST_F(QueryTest, SolidTestsFollowTheRuns)
{
    // Column (0, 5): air 0..9, solid 10..19, air 20..29, solid 30..63.
    for (int32_t z = -3; z < 70; z++) {
        // Levels above the map are air and levels below it solid: -3 gives 0 and 64 gives 1.
        int expected = (z >= 10 && z < 20) || z >= 30;
        EXPECT_EQ(is_voxel_solid(0, 5, z), expected) << z;
        EXPECT_EQ(is_voxel_solid_wrapped(512, 5, z), expected) << z;
    }
}

TEST_F(QueryTest, EdgeRules)
{
    struct Case {
        const char* what;
        int got;
        int expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Column (0, 10) is air at z 10, so the 1 of the first entry comes from the outside rule, not
    // from the column it truncates to. The x 512 and y 512 entries use z 5 for the same reason.
    const Case cases[] = {
        {"point beside the map (truncates to column 0)", is_point_blocking(-0.5f, 10, 10), 1},
        {"point at x 511.9 tests column 511", is_point_blocking(511.9f, 0.0f, 15), 1},
        {"point at x 511.9 tests column 511 (air)", is_point_blocking(511.9f, 0.0f, 25), 0},
        {"point at x 512 is a wall", is_point_blocking(512.0f, 0.0f, 5), 1},
        {"point at y 512 is a wall", is_point_blocking(3.0f, 512.0f, 5), 1},
        {"NaN x is outside", is_point_blocking(nan, 3.0f, 5), 1},
        {"NaN y is outside", is_point_blocking(3.0f, nan, 5), 1},
        {"point above the map is free", is_point_blocking(0.5f, 5.5f, -0.1f), 0},
        {"point below the map blocks", is_point_blocking(0.5f, 5.5f, 1e9f), 1},
        {"NaN z blocks", is_point_blocking(0.5f, 5.5f, nan), 1},
        {"point in an air gap", is_point_blocking(0.5f, 5.5f, 25.9f), 0},
        {"point in a run", is_point_blocking(0.5f, 5.5f, 19.9f), 1},
        {"voxel beside the map (-1) is air", is_voxel_solid(-1, 5, 50), 0},
        {"voxel beside the map (512) is air", is_voxel_solid(512, 5, 50), 0},
        {"voxel beside the map (y -1) is air", is_voxel_solid(3, -1, 50), 0},
        {"wrapped -1 reads column 511 (air)", is_voxel_solid_wrapped(-1, 5, 25), 0},
        {"wrapped -1 reads column 511 (solid)", is_voxel_solid_wrapped(-1, 5, 15), 1},
        {"blocking wraps", is_voxel_blocking(-1, 5, 15), 1},
        {"blocking wraps (air)", is_voxel_blocking(-512, 5, 25), 0},
        {"z 64 is solid", is_voxel_solid(3, 3, 64), 1},
        {"z -1 is air", is_voxel_solid(3, 3, -1), 0},
        {"z 64 is solid (point)", is_point_blocking(3.5f, 3.5f, 64.0f), 1},
        {"z 64 is solid (wrapped)", is_voxel_solid_wrapped(3, 3, 64), 1},
        {"z -1 is air (blocking)", is_voxel_blocking(3, 3, -1), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST_F(QueryTest, BottomLevelReadAsLevelSixtyTwo)
{
    // A column whose level 62 is air: a last span made of z 63 alone.
    put_column_words(9, 9, {span_word(2, 10, 10, 0), 0x7f000001u, span_word(0, 63, 63, 11), 0x7f000002u});
    // The column is solid at 10, air from 11 to 62 and solid at 63, so the two readings of the
    // bottom level differ here.
    EXPECT_EQ(is_voxel_solid(9, 9, 63), 1);
    EXPECT_EQ(is_voxel_blocking(9, 9, 63), 0);
    EXPECT_EQ(is_voxel_blocking(9, 9, 63), is_voxel_solid_wrapped(9, 9, 62));
    EXPECT_EQ(is_point_blocking(9.5f, 9.5f, 63.7f), 0) << "a point in the bottom level tests level 62";
    EXPECT_EQ(is_point_blocking(9.5f, 9.5f, 10.0f), 1);
}

TEST_F(QueryTest, GroundAndTop)
{
    EXPECT_EQ(get_column_top(0, 5), 10);
    EXPECT_EQ(get_column_top(1, 5), 40);
    const int32_t cases[][2] = {{-5, 10}, {5, 10},  {10, 10}, {12, 12}, {19, 19}, {20, 30},
                                {25, 30}, {30, 30}, {40, 40}, {63, 63}, {64, 64}, {70, 70}};
    // A level in air drops to the top of the next run, 20 to 30, while a level inside a run comes
    // back unchanged, 12 to 12.
    for (const auto& c : cases) EXPECT_EQ(find_ground_z(0, 5, c[0]), c[1]) << "z " << c[0];
}

TEST_F(QueryTest, ColourQueries)
{
    // Copying the four bytes gives the colour as one word to compare, without reading the struct
    // through another pointer type.
    auto value = [](const VoxelColour* c) {
        uint32_t v;
        memcpy(&v, c, 4);
        return v;
    };
    ASSERT_NE(find_voxel_colour(0, 5, 10), nullptr);
    EXPECT_EQ(value(find_voxel_colour(0, 5, 10)), C10) << "top colour";
    EXPECT_EQ(value(find_voxel_colour(512, 5, 19)), C19) << "bottom colour, x wrapped";
    EXPECT_EQ(value(find_voxel_colour(0, 5, 30)), C30);
    for (int32_t z : {0, 9, 11, 18, 20, 29, 31, 63})
        EXPECT_EQ(find_voxel_colour(0, 5, z), nullptr) << "air or hidden at " << z;

    // The slot query assumes a colour is stored: hidden voxels get the entry
    // they would have.
    EXPECT_EQ(get_voxel_colour_slot(0, 5, 10), find_voxel_colour(0, 5, 10));
    EXPECT_EQ(get_voxel_colour_slot(0, 5, 19), find_voxel_colour(0, 5, 19));
    EXPECT_EQ(get_voxel_colour_slot(0, 5, 30), find_voxel_colour(0, 5, 30));
    // This entry lies just past the column's five words, so the address is compared but must not
    // be read.
    EXPECT_EQ(get_voxel_colour_slot(0, 5, 31), find_voxel_colour(0, 5, 30) + 1);
    EXPECT_EQ(get_voxel_colour_slot(0, 5, 5), nullptr) << "nothing lies before the first span";
}

TEST_F(QueryTest, PickGroundPointTriesUntilATopAboveTheBottom)
{
    // The upper bounds of the rectangle are exclusive, so (20, 20) is the sole candidate. Its top
    // is level 63, which no try accepts, yet the point is still filled in.
    put_column_words(20, 20, {span_word(0, 63, 63, 0), 0x7f000000u});
    const AreaRect one = {20, 20, 21, 21};
    srand15(77);
    Vec3 out = {};
    EXPECT_EQ(pick_ground_point(&out, &one), &out);
    EXPECT_EQ(out.x, 20.5f);
    EXPECT_EQ(out.y, 20.5f);
    EXPECT_EQ(out.z, 63.0f);
    // All 32 tries (two draws each) were made.
    srand15(77);
    for (int i = 0; i < 2 * SPAWN_TRIES; i++) rand15();
    // The same seed with the expected draws skipped gives the value that must come next after the
    // call.
    int next = rand15();
    srand15(77);
    pick_ground_point(&out, &one);
    EXPECT_EQ(rand15(), next);

    // A rectangle whose columns are all at the bottom but one: the try that
    // hits (21, 21) stops the search.
    put_column_words(21, 20, {span_word(0, 63, 63, 0), 0x7f000000u});
    // Only (21, 21) keeps its top at 40.
    put_column_words(20, 21, {span_word(0, 63, 63, 0), 0x7f000000u});
    const AreaRect square = {20, 20, 22, 22};
    srand15(5);
    pick_ground_point(&out, &square);
    EXPECT_EQ(out.x, 21.5f);
    EXPECT_EQ(out.y, 21.5f);
    EXPECT_EQ(out.z, 40.0f);
    // The draws: x = rand % 2 + 20, then y = rand % 2 + 20, until (21, 21).
    srand15(5);
    int tries = 0;
    for (;;) {
        tries++;
        // x must be drawn before y, or the replay would pair the same numbers into other columns.
        int x = rand15() % 2 + 20;
        int y = rand15() % 2 + 20;
        if (x == 21 && y == 21) break;
    }
    // The seed has to reach (21, 21) within the limit, or the expected point above would not
    // follow from the search.
    EXPECT_LE(tries, SPAWN_TRIES);
    const int after_stop = rand15();
    srand15(5);
    pick_ground_point(&out, &square);
    EXPECT_EQ(rand15(), after_stop) << "no draw after the try that found ground";
}

} // namespace
