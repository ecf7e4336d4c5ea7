/*
 * Checks the voxel map format end to end: validating a single column's bytes, saving and reading a
 * whole map, building one from a heightmap, and computing colours and shades. A map lives in
 * shared global state (column_table, column_store, its used-word bits and column_store_cursor), so
 * the tests lay a known map first and then compare words, addresses or the cursor. A load takes
 * two steps: read_map_file puts the columns in play and returns 1, or returns 0 and changes
 * nothing, then parse_map adds missing border colours and recomputes shades. The engine must be
 * prepared before a map is laid, which the fixture does for its own tests and the plain tests do
 * themselves.
 */
#include "platform/random.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"
#include "world/edit.h"
#include "world/map_file.h"
#include "world/queries.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Copies the four bytes out instead of casting the pointer, which keeps clear of aliasing rules.
// On a little-endian machine blue is the lowest byte and shade the highest, so a shade of 0x7f
// shows up as 0x7f......
uint32_t colour_value(const VoxelColour* c)
{
    uint32_t v;
    memcpy(&v, c, 4);
    return v;
}

// Lays the words out in the machine's own byte order, just as they sit in the column store, so the
// result can stand for raw file data.
std::string bytes_of(std::initializer_list<uint32_t> words)
{
    std::string s(words.size() * 4, '\0');
    memcpy(s.data(), words.begin(), s.size());
    return s;
}

TEST(MeasureColumn, AcceptsWellFormedAndRefusesEachBrokenInvariant)
{
    const uint32_t C = 0x7f010203u;
    struct Case {
        const char* what;
        std::string bytes;
        int32_t size;
    };
    // The span_word arguments are the words to the next span (0 marks the last), the first and
    // last top colour, and the air start. In "two runs" the first span is 3 words: header, the top
    // colour for 10, and one bottom colour for 19, just above the next air at 20. With the final 2
    // words that makes 20 bytes. An end of start - 1 means no top colours, so "continuation span"
    // is valid.
    const Case cases[] = {
        {"one span", bytes_of({span_word(0, 63, 63, 0), C}), 8},
        {"two runs", bytes_of({span_word(3, 10, 10, 0), C, C, span_word(0, 30, 30, 20), C}), 20},
        {"continuation span", bytes_of({span_word(3, 0, 0, 0), C, C, span_word(0, 3, 2, 3)}), 16},
        {"last span without colours", bytes_of({span_word(0, 5, 4, 0)}), 4},
        {"nothing", "", -1},
        {"half a header", std::string("\0\x05", 2), -1},
        {"top colours past the end", bytes_of({span_word(0, 10, 12, 0), C, C}), -1},
        {"top start beyond 63", bytes_of({span_word(0, 64, 64, 0), C}), -1},
        {"top end beyond 63", bytes_of({span_word(0, 60, 64, 0), C, C, C, C, C}), -1},
        {"top end below start - 1", bytes_of({span_word(0, 10, 8, 0)}), -1},
        {"length shorter than the top colours",
         bytes_of({span_word(1, 10, 10, 0), C, span_word(0, 30, 30, 20), C}), -1},
        {"next span past the end", bytes_of({span_word(3, 10, 10, 0), C, C}), -1},
        {"next air start not below the top",
         bytes_of({span_word(3, 10, 10, 0), C, C, span_word(0, 30, 30, 10), C}), -1},
        {"next air start after its top",
         bytes_of({span_word(3, 10, 10, 0), C, C, span_word(0, 30, 30, 31), C}), -1},
        {"bottom colours overlap the top colours",
         bytes_of({span_word(4, 10, 11, 0), C, C, C, span_word(0, 30, 30, 12), C}), -1},
    };
    // The expected value is the column's length in bytes, or -1 when it is refused.
    for (const Case& c : cases) {
        EXPECT_EQ(measure_column(reinterpret_cast<const uint8_t*>(c.bytes.data()), int32_t(c.bytes.size())),
                  c.size)
            << c.what;
    }

    // 32 spans is the most a column may hold; a 33rd is refused.
    std::vector<uint32_t> many = {span_word(2, 0, 0, 0), C};
    // Adds 31 spans to the first one, giving 32. Each has its air start equal to its top, one past
    // the previous top or more, so the spacing rules hold and just the count is tested.
    for (int s = 2; s <= 32; s++)
        many.insert(many.end(), {span_word(2, uint8_t(s), uint8_t(s), uint8_t(s)), C});
    // The last header sits two words from the end, and its low byte is the length to the next
    // span. Clearing it ends the column there.
    many[many.size() - 2] &= ~0xffu;
    EXPECT_EQ(measure_column(reinterpret_cast<const uint8_t*>(many.data()), int32_t(many.size() * 4)),
              int32_t(many.size() * 4));
    // Links the 32nd span onward again, so that the added one is reached as the 33rd.
    many[many.size() - 2] |= 2u;
    many.insert(many.end(), {span_word(0, 34, 34, 34), C});
    EXPECT_EQ(measure_column(reinterpret_cast<const uint8_t*>(many.data()), int32_t(many.size() * 4)), -1);
}

class MapFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        prepare_edit_engine();
        voxel_colour_fn = make_dirt_colour;
    }
    // Returns the saved file's bytes. It uses EXPECT because the ASSERT macros need a function
    // returning void.
    std::string saved_map()
    {
        EXPECT_EQ(save_map(dir.file("m.vxl").c_str()), 1);
        return dir.read("m.vxl");
    }
    // Passes the bytes through a real file and returns what read_map_file reports: 1 for loaded, 0
    // for refused. It does not call parse_map, so a test that needs final colours and shades must
    // do so afterwards.
    int load(const std::string& bytes)
    {
        dir.write("in.vxl", bytes);
        return read_map_file(fopen(dir.file("in.vxl").c_str(), "rb"));
    }
    // A small landscape: flat ground with a tunnel, a pillar and a hole.
    static void lay_landscape()
    {
        lay_flat_map(30, 0x7f406080u);
        // Runs are pairs of first solid z and the z after the last: {30, 40, 45, 64} is solid at
        // 30..39 and 45..63, with air at 40..44.
        set_column_runs(10, 10, {20, 64});
        set_column_runs(11, 10, {30, 40, 45, 64});
        set_column_runs(0, 3, {28, 35, 36, 64});
        for (int x = 100; x < 103; x++) remove_solid_range(edit_column(x, 200), 30, 34);
        finish_edit();
    }
    TempDir dir;
};

TEST_F(MapFileTest, SaveReadParseKeepsSolidsAndColours)
{
    lay_landscape();
    std::vector<std::vector<uint32_t>> before;
    // Columns are numbered row by row, x being i % 512 and y being i / 512. The words are copied
    // now because the map is replaced below.
    for (int i = 0; i < MAP_COLUMNS; i++) before.push_back(column_words(i % 512, i / 512));
    std::string file = saved_map();
    size_t total = 0;
    for (auto& c : before) total += c.size() * 4;
    EXPECT_EQ(file.size(), total) << "no header, the columns back to back";

    lay_flat_map(50); // something else in play
    ASSERT_EQ(load(file), 1);
    parse_map();
    // The landscape's border columns have no hidden voxels facing air across
    // the edge, so the colours keep everything but their shade byte.
    for (int i = 0; i < MAP_COLUMNS; i++) {
        std::vector<uint32_t> now = column_words(i % 512, i / 512);
        ASSERT_EQ(now.size(), before[i].size()) << i;
        for (size_t k = 0; k < now.size(); k++) {
            EXPECT_EQ(now[k] & 0x00ffffffu, before[i][k] & 0x00ffffffu) << "column " << i << " word " << k;
        }
    }
    EXPECT_EQ(is_voxel_solid(11, 10, 42), 0);
    EXPECT_EQ(is_voxel_solid(11, 10, 45), 1);
    // Shade bytes now follow compute_shade.
    for (int z : {20, 21, 29}) {
        ASSERT_NE(find_voxel_colour(10, 10, z), nullptr) << z;
        EXPECT_EQ(find_voxel_colour(10, 10, z)->shade, compute_shade(10, 10, z));
    }
}

