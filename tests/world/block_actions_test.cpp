/*
 * Drives the destroy, build and damage actions on a flat map and reads the outcome back through
 * voxel queries and the engine's own globals. The fixture empties the damage ring and lays a map
 * solid from z 0 down, and tests that need other ground or a fresh start lay the map again. An
 * action runs a whole edit, so a test can look at solidity, colours, the edit box and the column
 * pointers as soon as the call returns. Levels count downward, with 0 at the top.
 */
#include "support/world_fixture.h"
#include "world/block_actions.h"
#include "world/edit_internal.h"
#include "world/queries.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint32_t GROUND = 0x7f406080u;

// Gives 0 for a voxel without a stored colour, so a shade comparison on the top byte also fails
// when the voxel is hidden or air.
uint32_t colour_at(int x, int y, int z)
{
    const VoxelColour* c = find_voxel_colour(x, y, z);
    uint32_t v = 0;
    if (c) memcpy(&v, c, 4);
    return v;
}

class BlockActionTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        prepare_edit_engine();
        lay_flat_map(0, GROUND); // solid from the top: every level can be removed
        // The ring is global and outlives a test. Clearing head and count is enough to empty it,
        // as entries are reached through these two.
        block_damage_head = 0;
        block_damage_count = 0;
    }
    static std::vector<int> air_levels(int x, int y)
    {
        std::vector<int> v;
        for (int z = 0; z < 64; z++)
            if (!is_voxel_solid(x, y, z)) v.push_back(z);
        return v;
    }
    // The box as the destroy set it: the candidate collection after the edit
    // lowers its lower corner by one in place.
    static std::vector<int> edit_box()
    {
        return {edit_x0 + 1, edit_x1, edit_y0 + 1, edit_y1, edit_z0 + 1, edit_z1};
    }
};

// The expected levels of the three-block destroy fit a half-open range from max(z - 1, 0) to min(z
// + 2, 62): z 61 gives 60 and 61, z 62 gives 61 alone. The single destroy does take level 62.
TEST_F(BlockActionTest, SingleColumnDestroysAndTheirZClamps)
{
    struct Case {
        void (*action)(BlockPos);
        int z;
        std::vector<int> removed;
    };
    const Case cases[] = {
        {destroy_block, 0, {0}},
        {destroy_block, 30, {30}},
        {destroy_block, 62, {62}},
        {destroy_three_blocks, 0, {0, 1}},
        {destroy_three_blocks, 30, {29, 30, 31}},
        {destroy_three_blocks, 61, {60, 61}},
        {destroy_three_blocks, 62, {61}},
    };
    int x = 10;
    for (const Case& c : cases) {
        // A fresh map for each case, since all cases hit the same column and earlier holes would
        // show up in air_levels.
        lay_flat_map(0, GROUND);
        c.action({x, 20, c.z});
        EXPECT_EQ(air_levels(x, 20), c.removed) << "z " << c.z;
        EXPECT_EQ(edit_box(), (std::vector<int>{x, x + 1, 20, 21, c.removed.front(), c.removed.back() + 1}));
        EXPECT_EQ(voxel_colour_fn, make_dirt_colour);
        EXPECT_EQ(edit_row, EDIT_ROW_NONE);
    }
}

TEST_F(BlockActionTest, ExposedNeighboursGetDirtColours)
{
    destroy_block({100, 100, 20});
    for (auto [x, y] : {std::pair{99, 100}, {101, 100}, {100, 99}, {100, 101}}) {
        uint32_t c = colour_at(x, y, 20);
        EXPECT_EQ(c >> 24, DIRT_SHADE) << x << "," << y;
    }
    // This voxel was already visible and coloured, and an edit asks for new colours just where a
    // visible voxel has none.
    EXPECT_EQ(colour_at(100, 100, 0), GROUND) << "the top keeps its colour";
}

TEST_F(BlockActionTest, CubeIsClampedToTheMapButRecompilesAcrossTheEdges)
{
    // A recompile puts the column's spans at a new place in the store, so a changed pointer shows
    // that the column was compiled again.
    std::vector<SpanHeader*> before(column_table, column_table + MAP_COLUMNS);
    destroy_block_cube({0, 0, 10});
    // Around x 0 the cube would span -1..1. The box is cut to 0..1, written half-open as 0 and 2,
    // instead of removing voxels at 511.
    EXPECT_EQ(edit_box(), (std::vector<int>{0, 2, 0, 2, 9, 12}));
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++) EXPECT_EQ(air_levels(x, y), (std::vector<int>{9, 10, 11}));
    // These columns lose nothing, but they share a face with a removed voxel, some of them across
    // the wrapped edge, so level 10 becomes visible there.
    for (auto [x, y] : {std::pair{511, 0}, {511, 1}, {0, 511}, {1, 511}, {2, 0}, {0, 2}}) {
        EXPECT_TRUE(air_levels(x, y).empty()) << x << "," << y;
        EXPECT_NE(column_table[column_index(x, y)], before[column_index(x, y)])
            << "recompiled " << x << "," << y;
        EXPECT_EQ(colour_at(x, y, 10) >> 24, DIRT_SHADE) << x << "," << y;
    }
    EXPECT_EQ(column_table[column_index(511, 511)], before[column_index(511, 511)]) << "the corner is not";

    struct Case {
        int z;
        std::vector<int> removed;
    };
    // With its centre at z -1 the cube spans -2..0, which leaves level 0. The lower limit is the
    // same as for three blocks.
    for (const Case& c : {Case{-1, {0}}, Case{61, {60, 61}}, Case{62, {61}}}) {
        lay_flat_map(0, GROUND);
        destroy_block_cube({300, 200, c.z});
        EXPECT_EQ(edit_box(),
                  (std::vector<int>{299, 302, 199, 202, c.removed.front(), c.removed.back() + 1}));
        for (int y = 199; y < 202; y++)
            for (int x = 299; x < 302; x++) EXPECT_EQ(air_levels(x, y), c.removed) << "z " << c.z;
        EXPECT_TRUE(air_levels(298, 200).empty());
        EXPECT_TRUE(air_levels(302, 200).empty());
    }
    lay_flat_map(0, GROUND);
    destroy_block_cube({511, 511, 5});
    EXPECT_EQ(edit_box(), (std::vector<int>{510, 512, 510, 512, 4, 7}));
}

