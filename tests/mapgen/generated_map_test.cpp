#include "mapgen/terrain.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"
#include "world/edit.h"
#include "world/map_file.h"
#include "world/queries.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int32_t VOXELS = MAP_COLUMNS * MAP_HEIGHT;

int32_t voxel_index(int32_t x, int32_t y, int32_t z)
{
    return (y * MAP_WIDTH + x) * MAP_HEIGHT + z;
}

// Solid voxels that no path of face-adjacent solid voxels (inside the map, no
// wrap) joins to the bottom layer: what floating-structure removal would cut.
int32_t count_floating_voxels()
{
    std::vector<uint8_t> state(VOXELS); // 0 air, 1 solid, 2 reached
    std::vector<int32_t> stack;
    int32_t solid = 0;
    for (int32_t y = 0; y < MAP_WIDTH; y++)
        for (int32_t x = 0; x < MAP_WIDTH; x++)
            for (int32_t z = 0; z < MAP_HEIGHT; z++)
                if (is_voxel_solid(x, y, z)) {
                    state[voxel_index(x, y, z)] = 1;
                    solid++;
                }
    for (int32_t c = 0; c < MAP_COLUMNS; c++) {
        int32_t i = c * MAP_HEIGHT + MAP_BOTTOM_Z;
        if (state[i] == 1) {
            state[i] = 2;
            stack.push_back(i);
        }
    }
    int32_t reached = 0;
    while (!stack.empty()) {
        int32_t i = stack.back();
        stack.pop_back();
        reached++;
        int32_t z = i % MAP_HEIGHT, x = (i / MAP_HEIGHT) % MAP_WIDTH, y = i / MAP_HEIGHT / MAP_WIDTH;
        const int32_t near[6][3] = {{x - 1, y, z}, {x + 1, y, z}, {x, y - 1, z},
                                    {x, y + 1, z}, {x, y, z - 1}, {x, y, z + 1}};
        for (const auto& n : near) {
            if (n[0] < 0 || n[0] >= MAP_WIDTH || n[1] < 0 || n[1] >= MAP_WIDTH || n[2] < 0 ||
                n[2] >= MAP_HEIGHT)
                continue;
            int32_t j = voxel_index(n[0], n[1], n[2]);
            if (state[j] != 1) continue;
            state[j] = 2;
            stack.push_back(j);
        }
    }
    return solid - reached;
}

TEST(GeneratedMap, SavesLoadsAndMatchesTheGrid)
{
    prepare_edit_engine();
    TempDir dir;
    const std::string path = dir.file("lastgen.vxl");

    generate_map(0);
    const std::vector<HeightmapCell> grid(gen_heightmap, gen_heightmap + HEIGHTMAP_CELLS);
    ASSERT_EQ(save_map(path.c_str()), 1);
    // Something else in the store, so only the file can bring the terrain back.
    lay_flat_map(10);
    ASSERT_EQ(read_map_file(fopen(path.c_str(), "rb")), 1);
    parse_map();

    for (int32_t y = 0; y < MAP_WIDTH; y++) {
        for (int32_t x = 0; x < MAP_WIDTH; x++) {
            const HeightmapCell& cell = grid[column_index(x, y)];
            ASSERT_EQ(get_column_top(x, y), cell.height) << x << "," << y;
            // One solid run from the top to the bottom layer.
            for (int32_t z = 0; z < MAP_HEIGHT; z++)
                ASSERT_EQ(is_voxel_solid(x, y, z), z >= cell.height ? 1 : 0) << x << "," << y << "," << z;
            const VoxelColour* top = find_voxel_colour(x, y, cell.height);
            ASSERT_NE(top, nullptr) << x << "," << y;
            EXPECT_EQ(top->blue, cell.blue) << x << "," << y;
            EXPECT_EQ(top->green, cell.green) << x << "," << y;
            EXPECT_EQ(top->red, cell.red) << x << "," << y;
            EXPECT_EQ(top->shade, compute_shade(x, y, cell.height)) << x << "," << y;
        }
    }
    EXPECT_EQ(count_floating_voxels(), 0);
}

TEST(GeneratedMap, FloodFillFindsAStructureCutOffFromTheGround)
{
    // The check above must be able to fail: a pillar on flat ground is joined,
    // the same voxels lifted clear of it are not.
    prepare_edit_engine();
    voxel_colour_fn = make_dirt_colour;
    lay_flat_map(40);
    add_solid_range(edit_column(5, 5), 30, 40);
    finish_edit();
    EXPECT_EQ(count_floating_voxels(), 0);
    add_solid_range(edit_column(300, 300), 10, 14);
    finish_edit();
    EXPECT_EQ(count_floating_voxels(), 4);
}

} // namespace