TEST_F(MapFileTest, RefusedFilesLeaveTheMapInPlayUntouched)
{
    lay_landscape();
    std::string good = saved_map();
    const int middle = column_index(256, 256);
    size_t offset = 0;
    // Columns are saved back to back in table order, so the sizes before the middle one add up to
    // its byte offset in the file. This must run while the landscape is still in column_table,
    // before the next map is laid.
    for (int i = 0; i < middle; i++) offset += size_t(get_column_size(column_table[i]));
    const size_t middle_size = size_t(get_column_size(column_table[middle]));

    lay_flat_map(25, 0x7f112233u);
    set_column_runs(5, 5, {10, 20, 30, 64});
    // Full copies of the four pieces of state a load could disturb. Comparing them after each
    // refusal shows that a file failing halfway through has not left some columns replaced.
    const std::vector<uint32_t> store(column_store, column_store + COLUMN_STORE_DWORDS);
    const std::vector<uint32_t> used(column_store_used, column_store_used + COLUMN_STORE_USED_WORDS);
    const std::vector<SpanHeader*> table(column_table, column_table + MAP_COLUMNS);
    const int32_t cursor = column_store_cursor;

    std::string top_beyond_63 = good;
    // Byte 1 of a header is the top colour start, and 0x50 is 80. The column keeps its length, so
    // the columns around it stay aligned.
    top_beyond_63[offset + 1] = '\x50';
    // 33 spans: a top colour at 0, then headers alone starting at 1, 2, ..., 32.
    std::vector<uint32_t> spans = {span_word(2, 0, 0, 0), 0x7f000000u};
    // Each of these spans ends its top colours at k - 1, so it has none and is one word long. The
    // air starts rise by one, which keeps the ordering rules and leaves the count as the broken
    // one.
    for (int k = 1; k <= 32; k++)
        spans.push_back(span_word(k < 32 ? 1 : 0, uint8_t(k), uint8_t(k - 1), uint8_t(k)));
    std::string too_many_spans = good.substr(0, offset) +
                                 std::string(reinterpret_cast<const char*>(spans.data()), spans.size() * 4) +
                                 good.substr(offset + middle_size);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Dropping 4 bytes removes the last column's only colour while its header still calls for it.
    // The last case pads to exactly MAX_MAP_FILE_BYTES + 4; bytes after the last column are
    // otherwise ignored, so its size alone gets it refused.
    std::vector<Case> cases = {
        {"empty", ""},
        {"truncated: the last column does not end inside", good.substr(0, good.size() - 4)},
        {"half the columns", good.substr(0, good.size() / 2)},
        {"a column in the middle has its top beyond 63", top_beyond_63},
        {"a column in the middle has 33 spans", too_many_spans},
        {"one word longer than the store holds",
         good + std::string(size_t(MAX_MAP_FILE_BYTES) + 4 - good.size(), '\0')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.bytes), 0) << c.what;
        EXPECT_TRUE(std::equal(store.begin(), store.end(), column_store)) << c.what;
        EXPECT_TRUE(std::equal(used.begin(), used.end(), column_store_used)) << c.what;
        EXPECT_TRUE(std::equal(table.begin(), table.end(), column_table)) << c.what;
        EXPECT_EQ(column_store_cursor, cursor) << c.what;
    }
    EXPECT_EQ(read_map_file(nullptr), 0);

    // The largest file the store can hold still loads.
    EXPECT_EQ(load(good + std::string(size_t(MAX_MAP_FILE_BYTES) - good.size(), '\0')), 1);
}

TEST_F(MapFileTest, BorderColumnFacingAirAcrossTheEdgeGetsColoursAtLoad)
{
    // Column (0, 7) is flat at 30 with its voxels hidden below the top, while
    // (511, 7) has a cave at 40..44: as laid by a tool that did not wrap.
    HeightmapCell* grid = gen_heightmap;
    for (int i = 0; i < MAP_COLUMNS; i++) grid[i] = {0x10, 0x20, 0x30, 30};
    build_map_from_heightmap(grid);
    parse_map();
    // x = 511 is the neighbour of x = 0 across the wrapping edge, so this cave exposes the side of
    // (0, 7) at 40..44.
    set_column_runs(511, 7, {30, 40, 45, 64});
    // Undo the colours the engine gave (0, 7) by rewriting it as one span.
    put_column_words(0, 7, {span_word(0, 30, 30, 0), 0x7f102030u});
    std::string file = saved_map();
    ASSERT_EQ(load(file), 1);
    parse_map();
    // Exactly the voxels facing the cave must gain colours; 39 and 45 face solid ground and stay
    // hidden.
    for (int z = 40; z < 45; z++) {
        ASSERT_NE(find_voxel_colour(0, 7, z), nullptr) << z;
        EXPECT_EQ(find_voxel_colour(0, 7, z)->shade, compute_shade(0, 7, z));
    }
    EXPECT_EQ(find_voxel_colour(0, 7, 39), nullptr);
    EXPECT_EQ(find_voxel_colour(0, 7, 45), nullptr);
}

