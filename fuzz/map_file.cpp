// Map files are outside input: read_map_file must refuse anything that is
// not 262,144 well-formed columns, and whatever it accepts must parse, query
// and edit without leaving a malformed span list behind.
//
// The first input byte picks the shape: odd, the rest is the whole file; even,
// the rest is the file's first columns, followed by a flat map's columns, so
// that most inputs reach parse_map and the edit engine.
#include "world/map_file.h"

#include "world/block_actions.h"
#include "world/edit.h"
#include "world/queries.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static void check_columns()
{
    for (int32_t i = 0; i < MAP_COLUMNS; i++) {
        const SpanHeader* c = column_table[i];
        int32_t size = get_column_size(c);
        int32_t room = (COLUMN_STORE_DWORDS - store_word_index(c)) * 4;
        if (measure_column(reinterpret_cast<const uint8_t*>(c), room) != size) abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    static std::vector<uint8_t> flat_tail;
    if (!ready) {
        if (alloc_edit_arena() != 0) abort();
        reset_row_cache();
        for (int32_t i = 0; i < MAP_COLUMNS; i++) {
            uint8_t column[8] = {0, 40, 40, 0, 0x40, 0x60, 0x80, 0x7f};
            flat_tail.insert(flat_tail.end(), column, column + 8);
        }
        ready = true;
    }
    if (size == 0) return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    if ((data[0] & 1) == 0) file.insert(file.end(), flat_tail.begin(), flat_tail.end());

    FILE* f = fmemopen(file.data(), file.size() ? file.size() : 1, "rb");
    if (!f) return 0;
    if (file.empty()) {
        fclose(f);
        return 0;
    }
    if (!read_map_file(f)) return 0;
    parse_map();
    check_columns();

    // Queries and edits on the columns that came from the input.
    for (int32_t x = 0; x < 4; x++) {
        for (int32_t z = -1; z <= 64; z++) {
            is_voxel_solid(x, 0, z);
            find_voxel_colour(x, 0, z);
            find_ground_z(x, 0, z);
        }
    }
    uint8_t pick = size > 1 ? data[1] : 0;
    destroy_block_cube({pick & 3, 0, (pick >> 2) % 63});
    build_block({(pick >> 4) & 3, 0, pick % 62}, 0x123456u);
    destroy_three_blocks({1, 0, (pick >> 3) % 63});
    check_columns();
    return 0;
}
