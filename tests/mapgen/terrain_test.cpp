/*
 * Checks the generated height and colour grid: fixed cells for seed 0, the shape of the terrain,
 * repeatability, and how ambient light enters the colours. The generator writes to global arrays,
 * so the suite keeps its own copy of seed 0's grid and compares later runs with that.
 */
#include "mapgen/terrain.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Returns a copy, since the next run overwrites the global grid.
std::vector<HeightmapCell> generate_grid(uint32_t seed)
{
    generate_heightmap(seed);
    return std::vector<HeightmapCell>(gen_heightmap, gen_heightmap + HEIGHTMAP_CELLS);
}

// Seed 0's grid, generated once for the whole suite.
class SeedZeroGrid : public testing::Test {
  protected:
    static void SetUpTestSuite() { grid = new std::vector<HeightmapCell>(generate_grid(0)); }
    static void TearDownTestSuite()
    {
        delete grid;
        grid = nullptr;
    }
    // Cells are stored row by row, 512 to a row.
    static const HeightmapCell& cell(int x, int y) { return (*grid)[y * 512 + x]; }
    static std::vector<HeightmapCell>* grid;
};
std::vector<HeightmapCell>* SeedZeroGrid::grid = nullptr;

TEST_F(SeedZeroGrid, FinishedCells)
{
    struct Case {
        int x, y;
        int height, red, green, blue;
    };
    const Case cases[] = {
        {0, 0, 45, 129, 131, 87},
        {100, 200, 33, 72, 73, 50},
        {255, 255, 42, 134, 130, 98},
        {370, 200, 63, 57, 92, 105}, // in the river band
    };
    for (const Case& c : cases) {
        const HeightmapCell& got = cell(c.x, c.y);
        EXPECT_EQ(got.height, c.height) << c.x << "," << c.y;
        EXPECT_EQ(got.red, c.red) << c.x << "," << c.y;
        EXPECT_EQ(got.green, c.green) << c.x << "," << c.y;
        EXPECT_EQ(got.blue, c.blue) << c.x << "," << c.y;
    }
}

TEST_F(SeedZeroGrid, SmoothTerrainWithARiverBed)
{
    // Heights are z values that grow downwards, so the smallest one found is the highest ground,
    // and 63 is the bottom layer.
    int lowest_top = 63;
    int bed_columns = 0;
    for (int y = 0; y < 512; y++) {
        for (int x = 0; x < 512; x++) {
            int h = cell(x, y).height;
            if (h < lowest_top) lowest_top = h;
            if (h == 63) bed_columns++;
            // Neighbours, wrapping: the height field repeats every 512 columns.
            EXPECT_LE(std::abs(h - cell((x + 1) & 511, y).height), 3) << x << "," << y;
            EXPECT_LE(std::abs(h - cell(x, (y + 1) & 511).height), 3) << x << "," << y;
        }
    }
    EXPECT_GE(lowest_top, 15);
    EXPECT_LE(lowest_top, 25);
    // More than 4096 bed columns, which is over 8 per row on average.
    EXPECT_GT(bed_columns, 512 * 8);
}

TEST_F(SeedZeroGrid, SameSeedGivesIdenticalGridAfterAnotherRun)
{
    std::vector<HeightmapCell> other = generate_grid(1);
    EXPECT_NE(std::memcmp(other.data(), grid->data(), HEIGHTMAP_CELLS * sizeof(HeightmapCell)), 0);
    // This run also leaves seed 0's data in the globals. The ambient test reads gen_ambient next
    // to the saved grid, so the last run in this test must use seed 0.
    std::vector<HeightmapCell> again = generate_grid(0);
    EXPECT_EQ(std::memcmp(again.data(), grid->data(), HEIGHTMAP_CELLS * sizeof(HeightmapCell)), 0);
}

TEST_F(SeedZeroGrid, AmbientPartIsIncludedAndBoundsTheLitPart)
{
    // The finished colour is lit + ambient, where the lit part is clamped to
    // 255 minus the largest ambient byte, so no channel can have wrapped.
    for (int i = 0; i < HEIGHTMAP_CELLS; i++) {
        const HeightmapCell& c = (*grid)[i];
        uint32_t amb = gen_ambient[i];
        // Blue is the lowest byte, then green, then red: 0x332211 means blue 0x11, green 0x22 and
        // red 0x33.
        int amb_blue = amb & 0xff, amb_green = (amb >> 8) & 0xff, amb_red = (amb >> 16) & 0xff;
        ASSERT_EQ(amb >> 24, 0u) << i;
        ASSERT_GE(c.blue, amb_blue) << i;
        ASSERT_GE(c.green, amb_green) << i;
        ASSERT_GE(c.red, amb_red) << i;
    }
}

} // namespace