TEST_F(MapFileTest, MapWithoutHiddenBorderVoxelsIsParsedWithoutRecompiles)
{
    // Flat at 62: every column is top colour 62 and the never-coloured 63.
    for (int i = 0; i < MAP_COLUMNS; i++) gen_heightmap[i] = {1, 2, 3, 62};
    build_map_from_heightmap(gen_heightmap);
    std::string file = saved_map();
    ASSERT_EQ(file.size(), size_t(MAP_COLUMNS) * 8);
    lay_flat_map(20);
    ASSERT_EQ(load(file + std::string(40, '\x7f')), 1) << "bytes after the last column are ignored";
    parse_map();
    // A recompiled column would be stored elsewhere, so an unchanged address shows it was left
    // alone. Each column takes two words from word 1 on, putting column i at 1 + 2 * i. The step
    // of 4099 is 8 rows and 3 columns, so the samples vary in both x and y.
    for (int i = 0; i < MAP_COLUMNS; i += 4099)
        EXPECT_EQ(reinterpret_cast<uint32_t*>(column_table[i]), &column_store[1 + 2 * i]) << i;
    EXPECT_EQ(column_store_cursor, 1 + 2 * MAP_COLUMNS);
    EXPECT_EQ(colour_value(find_voxel_colour(3, 3, 62)) & 0xffffffu, 0x030201u);
}

TEST_F(MapFileTest, Shading)
{
    lay_flat_map(40);
    // No voxel lies above z = 0, so nothing can darken it and the full 127 remains.
    EXPECT_EQ(compute_shade(5, 5, 0), 127);
    EXPECT_EQ(compute_shade(5, 5, 40), 127) << "air above the ground";
    // Solid on the whole diagonal (x, y - k, z - k), k = 1..9, wrapping in y.
    for (int k = 1; k <= 9; k++) set_column_runs(5, (3 - k) & 511, {30 - k, 64});
    EXPECT_EQ(compute_shade(5, 3, 30), 37);
    // Only k = 1 and k = 9: 127 - 18 - 2.
    lay_flat_map(40);
    // Single voxels floating at 29 and 21 lie on the diagonal at k = 1 and k = 9. The ground at 40
    // is too low to count.
    set_column_runs(5, 2, {29, 30, 40, 64});
    set_column_runs(5, 506, {21, 22, 40, 64});
    EXPECT_EQ(compute_shade(5, 3, 30), 107);
}

TEST_F(MapFileTest, HeightmapColumnsColourTheirExposedSides)
{
    for (int i = 0; i < MAP_COLUMNS; i++) gen_heightmap[i] = {0x11, 0x22, 0x33, 40};
    // Returns a reference, so the assignments below write straight into gen_heightmap.
    auto cell = [](int x, int y) -> HeightmapCell& { return gen_heightmap[y * 512 + x]; };
    cell(50, 50).height = 20;
    cell(49, 50).height = 20;
    cell(51, 50).height = 23;
    cell(50, 49).height = 25;
    cell(50, 51).height = 21;
    cell(0, 0).height = 200; // clamped to 63
    cell(1, 0).height = 10;
    build_map_from_heightmap(gen_heightmap);

    // The lowest neighbour starts at 25, so 20..24 are exposed: five colours and a header make 6
    // words. The other neighbours, at 20, 21 and 23, cover less of the side and do not limit it.
    const SpanHeader* c = column_table[column_index(50, 50)];
    EXPECT_EQ(c->top_colour_start, 20);
    EXPECT_EQ(c->top_colour_end, 24);
    EXPECT_EQ(get_column_size(c), 4 * 6);
    EXPECT_EQ(column_words(50, 50)[1], 0x14332211u) << "cell bytes with the height as shade";
    EXPECT_EQ(column_words(7, 7), (std::vector<uint32_t>{span_word(0, 40, 40, 0), 0x28332211u}));
    EXPECT_EQ(column_words(0, 0), (std::vector<uint32_t>{span_word(0, 63, 63, 0), 0x3f332211u}));
    // (1, 0) sees the clamped 63 beside it, not 200.
    EXPECT_EQ(column_table[column_index(1, 0)]->top_colour_end, 62);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(column_table[0]), &column_store[1]);
    // After a build the cursor stands on the first free word, with the word before it in use.
    EXPECT_FALSE(is_store_word_used(column_store_cursor));
    EXPECT_TRUE(is_store_word_used(column_store_cursor - 1));
}

