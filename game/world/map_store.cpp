#include "world/map_store.h"

#include <cstdlib>

SpanHeader* column_table[MAP_COLUMNS];
uint32_t column_store[COLUMN_STORE_DWORDS];
uint32_t column_store_used[COLUMN_STORE_USED_WORDS] = {1u};
int32_t column_store_cursor = 1;

int32_t get_column_size(const SpanHeader* column)
{
    const SpanHeader* last = column;
    while (last->length != 0) last = next_span(last);
    return static_cast<int32_t>(last - column) * 4 + 4 +
           4 * (last->top_colour_end - last->top_colour_start + 1);
}

static void set_used_bits(int32_t first, int32_t count)
{
    for (int32_t w = first; w < first + count; w++) column_store_used[w >> 5] |= 1u << (w & 31);
}

void free_store_words(int32_t first, int32_t count)
{
    for (int32_t w = first; w < first + count; w++) column_store_used[w >> 5] &= ~(1u << (w & 31));
}

// One first-fit pass from column_store_cursor. Probes lie b words apart; at a
// free probe the free run holding it is found by walking back to the nearest
// used word (word 0 at the latest) and then tested forward. Returns the run's
// first word, or -1 when the pass reaches COLUMN_STORE_DWORDS - b.
static int32_t alloc_pass(int32_t b)
{
    int32_t cursor = column_store_cursor;
    while (cursor < COLUMN_STORE_DWORDS - b) {
        if (is_store_word_used(cursor)) {
            cursor += b;
            continue;
        }
        int32_t used = cursor - 1;
        while (!is_store_word_used(used)) used--;
        int32_t start = used + 1;
        // s .. cursor are free already; when they hold b words, nothing is left to test.
        int32_t w = cursor + 1;
        while (w < start + b && !is_store_word_used(w)) w++;
        if (w >= start + b) {
            set_used_bits(start, b);
            column_store_cursor = start + b;
            return start;
        }
        cursor += b;
    }
    return -1;
}

uint32_t* alloc_column(int32_t n)
{
    int32_t b = n / 4;
    int32_t start = alloc_pass(b);
    if (start < 0) {
        column_store_cursor = 0;
        start = alloc_pass(b);
    }
    if (start < 0) exit(-1);
    return &column_store[start];
}

void free_column(const SpanHeader* column)
{
    free_store_words(store_word_index(column), get_column_size(column) / 4);
}

void copy_dwords(const uint32_t* source, uint32_t* destination, int32_t count)
{
    for (int32_t i = 0; i < count; i++) destination[i] = source[i];
}

void fill_ints(uint32_t* destination, int32_t count, uint32_t value)
{
    for (int32_t i = 0; i < count; i++) destination[i] = value;
}

void reset_column_store(const uint32_t* end)
{
    int32_t cursor = store_word_index(end);
    column_store_cursor = cursor;
    int32_t full = cursor >> 5;
    fill_ints(column_store_used, full, 0xffffffffu);
    if (full < COLUMN_STORE_USED_WORDS) {
        column_store_used[full] = (1u << (cursor & 31)) - 1u;
        fill_ints(column_store_used + full + 1, COLUMN_STORE_USED_WORDS - full - 1, 0u);
    }
}
