/*
 * Builds known worlds in the column store and reads columns back. Whole maps are written word by
 * word without the allocator, and the store's bookkeeping is then told where they end. Single
 * columns are changed afterwards, either through the allocator or through a real edit, which needs
 * the edit engine prepared first.
 */
#include "world_fixture.h"

#include "rules/player.h"
#include "shell/clock.h"
#include "world/edit.h"
#include "world/floating.h"

#include <cstdlib>
#include <cstring>

void start_movement_world(int32_t ground)
{
    std::memset(players, 0, sizeof players);
    server_clock = 100.0;
    tick_delta = TICK_INTERVAL;
    prepare_edit_engine();
    voxel_colour_fn = make_dirt_colour;
    lay_flat_map(ground);
}

void end_movement_world()
{
    server_clock = 0.0;
    tick_delta = 0.0f;
}

void lay_flat_map(int32_t top, uint32_t colour)
{
    lay_map([top](int32_t, int32_t) { return top; }, colour);
}

void lay_map(const std::function<int32_t(int32_t x, int32_t y)>& top_of, uint32_t colour)
{
    uint32_t* p = &column_store[1];
    for (int32_t i = 0; i < MAP_COLUMNS; i++) {
        const auto top = static_cast<uint8_t>(top_of(i % MAP_WIDTH, i / MAP_WIDTH));
        column_table[i] = reinterpret_cast<SpanHeader*>(p);
        // Length 0 makes this the column's last span, and equal top start and end give it one
        // colour: top 40 yields 0x00282800.
        p[0] = span_word(0, top, top, 0);
        p[1] = colour;
        p += 2;
    }
    // p is now one past the last word used, 1 + 2 * MAP_COLUMNS.
    reset_column_store(p);
    // A new map: no candidates or records of the last one are left over.
    reset_floating_structures();
}

void put_column_words(int32_t x, int32_t y, std::initializer_list<uint32_t> words)
{
    SpanHeader*& entry = column_table[column_index(x, y)];
    // The old block is given back first, so the table entry must not be read until the last line
    // sets it.
    free_column(entry);
    uint32_t* p = alloc_column(static_cast<int32_t>(words.size() * 4));
    copy_dwords(words.begin(), p, static_cast<int32_t>(words.size()));
    entry = reinterpret_cast<SpanHeader*>(p);
}

std::vector<uint32_t> column_words(int32_t x, int32_t y)
{
    const SpanHeader* column = column_table[column_index(x, y)];
    const uint32_t* p = reinterpret_cast<const uint32_t*>(column);
    return std::vector<uint32_t>(p, p + get_column_size(column) / 4);
}

void prepare_edit_engine()
{
    if (!edit_arena && alloc_edit_arena() != 0) abort();
    reset_row_cache();
}

void set_column_runs(int32_t x, int32_t y, std::initializer_list<int32_t> runs)
{
    RunList* r = edit_column(x, y);
    int32_t i = 0;
    for (int32_t v : runs) r->ints[i++] = v;
    finish_edit();
}
