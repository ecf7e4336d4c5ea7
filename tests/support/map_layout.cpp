/*
 * Packs one header word plus its colours per column back to back into the shared column store,
 * points the column table at each header, and returns the same bytes joined as a stream.
 */
#include "map_layout.h"

#include "world/map_store.h"

#include <cstring>
#include <random>

std::vector<uint8_t> lay_out_map(const std::function<int(int)>& colour_count, int random_columns,
                                 uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> stream;
    uint32_t* word = column_store + 1;
    for (int i = 0; i < MAP_COLUMNS; i++) {
        int n = colour_count(i);
        column_table[i] = reinterpret_cast<SpanHeader*>(word);
        // With n = 4 the second byte is MAP_HEIGHT - 4, and four colour words follow the header.
        SpanHeader header{0, static_cast<uint8_t>(MAP_HEIGHT - n), MAP_BOTTOM_Z, 0};
        memcpy(word++, &header, 4);
        for (int c = 0; c < n; c++) *word++ = i < random_columns ? rng() : 0x7f208040u;
        auto first = reinterpret_cast<const uint8_t*>(column_table[i]);
        stream.insert(stream.end(), first, reinterpret_cast<const uint8_t*>(word));
    }
    reset_column_store(word);
    return stream;
}

std::vector<uint8_t> lay_out_plain_map(int random_columns, uint32_t seed)
{
    return lay_out_map([](int) { return 4; }, random_columns, seed);
}
