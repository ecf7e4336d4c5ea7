#pragma once
#include <cstddef>
#include <cstdint>

// The map: 512 x 512 columns of 64 levels, z 0 at the top (sky side), z 63 at
// the bottom. Every column is solid at z 63.
constexpr int32_t MAP_WIDTH = 512;
constexpr int32_t MAP_HEIGHT = 64;
constexpr int32_t MAP_BOTTOM_Z = 63;
constexpr int32_t MAP_COLUMNS = MAP_WIDTH * MAP_WIDTH;

constexpr int32_t COLUMN_STORE_DWORDS = 4194304; // 16 MiB
constexpr int32_t COLUMN_STORE_USED_WORDS = COLUMN_STORE_DWORDS / 32;

constexpr uint8_t SHADE_FULL = 127;

// A column is a list of spans stored back to back: a header, its top colours
// (z = top_colour_start .. top_colour_end), then, when another span follows,
// its bottom colours, the last entries before the next header. These bytes are
// also the map file and the map stream, so the layout is fixed.
struct SpanHeader {
    uint8_t length;           // 4-byte units up to the next header; 0 in the last span
    uint8_t top_colour_start; // z of the top voxel of the span's solid run
    uint8_t top_colour_end;   // z of the last top colour; top_colour_start - 1 when none
    uint8_t air_start;        // z of the first air voxel above the span (0 in the first span)
};
static_assert(sizeof(SpanHeader) == 4);
static_assert(offsetof(SpanHeader, length) == 0);
static_assert(offsetof(SpanHeader, top_colour_start) == 1);
static_assert(offsetof(SpanHeader, top_colour_end) == 2);
static_assert(offsetof(SpanHeader, air_start) == 3);

// One stored voxel colour, little-endian 0xSSRRGGBB.
struct VoxelColour {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t shade;
};
static_assert(sizeof(VoxelColour) == 4);
static_assert(offsetof(VoxelColour, blue) == 0);
static_assert(offsetof(VoxelColour, green) == 1);
static_assert(offsetof(VoxelColour, red) == 2);
static_assert(offsetof(VoxelColour, shade) == 3);

// First span of each column, index y * 512 + x. Always points into column_store.
extern SpanHeader* column_table[MAP_COLUMNS];
// Word 0 is reserved: never handed out, its used bit always set.
extern uint32_t column_store[COLUMN_STORE_DWORDS];
// Bit i (word i / 32, bit i % 32) is set while store word i is in use.
extern uint32_t column_store_used[COLUMN_STORE_USED_WORDS];
// Word index at which the next allocation search starts.
extern int32_t column_store_cursor;

inline int32_t column_index(int32_t x, int32_t y)
{
    return y * MAP_WIDTH + x;
}

// One unsigned comparison, so negative values are outside too.
inline bool is_map_coordinate(int32_t v)
{
    return static_cast<uint32_t>(v) < static_cast<uint32_t>(MAP_WIDTH);
}

inline SpanHeader* next_span(SpanHeader* span)
{
    return span + span->length;
}
inline const SpanHeader* next_span(const SpanHeader* span)
{
    return span + span->length;
}

// Colour entries of a span: the top colour of z is top_colours(span)[z - S].
inline VoxelColour* top_colours(SpanHeader* span)
{
    return reinterpret_cast<VoxelColour*>(span + 1);
}

// Bottom colours of a span that has a next span: length - 2 - (E - S).
inline int32_t bottom_colour_count(const SpanHeader* span)
{
    return span->length - 2 - (span->top_colour_end - span->top_colour_start);
}

inline int32_t store_word_index(const void* p)
{
    return static_cast<int32_t>(static_cast<const uint32_t*>(p) - column_store);
}

inline bool is_store_word_used(int32_t word)
{
    return (column_store_used[word >> 5] >> (word & 31)) & 1u;
}

// Byte length of a column's span list.
int32_t get_column_size(const SpanHeader* column);

// Reserves n / 4 consecutive store words (n a multiple of 4, at least 4). Never
// fails: an exhausted store ends the process with exit code -1.
uint32_t* alloc_column(int32_t n);

// Clears the used bits of the column's words; their contents stay.
void free_column(const SpanHeader* column);
// The same for store words [first, first + count).
void free_store_words(int32_t first, int32_t count);

void copy_dwords(const uint32_t* source, uint32_t* destination, int32_t count);
void fill_ints(uint32_t* destination, int32_t count, uint32_t value);

// After a map has been laid out from word 1 up to `end`: the cursor stands at
// `end`, every word below it is in use and every word from it on is free.
void reset_column_store(const uint32_t* end);
