// Random edits near the map's corner, where every wrap rule is exercised,
// checked against a plain voxel grid that applies the colour rule directly.
#include "support/world_fixture.h"
#include "world/edit_internal.h"
#include "world/map_file.h"
#include "world/queries.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

constexpr int FLAT_TOP = 30;
constexpr uint32_t FLAT_COLOUR = 0x7f203040u;
constexpr int WINDOW = 16; // columns 504..511 and 0..7 on each axis

// Global because the colour callback has a fixed signature with no room for it. It makes a colour
// depend on the edit that created it, so a kept colour and a regenerated one differ.
int edit_number = 0;

// Order-independent, so the model need not know the compile order.
uint32_t model_colour(int x, int y, int z)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u ^
                 uint32_t(edit_number) * 2654435761u;
    // The forced top byte keeps a colour from ever being 0, the model's mark for no colour.
    return (h & 0x00ffffffu) | 0x01000000u;
}
uint32_t engine_colour(const int32_t* x, const int32_t* y, const int32_t* z)
{
    return model_colour(*x, *y, *z);
}

int window_index(int c)
{
    // Columns outside the window map to 16 or more, for example 8 to 16 and 503 to 511, which is
    // what in_window tests.
    return (c + 8) & 511;
} // 504 -> 0, 0 -> 8

// A plain copy of the map near the corner. Solidity is written by the test and colours follow from
// it in recolour, without any span lists.
struct Model {
    bool solid[WINDOW][WINDOW][64];
    uint32_t colour[WINDOW][WINDOW][64]; // 0 = none

    bool in_window(int x, int y) const { return window_index(x) < WINDOW && window_index(y) < WINDOW; }
    // Wraps x and y, so callers may pass -1 or 512 for a neighbour. Columns outside the window are
    // not edited and still have their flat shape. z must lie in 0..63.
    bool is_solid(int x, int y, int z) const
    {
        x &= 511;
        y &= 511;
        if (!in_window(x, y)) return z >= FLAT_TOP;
        return solid[window_index(x)][window_index(y)][z];
    }
    void reset()
    {
        for (int x = 0; x < WINDOW; x++)
            for (int y = 0; y < WINDOW; y++)
                for (int z = 0; z < 64; z++) {
                    solid[x][y][z] = z >= FLAT_TOP;
                    colour[x][y][z] = z == FLAT_TOP ? FLAT_COLOUR : 0;
                }
    }
    // A voxel at z 0 counts as open above, while the underside of level 63 exposes nothing.
    bool visible(int x, int y, int z) const
    {
        if (z == 0 || !is_solid(x, y, z - 1)) return true;
        if (z < 63 && !is_solid(x, y, z + 1)) return true;
        return !is_solid(x - 1, y, z) || !is_solid(x + 1, y, z) || !is_solid(x, y - 1, z) ||
               !is_solid(x, y + 1, z);
    }
    // A voxel that stays visible keeps its colour. One that is hidden or removed loses it and gets
    // a new colour, from the current edit, when it shows again.
    void recolour(int x, int y)
    {
        x &= 511;
        y &= 511;
        ASSERT_TRUE(in_window(x, y));
        for (int z = 0; z < 64; z++) {
            uint32_t& c = colour[window_index(x)][window_index(y)][z];
            if (!is_solid(x, y, z) || !visible(x, y, z))
                c = 0;
            else if (c == 0)
                c = model_colour(x, y, z);
        }
    }
};

Model model;

TEST(EditModel, RandomEditsMatchAVoxelGrid)
{
    prepare_edit_engine();
    lay_flat_map(FLAT_TOP, FLAT_COLOUR);
    model.reset();
    voxel_colour_fn = engine_colour;
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // With boxes up to 3 wide, edits reach columns 506..511 and 0..6, and their neighbours
    // 505..511 and 0..7, so recolour stays inside the window.
    const int origins[] = {506, 507, 508, 509, 510, 511, 0, 1, 2, 3, 4};

    // The loop counts in the global itself, so the engine's callback and the model hash with the
    // same number.
    for (edit_number = 1; edit_number <= 400; edit_number++) {
        int x0 = origins[pick(0, 10)];
        int y0 = origins[pick(0, 10)];
        int w = pick(1, 3);
        int h = pick(1, 3);
        if (x0 >= 500) w = std::min(w, 512 - x0); // boxes never cross the edge
        if (y0 >= 500) h = std::min(h, 512 - y0);
        bool add = pick(0, 9) < 4;
        // z1 stops at 63, so level 63 stays solid and each column keeps a run that ends at 64. As
        // z0 is at most 62, the range has at least one level.
        int z0 = pick(FLAT_TOP - 12, 62);
        int z1 = std::min(63, z0 + pick(1, 6));

        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) {
                RunList* r = edit_column(x, y);
                if (add)
                    add_solid_range(r, z0, z1);
                else
                    remove_solid_range(r, z0, z1);
                for (int z = z0; z < z1; z++) model.solid[window_index(x)][window_index(y)][z] = add;
            }
        finish_edit();
        // The whole box must be solid or air in the model before this pass, because visibility
        // looks at neighbouring columns. Corners touch the box only diagonally, so no face of
        // theirs changes.
        for (int y = y0 - 1; y <= y0 + h; y++)
            for (int x = x0 - 1; x <= x0 + w; x++) {
                bool corner = (y == y0 - 1 || y == y0 + h) && (x == x0 - 1 || x == x0 + w);
                if (!corner) model.recolour(x, y);
            }

        // Compares all 256 window columns, not just the edited ones, so a stray change beside the
        // box is caught in the same edit. Adding 504 undoes window_index.
        for (int wy = 0; wy < WINDOW; wy++)
            for (int wx = 0; wx < WINDOW; wx++) {
                int x = (wx + 504) & 511;
                int y = (wy + 504) & 511;
                std::vector<uint32_t> words = column_words(x, y);
                // Walking the spans must end exactly at the column's last byte.
                ASSERT_EQ(
                    measure_column(reinterpret_cast<const uint8_t*>(words.data()), int32_t(words.size() * 4)),
                    int32_t(words.size() * 4))
                    << "column " << x << "," << y << " is well-formed after edit " << edit_number;
                for (int z = 0; z < 64; z++) {
                    ASSERT_EQ(is_voxel_solid(x, y, z), model.solid[wx][wy][z] ? 1 : 0)
                        << x << "," << y << "," << z << " edit " << edit_number;
                    const VoxelColour* c = find_voxel_colour(x, y, z);
                    uint32_t got = 0;
                    if (c) memcpy(&got, c, 4);
                    ASSERT_EQ(got, model.colour[wx][wy][z])
                        << "colour of " << x << "," << y << "," << z << " edit " << edit_number;
                }
            }
    }
}

} // namespace
