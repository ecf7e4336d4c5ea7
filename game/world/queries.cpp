/*
 * Answers point questions about the map by walking one column's span list from the top down until
 * z falls inside a stretch of air or solid. The solidity tests share column_solid_at and differ
 * only in how they treat coordinates before calling it. The colour lookups return pointers into
 * column_store, so writing through one changes the map itself.
 */
#include "world/queries.h"

#include "platform/random.h"

// No bounds check: x = 512, y = 0 would silently read column (0, 1), so callers wrap or reject
// first.
static const SpanHeader* column_at(int32_t x, int32_t y)
{
    return column_table[column_index(x, y)];
}

// Air above each span's top, solid from it down to the next span's air start;
// the last span's run reaches the bottom, so z >= 64 is solid.
static int column_solid_at(const SpanHeader* span, int32_t z)
{
    // With a top at 10, then a span with air_start 20 and top 30: z 15 is solid, while z 20 goes
    // round again and is air because 20 < 30.
    for (;;) {
        if (z < span->top_colour_start) return 0;
        if (span->length == 0) return 1;
        span = next_span(span);
        if (z < span->air_start) return 1;
    }
}

int is_point_blocking(float x, float y, float z)
{
    // Negated so that NaN, which fails every comparison, is caught before the casts below.
    if (!(x >= 0.0f && x < 512.0f && y >= 0.0f && y < 512.0f)) return 1;
    if (z < 0.0f) return 0;
    // Below the map (or NaN) is solid; checked here because converting such a
    // float to an integer is undefined.
    if (!(z < 64.0f)) return 1;
    int32_t zi = static_cast<int32_t>(z);
    // Level 63 is solid in every column, so testing it directly would always block.
    if (zi == MAP_BOTTOM_Z) zi = MAP_BOTTOM_Z - 1;
    return column_solid_at(column_at(static_cast<int32_t>(x), static_cast<int32_t>(y)), zi);
}

int is_voxel_solid(int32_t x, int32_t y, int32_t z)
{
    // A sign bit or any bit from 512 up in either value survives the OR, so one comparison covers
    // both.
    if (static_cast<uint32_t>(x | y) >= static_cast<uint32_t>(MAP_WIDTH)) return 0;
    return column_solid_at(column_at(x, y), z);
}

int is_voxel_solid_wrapped(int32_t x, int32_t y, int32_t z)
{
    return column_solid_at(column_at(x & (MAP_WIDTH - 1), y & (MAP_WIDTH - 1)), z);
}

int is_voxel_blocking(int32_t x, int32_t y, int32_t z)
{
    if (z == MAP_BOTTOM_Z) z = MAP_BOTTOM_Z - 1;
    return column_solid_at(column_at(x & (MAP_WIDTH - 1), y & (MAP_WIDTH - 1)), z);
}

int32_t get_column_top(int32_t x, int32_t y)
{
    return column_at(x, y)->top_colour_start;
}

int32_t find_ground_z(int32_t x, int32_t y, int32_t z)
{
    const SpanHeader* span = column_at(x, y);
    for (;;) {
        if (z <= span->top_colour_start) return span->top_colour_start;
        if (span->length == 0) return z;
        span = next_span(span);
        if (z < span->air_start) return z;
    }
}

VoxelColour* find_voxel_colour(int32_t x, int32_t y, int32_t z)
{
    SpanHeader* span = column_table[column_index(x & (MAP_WIDTH - 1), y & (MAP_WIDTH - 1))];
    for (;;) {
        if (z <= span->top_colour_end) {
            if (z < span->top_colour_start) return nullptr;
            return top_colours(span) + (z - span->top_colour_start);
        }
        if (span->length == 0) return nullptr;
        int32_t bottom = bottom_colour_count(span);
        span = next_span(span);
        if (z < span->air_start) {
            if (z < span->air_start - bottom) return nullptr;
            // Bottom colours end right before the header: with air_start 20, z 18 lies two entries
            // back.
            return reinterpret_cast<VoxelColour*>(span) - (span->air_start - z);
        }
    }
}

VoxelColour* get_voxel_colour_slot(int32_t x, int32_t y, int32_t z)
{
    SpanHeader* first = column_table[column_index(x, y)];
    SpanHeader* span = first;
    while (z >= span->top_colour_start && z > span->top_colour_end && span->length != 0)
        span = next_span(span);
    // The walk stops one span past a bottom colour, whose entry is then counted back from this
    // header.
    if (z < span->top_colour_start) {
        // The first span's air_start has no meaning (a file may hold anything
        // there), so nothing lies before it.
        if (span != first && z < span->air_start)
            return reinterpret_cast<VoxelColour*>(span) - (span->air_start - z);
        return nullptr;
    }
    return top_colours(span) + (z - span->top_colour_start);
}

Vec3* pick_ground_point(Vec3* out, const AreaRect* rect)
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    for (int32_t i = 0; i < SPAWN_TRIES; i++) {
        // x1 and y1 are exclusive, and an empty side would divide by zero.
        x = rand15() % (rect->x1 - rect->x0) + rect->x0;
        y = rand15() % (rect->y1 - rect->y0) + rect->y0;
        z = get_column_top(x, y);
        // When no try succeeds, the last column drawn is used, with z 63.
        if (z < MAP_BOTTOM_Z) break;
    }
    out->x = static_cast<float>(x) + 0.5f;
    out->y = static_cast<float>(y) + 0.5f;
    out->z = static_cast<float>(z);
    return out;
}