TEST_F(BlockActionTest, BuildUsesThePlayersColourJitteredAtFullShade)
{
    lay_flat_map(30, GROUND);
    // An arbitrary marker value that any write to the box would replace.
    edit_x0 = 123; // a build leaves the edit box alone
    build_block({50, 50, 29}, 0x00102030u);
    uint32_t c = colour_at(50, 50, 29);
    EXPECT_EQ(c >> 24, 127u);
    // The mask drops the low three bits of each channel, where the jitter lands. They are zero in
    // 0x10, 0x20 and 0x30, so adding up to 7 cannot carry into the bits compared.
    EXPECT_EQ(c & 0x00f8f8f8u, 0x00102030u & 0x00f8f8f8u);
    EXPECT_EQ(build_colour, 0x7f102030u);
    EXPECT_EQ(edit_x0, 123);

    // In mid-air: a run of one voxel, coloured.
    build_block({60, 60, 10}, 0x00aabbccu);
    // Levels 0..29 were air above the ground at 30, and one of them is now filled.
    EXPECT_EQ(air_levels(60, 60).size(), 29u);
    EXPECT_EQ(is_voxel_solid(60, 60, 10), 1);
    EXPECT_EQ(colour_at(60, 60, 10) >> 24, 127u);
    // The length counts words: the header and one colour.
    EXPECT_EQ(column_table[column_index(60, 60)]->length, 2) << "span of z 10 alone, then the ground";
}

TEST_F(BlockActionTest, DamageRingDarkensCountsRestoresAndEvicts)
{
    lay_flat_map(30, 0x7f808080u);
    const BlockPos a = {5, 5, 30};
    EXPECT_EQ(damage_block(a, 1.0), 0);
    EXPECT_EQ(colour_at(5, 5, 30), 0x7f606060u);
    EXPECT_EQ(damage_block(a, 2.0), 0);
    EXPECT_EQ(damage_block(a, 3.0), 1) << "third hit";
    EXPECT_EQ(block_damage_count, 1);
    // The entry keeps the colour from before the first hit. Storing the darkened colour on a later
    // hit would make expiry restore the wrong one.
    EXPECT_EQ(block_damage[0].old_colour, 0x7f808080u);
    EXPECT_EQ(damage_block({5, 5, 62}, 1.0), 0);
    EXPECT_EQ(damage_block({5, 5, 31}, 1.0), 0) << "hidden voxel: nothing to darken";
    EXPECT_EQ(block_damage_count, 1);

    // The last hit at 3.0 sets the expiry to 13.0. Had the first hit's time counted, the entry
    // would have gone at 11.0.
    expire_block_damage(12.0); // expires 13.0: still held
    EXPECT_EQ(block_damage_count, 1);
    expire_block_damage(13.5);
    EXPECT_EQ(block_damage_count, 0);
    EXPECT_EQ(colour_at(5, 5, 30), 0x7f808080u) << "colour restored";

    // 33 voxels: the oldest is restored and evicted.
    for (int i = 0; i < 33; i++) damage_block({i, 9, 30}, double(i));
    EXPECT_EQ(block_damage_count, 32);
    EXPECT_EQ(colour_at(0, 9, 30), 0x7f808080u);
    EXPECT_EQ(colour_at(32, 9, 30), 0x7f606060u);
    // Expiry of a middle stretch keeps the rest.
    expire_block_damage(20.5); // entries 1..10 expire (expires i + 10 < 20.5)
    EXPECT_EQ(block_damage_count, 22);
    for (int i = 1; i <= 32; i++) EXPECT_EQ(colour_at(i, 9, 30), i <= 10 ? 0x7f808080u : 0x7f606060u) << i;

    // A build clears the entry at its position.
    build_block({20, 9, 30}, 0x123456u);
    EXPECT_EQ(block_damage_count, 21);
    // Live entries start at the head and wrap at 32, so plain indices from 0 could read slots that
    // are no longer in use.
    for (int k = 0; k < block_damage_count; k++) EXPECT_NE(block_damage[(block_damage_head + k) % 32].x, 20);
}

} // namespace