TEST_F(MapFileTest, HeightmapTooRoughForTheStoreStillFits)
{
    // A checkerboard of 0 and 63 would need 65 colours on half the columns.
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) gen_heightmap[y * 512 + x] = {1, 2, 3, uint8_t((x + y) % 2 ? 63 : 0)};
    build_map_from_heightmap(gen_heightmap);
    // Two words a column, a header and one top colour, means the side colours were left out. The
    // heights are still kept, as the next two checks show.
    EXPECT_EQ(column_store_cursor, 1 + 2 * MAP_COLUMNS);
    EXPECT_EQ(get_column_top(0, 0), 0);
    EXPECT_EQ(get_column_top(1, 0), 63);
}

TEST(ColourHelpers, DarkenRestoreAndApplyShade)
{
    VoxelColour c = {200, 100, 3, 64};
    // A quarter is taken off each channel in whole numbers: 200 - 50, 100 - 25 and 3 - 0. Working
    // out 3 * 3 / 4 instead would give 2.
    darken_colour(&c);
    EXPECT_EQ(c.blue, 150);
    EXPECT_EQ(c.green, 75);
    EXPECT_EQ(c.red, 3);
    EXPECT_EQ(c.shade, 64);

    VoxelColour s = {200, 100, 40, 127};
    EXPECT_EQ(apply_shade(&s), 0x002763c6u); // 40*127>>7 = 39, 100 -> 99, 200 -> 198
    // 255 * 255 >> 7 is 508, which would spill into the next channel if it were not clamped.
    VoxelColour bright = {255, 255, 255, 255};
    EXPECT_EQ(apply_shade(&bright), 0x00ffffffu) << "clamped to 255";

    prepare_edit_engine();
    lay_flat_map(30, 0x7f010101u);
    // The given colour has a zero top byte, yet the stored one must end up with shade 0x7f. The
    // returned pointer is the voxel's own place in the column, not a copy.
    VoxelColour* stored = restore_damaged_colour(4, 4, 30, 0x00aabbccu);
    ASSERT_EQ(stored, find_voxel_colour(4, 4, 30));
    EXPECT_EQ(colour_value(stored), 0x7faabbccu);
    EXPECT_EQ(restore_damaged_colour(4, 4, 31, 0), nullptr) << "hidden voxel";
}

TEST(ColourHelpers, ReshadeDiscRowShadesOneWrappedRow)
{
    prepare_edit_engine();
    lay_flat_map(30, 0x7f010101u);
    // Raise a wall at y 0 so row 1 is darkened; the disc centre is (0, 0).
    for (int x = 0; x < 512; x++) set_column_runs(x, 0, {25, 64});
    // reshade_disc_row takes the disc centre from these four globals, so they must be set before
    // the call.
    reshade_coarse_x = reshade_coarse_y = reshade_offset_x = reshade_offset_y = 0.0f;
    reshade_disc_row(1);
    // h = floor(sqrt(255)) = 15: columns -15 .. 14 of row 1.
    EXPECT_EQ(find_voxel_colour(14, 1, 30)->shade, compute_shade(14, 1, 30));
    // Column -15 wraps to 497 and is the first one shaded; 496 is -16 and 15 is one past the end,
    // so both must keep their old shade.
    EXPECT_EQ(find_voxel_colour(497, 1, 30)->shade, compute_shade(497, 1, 30));
    EXPECT_LT(compute_shade(14, 1, 30), 127);
    EXPECT_EQ(find_voxel_colour(15, 1, 30)->shade, 0x7f);
    EXPECT_EQ(find_voxel_colour(496, 1, 30)->shade, 0x7f);
    reshade_disc_row(17); // outside the disc: nothing
}

} // namespace
