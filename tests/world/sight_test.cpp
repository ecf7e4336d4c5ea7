/*
 * Checks the rounding, line-of-sight walk, ray cast, aim tube and vector helpers against values
 * worked out by hand. The walk is tested first with a callback that records voxels and reports
 * them all as air, which shows its order and step limit without a map. The map tests then place
 * columns in a flat world and look at what blocks a sight line or stops a ray. Ray results are
 * compared down to the address of the colour entry, so columns must be in place before the
 * expected pointers are taken. The aim test borrows a slot of the global player table and puts it
 * back.
 */
#include "rules/player.h"
#include "support/world_fixture.h"
#include "world/sight.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

struct Voxel {
    int32_t x, y, z;
    // Needed to compare whole lists of voxels, where a missing, extra or swapped step makes the
    // test fail.
    bool operator==(const Voxel&) const = default;
};

// Lets a failed comparison print coordinates instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Voxel& v)
{
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

// The voxels the line-of-sight walk tests, in order, on an empty world.
std::vector<Voxel> walked_voxels(Vec3 a, Vec3 b, int* result = nullptr)
{
    std::vector<Voxel> seen;
    // The callback returns 0 for air, so nothing stops the walk before it reaches the end voxel or
    // runs out of steps.
    const int r = walk_line_of_sight(a.x, a.y, a.z, b.x, b.y, b.z, [&](int32_t x, int32_t y, int32_t z) {
        seen.push_back({x, y, z});
        return 0;
    });
    if (result) *result = r;
    return seen;
}

TEST(RoundFloat, NearestWithTiesToEven)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ties go to the even neighbour: 3.0 - 0.5 is 2.5 and gives 2, while 4.0 - 0.5 is 3.5 and
    // gives 4. NaN and values outside the int32_t range give INT32_MIN.
    const struct {
        float value;
        int32_t expected;
    } cases[] = {
        {3.2f, 3},
        {3.7f - 0.5f, 3},
        {3.0f - 0.5f, 2},
        {4.0f - 0.5f, 4},
        {-2.5f, -2},
        {-3.5f, -4},
        {-0.4f, 0},
        {-0.6f, -1},
        {4194304.5f, 4194304},
        {4194305.5f, 4194306},
        {8388609.0f, 8388609},
        {-1e9f, -1000000000},
        {3e9f, INT32_MIN},
        {-3e9f, INT32_MIN},
        {nan, INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(round_float(c.value), c.expected) << c.value;
}

TEST(LineOfSightWalk, TestsTheVoxelsOfTheWalkInOrder)
{
    // Each step changes one axis by one voxel, the start voxel is left out and the end voxel is
    // included. The diagonal thus takes 3 + 3 = 6 steps. A start on a boundary follows the tie
    // rule of round_float, so x 3.0 begins in voxel 2 but x 4.0 in voxel 4.
    const struct {
        const char* what;
        Vec3 from, to;
        std::vector<Voxel> voxels;
    } cases[] = {
        {"straight along x", {10.5f, 10.5f, 10.5f}, {12.5f, 10.5f, 10.5f}, {{11, 10, 10}, {12, 10, 10}}},
        {"backwards along x", {12.5f, 10.5f, 10.5f}, {10.5f, 10.5f, 10.5f}, {{11, 10, 10}, {10, 10, 10}}},
        {"diagonal: x goes first on a tie",
         {10.5f, 10.5f, 10.5f},
         {13.5f, 13.5f, 10.5f},
         {{11, 10, 10}, {11, 11, 10}, {12, 11, 10}, {12, 12, 10}, {13, 12, 10}, {13, 13, 10}}},
        {"longest axis z steps first",
         {10.5f, 10.5f, 10.5f},
         {12.5f, 11.5f, 13.5f},
         {{10, 10, 11}, {11, 10, 11}, {11, 10, 12}, {11, 11, 12}, {12, 11, 12}, {12, 11, 13}}},
        {"same voxel: no step", {10.2f, 10.2f, 10.2f}, {10.8f, 10.9f, 10.7f}, {}},
        {"x 3.0 starts in voxel 2",
         {3.0f, 10.5f, 10.5f},
         {5.5f, 10.5f, 10.5f},
         {{3, 10, 10}, {4, 10, 10}, {5, 10, 10}}},
        {"x 4.0 starts in voxel 4", {4.0f, 10.5f, 10.5f}, {5.5f, 10.5f, 10.5f}, {{5, 10, 10}}},
        {"across the map edge, unwrapped until the solidity test",
         {510.5f, 10.5f, 10.5f},
         {513.5f, 10.5f, 10.5f},
         {{511, 10, 10}, {512, 10, 10}, {513, 10, 10}}},
    };
    for (const auto& c : cases) {
        int result = 0;
        EXPECT_EQ(walked_voxels(c.from, c.to, &result), c.voxels) << c.what;
        // A walk that meets nothing solid reports a clear line, even when it made no step.
        EXPECT_EQ(result, 1) << c.what;
    }
}

TEST(LineOfSightWalk, StopsAfterThirtyTwoSteps)
{
    int result = 0;
    // The end is 45 voxels away, so the budget runs out first: 32 steps from voxel 10 end at 42.
    // Running out still counts as a clear line.
    const std::vector<Voxel> seen = walked_voxels({10.5f, 10.5f, 10.5f}, {55.5f, 10.5f, 10.5f}, &result);
    ASSERT_EQ(seen.size(), size_t(LOS_MAX_STEPS));
    EXPECT_EQ(seen.front(), (Voxel{11, 10, 10}));
    EXPECT_EQ(seen.back(), (Voxel{42, 10, 10}));
    EXPECT_EQ(result, 1);
}

TEST(LineOfSightWalk, HostileCoordinatesStayBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Pairing each point with each, itself included, puts the odd values at the start, at the end
    // and at both. Only the number of steps is checked, since no particular voxels are expected.
    const Vec3 points[] = {{nan, 5, 5}, {inf, -inf, 5}, {3e38f, -3e38f, 1e20f}, {10.5f, 10.5f, 10.5f}};
    for (const Vec3& a : points) {
        for (const Vec3& b : points) {
            EXPECT_LE(walked_voxels(a, b).size(), size_t(LOS_MAX_STEPS));
        }
    }
}

// One solid voxel at (x, y, z) above the flat bottom layer of the map.
void put_voxel(int32_t x, int32_t y, int32_t z)
{
    const uint32_t c = 0x7f406080u;
    // For z 10 this gives air 0..9, one solid voxel at 10, air 11..62 and solid 63. The second
    // span's air start of z + 1 keeps the run one voxel thick.
    put_column_words(x, y,
                     {span_word(2, uint8_t(z), uint8_t(z), 0), c, span_word(0, 63, 63, uint8_t(z + 1)), c});
}

class SightMapTest : public ::testing::Test {
  protected:
    // With the ground at 63, a walk at level 10 can be blocked only by a voxel the test places.
    void SetUp() override { lay_flat_map(63); }
};

TEST_F(SightMapTest, LineOfSightIsBlockedOnlyByTheVoxelsOfTheWalk)
{
    // A walk from voxel 10 reaches x 40 on step 30, within the limit of 32, but would need step 40
    // for x 50. The result is 0 for a blocked line and 1 for a clear one.
    const struct {
        const char* what;
        Vec3 from, to;
        Voxel solid;
        int expected;
    } cases[] = {
        {"wall at the 30th voxel", {10.5f, 10.5f, 10.5f}, {55.5f, 10.5f, 10.5f}, {40, 10, 10}, 0},
        {"wall at the 40th voxel: budget spent first",
         {10.5f, 10.5f, 10.5f},
         {55.5f, 10.5f, 10.5f},
         {50, 10, 10},
         1},
        {"end voxel is tested", {10.5f, 10.5f, 10.5f}, {12.5f, 10.5f, 10.5f}, {12, 10, 10}, 0},
        {"start voxel is not tested", {10.5f, 10.5f, 10.5f}, {12.5f, 10.5f, 10.5f}, {10, 10, 10}, 1},
        {"same voxel, solid", {10.2f, 10.2f, 10.2f}, {10.8f, 10.8f, 10.8f}, {10, 10, 10}, 1},
        {"beside the walk", {10.5f, 10.5f, 10.5f}, {12.5f, 10.5f, 10.5f}, {11, 11, 10}, 1},
        {"diagonal corner voxel", {10.5f, 10.5f, 10.5f}, {13.5f, 13.5f, 10.5f}, {12, 11, 10}, 0},
        {"diagonal, the other corner", {10.5f, 10.5f, 10.5f}, {13.5f, 13.5f, 10.5f}, {11, 12, 10}, 1},
        {"wrapped to x 511", {510.5f, 10.5f, 10.5f}, {513.5f, 10.5f, 10.5f}, {511, 10, 10}, 0},
        {"wrapped to x 0", {510.5f, 10.5f, 10.5f}, {513.5f, 10.5f, 10.5f}, {0, 10, 10}, 0},
        {"wrapped to x 1", {510.5f, 10.5f, 10.5f}, {513.5f, 10.5f, 10.5f}, {1, 10, 10}, 0},
        {"wrapped, past the end", {510.5f, 10.5f, 10.5f}, {513.5f, 10.5f, 10.5f}, {2, 10, 10}, 1},
        {"wrapped below y 0", {20.5f, 1.5f, 10.5f}, {20.5f, -1.5f, 10.5f}, {20, 510, 10}, 0},
    };
    for (const auto& c : cases) {
        // The map is laid anew for each case, as the voxel of an earlier case could block a later
        // line.
        lay_flat_map(63);
        put_voxel(c.solid.x, c.solid.y, c.solid.z);
        EXPECT_EQ(has_line_of_sight(c.from.x, c.from.y, c.from.z, c.to.x, c.to.y, c.to.z), c.expected)
            << c.what;
    }
}

TEST_F(SightMapTest, LineOfSightIntoTheGroundAndAboveTheMap)
{
    // Levels below the map count as solid, levels above it as air.
    EXPECT_EQ(has_line_of_sight(10.5f, 10.5f, 60.5f, 10.5f, 10.5f, 70.5f), 0);
    // The line takes 30 steps, fewer than the limit, so the clear result comes from the air above
    // the map and not from a spent budget.
    EXPECT_EQ(has_line_of_sight(10.5f, 10.5f, -5.5f, 40.5f, 10.5f, -5.5f), 1);
}

// Column (x, y) solid from `top` down, with top colours over [top, top + 20).
void put_wall_column(int32_t x, int32_t y, int32_t top)
{
    // The header announces top colours for 20 levels, so exactly 20 colour words must follow it.
    // The low byte of each is its distance below the top.
    std::initializer_list<uint32_t> words = {span_word(0, uint8_t(top), uint8_t(top + 19), 0),
                                             0x7f000000u,
                                             0x7f000001u,
                                             0x7f000002u,
                                             0x7f000003u,
                                             0x7f000004u,
                                             0x7f000005u,
                                             0x7f000006u,
                                             0x7f000007u,
                                             0x7f000008u,
                                             0x7f000009u,
                                             0x7f00000au,
                                             0x7f00000bu,
                                             0x7f00000cu,
                                             0x7f00000du,
                                             0x7f00000eu,
                                             0x7f00000fu,
                                             0x7f000010u,
                                             0x7f000011u,
                                             0x7f000012u,
                                             0x7f000013u};
    put_column_words(x, y, words);
}

VoxelColour* colour_entry(int32_t x, int32_t y, int32_t word)
{
    // Word 0 is the span header, so the top colour of level z is word 1 + z - top: level 25 in a
    // wall with top 20 is word 6.
    return reinterpret_cast<VoxelColour*>(column_table[column_index(x, y)]) + word;
}

TEST_F(SightMapTest, RayCastReportsTheHitVoxelFaceAndColourSlot)
{
    // Replaces the map of SetUp, whose ground at 63 would not fit the expected hits at level 40.
    lay_flat_map(40);
    put_wall_column(20, 10, 20);
    // Runs [5, 8) and [40, 64): top colour at 5, bottom colour at 7, 6 hidden.
    put_column_words(10, 30,
                     {span_word(3, 5, 5, 0), 0x7f050505u, 0x7f070707u, span_word(0, 40, 40, 8), 0x7f282828u});
    // Along (2, 1, 0) from (10.5, 50.5) the walk crosses (11, 50), (11, 51),
    // (12, 51), (13, 51): a y voxel costs twice an x voxel, and y is half a
    // y voxel from its boundary when x has 1.5 x voxels done. (12, 50) lies
    // beside the walk.
    put_wall_column(13, 51, 20);
    // A ray that took its x and y steps in the wrong order would stop at this wall instead.
    put_wall_column(12, 50, 20);
    // The colour pointers are read from column_table while this table is built, so it has to come
    // after the columns are placed. Directions need not have unit length, as (2, 1, 0) shows.
    const struct {
        const char* what;
        Vec3 start, direction;
        // The front voxel is the one the ray was in before it entered the hit voxel. If the ray
        // leaves the map, or starts in solid or beside the map, both are the last voxel it stood
        // in.
        Voxel hit, front;
        // The face follows the direction of the last step: 0 for +x, 1 for -x, 2 for +y, 3 for -y,
        // 4 for down and 5 for up. It is -1 if the ray made no step.
        int32_t face;
        // Null means that no voxel was hit, or that the ray began in solid, so callers have to
        // test it before reading a colour.
        VoxelColour* colour;
    } cases[] = {
        {"down onto the ground",
         {5.5f, 5.5f, 10.5f},
         {0, 0, 1},
         {5, 5, 40},
         {5, 5, 39},
         4,
         colour_entry(5, 5, 1)},
        {"+x into a wall",
         {10.5f, 10.5f, 25.5f},
         {1, 0, 0},
         {20, 10, 25},
         {19, 10, 25},
         0,
         colour_entry(20, 10, 6)},
        {"-x into a wall",
         {30.5f, 10.5f, 25.5f},
         {-1, 0, 0},
         {20, 10, 25},
         {21, 10, 25},
         1,
         colour_entry(20, 10, 6)},
        {"+y into a wall",
         {20.5f, 5.5f, 22.5f},
         {0, 1, 0},
         {20, 10, 22},
         {20, 9, 22},
         2,
         colour_entry(20, 10, 3)},
        {"-y into a wall",
         {20.5f, 15.5f, 22.5f},
         {0, -1, 0},
         {20, 10, 22},
         {20, 11, 22},
         3,
         colour_entry(20, 10, 3)},
        {"up into an overhang: its bottom colour",
         {10.5f, 30.5f, 20.5f},
         {0, 0, -1},
         {10, 30, 7},
         {10, 30, 8},
         5,
         colour_entry(10, 30, 2)},
        {"down from above the map onto the overhang",
         {10.5f, 30.5f, -3.5f},
         {0, 0, 1},
         {10, 30, 5},
         {10, 30, 4},
         4,
         colour_entry(10, 30, 1)},
        {"shallow diagonal",
         {10.5f, 50.5f, 30.5f},
         {2, 1, 0},
         {13, 51, 30},
         {12, 51, 30},
         0,
         colour_entry(13, 51, 11)},
        {"start in the ground", {5.5f, 5.5f, 45.5f}, {0, 0, -1}, {5, 5, 45}, {5, 5, 45}, -1, nullptr},
        {"start beside the map", {-3.5f, 5.5f, 30.5f}, {1, 0, 0}, {-4, 5, 30}, {-4, 5, 30}, -1, nullptr},
        {"out of the map sideways", {508.5f, 5.5f, 30.5f}, {1, 0, 0}, {511, 5, 30}, {511, 5, 30}, 0, nullptr},
        {"up into the sky", {5.5f, 5.5f, 30.5f}, {0, 0, -1}, {5, 5, 0}, {5, 5, 0}, 5, nullptr},
    };
    for (const auto& c : cases) {
        RayHit hit;
        EXPECT_EQ(find_ray_hit(c.start, c.direction, &hit), &hit);
        EXPECT_EQ((Voxel{hit.x, hit.y, hit.z}), c.hit) << c.what;
        EXPECT_EQ((Voxel{hit.front_x, hit.front_y, hit.front_z}), c.front) << c.what;
        EXPECT_EQ(hit.face, c.face) << c.what;
        EXPECT_EQ(hit.hit_colour, c.colour) << c.what;
    }
}

TEST(AimTube, StrictSquareTubeAlongTheView)
{
    // These numbers make an offset of 2.0 exact in float, so the entries at 2.0 really test the
    // limit itself and show that it is outside.
    const Vec3 eye = {100.0f, 200.0f, 30.0f};
    const Vec3 forward = {1.0f, 0.0f, 0.0f};
    const Vec3 right = {0.0f, 1.0f, 0.0f};
    const Vec3 up = {0.0f, 0.0f, -1.0f};
    // The tube reaches less than 2 to either side along right and up, whatever the distance ahead.
    // The distance f must be above 0, so a point at the eye itself fails.
    const struct {
        const char* what;
        float f, r, u;
        int expected;
    } cases[] = {
        {"10 ahead, r 1.9, u -1.9", 10.0f, 1.9f, -1.9f, 1},
        {"10 ahead, r 2.0", 10.0f, 2.0f, 0.0f, 0},
        {"10 ahead, r -2.0", 10.0f, -2.0f, 0.0f, 0},
        {"10 ahead, u 2.0", 10.0f, 0.0f, 2.0f, 0},
        {"10 ahead, u -2.0", 10.0f, 0.0f, -2.0f, 0},
        {"1000 ahead, r 1.9: no widening", 1000.0f, 1.9f, 0.0f, 1},
        {"1000 ahead, r 2.1", 1000.0f, 2.1f, 0.0f, 0},
        {"just ahead, r 1.99", 0.01f, 1.99f, 1.99f, 1},
        {"in the eye plane, on the line", 0.0f, 0.0f, 0.0f, 0},
        {"in the eye plane, beside the line", 0.0f, 1.0f, 1.0f, 0},
        {"behind the eye", -10.0f, 0.0f, 0.0f, 0},
        {"behind the eye, beside the line", -10.0f, 1.0f, -1.0f, 0},
    };
    for (const auto& c : cases) {
        // right is +y, up is -z: the point sits at f along x, r along y, u up.
        EXPECT_EQ(is_in_aim_tube(eye, right, up, forward, eye.x + c.f, eye.y + c.r, eye.z - c.u), c.expected)
            << c.what;
    }
}

TEST(AimTube, ReadsThePlayersEyeAndBasis)
{
    // The player table is shared by the whole test binary, so the slot is copied here and written
    // back at the end.
    const Player saved = players[5];
    players[5].eye = {50.0f, 60.0f, 20.0f};
    // Looking along (0.6, 0.8, 0): right is (0.8, -0.6, 0), up is -z.
    players[5].forward = {0.6f, 0.8f, 0.0f};
    // For the first point the offset from the eye is (7.2, 7.1, 0): along forward 4.32 + 5.68 =
    // 10, along right 5.76 - 4.26 = 1.5.
    players[5].right = {0.8f, -0.6f, 0.0f};
    players[5].up = {0.0f, 0.0f, -1.0f};
    // 10 ahead and 1.5 to the right: (50 + 6 + 1.2, 60 + 8 - 0.9, 20).
    EXPECT_EQ(is_near_aim_line(5, 57.2f, 67.1f, 20.0f), 1);
    // 10 ahead and 2.5 to the right.
    EXPECT_EQ(is_near_aim_line(5, 58.0f, 66.5f, 20.0f), 0);
    // 10 ahead and 1.5 above the eye.
    EXPECT_EQ(is_near_aim_line(5, 56.0f, 68.0f, 18.5f), 1);
    players[5] = saved;
}

TEST(VectorHelpers, KnownValues)
{
    const double pi = std::acos(-1.0);
    // Both pairs are quarter turns in the same direction, so both angles are positive.
    EXPECT_FLOAT_EQ(compute_angle_delta(1, 0, 0, 1), float(pi / 2));
    EXPECT_FLOAT_EQ(compute_angle_delta(0, 1, -1, 0), float(pi / 2));
    // 4 - 10 + 18 = 12, so a lost sign on the middle term would show.
    EXPECT_FLOAT_EQ(compute_dot(1, 2, 3, 4, -5, 6), 12.0f);
    EXPECT_FLOAT_EQ(compute_length(3, 4, 12), 13.0f);
    // The angle does not depend on length: neither the 2 here nor the 5 below changes it.
    EXPECT_FLOAT_EQ(compute_angle_between(1, 0, 0, 0, 2, 0), float(pi / 2));
    EXPECT_FLOAT_EQ(compute_angle_between(1, 1, 0, 5, 0, 0), float(pi / 4));
    float v[3];
    // The result is a pointer to the first output. The length is 5, which gives 0.6 and -0.8.
    EXPECT_EQ(normalise_vector(3, 0, -4, &v[0], &v[1], &v[2]), &v[0]);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[2], -0.8f);
    // A zero vector has no direction and must give zeros, not the NaN of a division by zero. The
    // outputs still hold 0.6 and -0.8 from the call before, so leaving them untouched would fail
    // as well.
    normalise_vector(0, 0, 0, &v[0], &v[1], &v[2]);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
}

} // namespace
