#pragma once
#include "world/map_store.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

// Lays a flat map from store word 1: every column one span with its only
// colour at `top` (8 bytes), as the edit engine compiles it between solid
// neighbours. Resets the store's bookkeeping and the floating-structure state.
void lay_flat_map(int32_t top, uint32_t colour = 0x7f808080u);
// The same with the top of each column (x, y) given by top_of; 63 makes a
// column that holds only the bottom layer.
void lay_map(const std::function<int32_t(int32_t x, int32_t y)>& top_of, uint32_t colour = 0x7f808080u);

// Replaces column (x, y) with the given words (headers and colours, in store
// order), through the allocator as an edit does.
void put_column_words(int32_t x, int32_t y, std::initializer_list<uint32_t> words);

// A span header as one little-endian store word.
constexpr uint32_t span_word(uint8_t length, uint8_t top_start, uint8_t top_end, uint8_t air_start)
{
    return length | (uint32_t{top_start} << 8) | (uint32_t{top_end} << 16) | (uint32_t{air_start} << 24);
}

// The words of column (x, y) as they lie in the store.
std::vector<uint32_t> column_words(int32_t x, int32_t y);

// Allocates the edit engine's arena once per test binary and derives row_cache.
void prepare_edit_engine();

// What movement tests start from: no players, the clock well past the start
// (the eye lag is measured from climb_time 0), one tick's length, the edit
// engine and the dirt colours; a flat map at `ground`. The end puts the
// clock and the tick length back.
void start_movement_world(int32_t ground);
void end_movement_world();

// Gives column (x, y) exactly these solid runs (pairs top, end; the last end
// 64) through one edit of the engine, which also recompiles its neighbours.
void set_column_runs(int32_t x, int32_t y, std::initializer_list<int32_t> runs);
