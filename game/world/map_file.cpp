#include "world/map_file.h"

#include "world/edit_internal.h"
#include "world/floating_internal.h"
#include "world/queries.h"

#include <cmath>
#include <cstring>

// A candidate file is read and checked here before it may touch the store.
static uint32_t map_file_buffer[COLUMN_STORE_DWORDS];

float reshade_coarse_x = 0.0f;
float reshade_coarse_y = 0.0f;
float reshade_offset_x = 0.0f;
float reshade_offset_y = 0.0f;

int save_map(const char* path)
{
    FILE* file = fopen(path, "wb");
    if (!file) return 0;
    for (int32_t i = 0; i < MAP_COLUMNS; i++)
        fwrite(column_table[i], 1, get_column_size(column_table[i]), file);
    fclose(file);
    return 1;
}

int32_t measure_column(const uint8_t* bytes, int32_t available)
{
    constexpr int32_t MAX_SPANS = 32;
    int32_t pos = 0;
    for (int32_t spans = 1; spans <= MAX_SPANS; spans++) {
        if (available - pos < 4) return -1;
        int32_t length = bytes[pos];
        int32_t top_start = bytes[pos + 1];
        int32_t top_end = bytes[pos + 2];
        if (top_start > MAP_BOTTOM_Z || top_end > MAP_BOTTOM_Z || top_end < top_start - 1) return -1;
        if (length == 0) {
            int32_t size = pos + 4 + 4 * (top_end - top_start + 1);
            return size <= available ? size : -1;
        }
        int32_t bottom = length - 2 - (top_end - top_start);
        if (bottom < 0) return -1;
        int32_t next = pos + 4 * length;
        if (available - next < 4) return -1;
        int32_t next_top = bytes[next + 1];
        int32_t next_air = bytes[next + 3];
        if (next_air < top_start + 1 || next_air > next_top || top_end + 1 > next_air - bottom) return -1;
        pos = next;
    }
    return -1;
}

int32_t measure_map(const uint8_t* bytes, int32_t length)
{
    int32_t pos = 0;
    for (int32_t i = 0; i < MAP_COLUMNS; i++) {
        int32_t size = measure_column(bytes + pos, length - pos);
        if (size < 0) return -1;
        pos += size;
    }
    return pos;
}

int read_map_file(FILE* file)
{
    if (!file) return 0;
    rewind(file);
    uint8_t* buffer = reinterpret_cast<uint8_t*>(map_file_buffer);
    // One byte more than the limit tells a file that is too long.
    size_t length = fread(buffer, 1, static_cast<size_t>(MAX_MAP_FILE_BYTES) + 1, file);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed || length == 0 || length > static_cast<size_t>(MAX_MAP_FILE_BYTES)) return 0;
    if (measure_map(buffer, static_cast<int32_t>(length)) < 0) return 0;
    memcpy(&column_store[1], buffer, length);
    return 1;
}

// Every stored colour of the column gets the shade of its voxel.
static void shade_column(int32_t x, int32_t y)
{
    SpanHeader* span = column_table[column_index(x, y)];
    for (;;) {
        VoxelColour* colour = top_colours(span);
        for (int32_t z = span->top_colour_start; z <= span->top_colour_end; z++, colour++)
            colour->shade = static_cast<uint8_t>(compute_shade(x, y, z));
        if (span->length == 0) return;
        int32_t bottom = bottom_colour_count(span);
        span = next_span(span);
        colour = reinterpret_cast<VoxelColour*>(span) - bottom;
        for (int32_t z = span->air_start - bottom; z < span->air_start; z++, colour++)
            colour->shade = static_cast<uint8_t>(compute_shade(x, y, z));
    }
}

// The first stretch of solid voxels without a stored colour, [start, *end);
// -1 when the column has none. In the last span it ends before z 63, which is
// never coloured.
static int32_t first_hidden_stretch(const SpanHeader* span, int32_t* end)
{
    for (;;) {
        int32_t start = span->top_colour_end + 1;
        if (span->length == 0) {
            *end = MAP_BOTTOM_Z;
            return start < MAP_BOTTOM_Z ? start : -1;
        }
        int32_t bottom = bottom_colour_count(span);
        span = next_span(span);
        if (start < span->air_start - bottom) {
            *end = span->air_start - bottom;
            return start;
        }
    }
}

// Border columns are recompiled under the engine's wrap-around rule, so that
// voxels facing air across the map's edge get colours. The added range is
// solid already: the runs stay, only the colours change.
static void fix_border_columns()
{
    for (int32_t y = 0; y < MAP_WIDTH; y++) {
        bool border_row = y == 0 || y == MAP_WIDTH - 1;
        for (int32_t x = 0; x < MAP_WIDTH; x += border_row ? 1 : MAP_WIDTH - 1) {
            int32_t end = 0;
            int32_t start = first_hidden_stretch(column_table[column_index(x, y)], &end);
            if (start < 0) continue;
            add_solid_range(edit_column(x, y), start, end);
            finish_edit();
        }
    }
}

void parse_map()
{
    uint32_t* p = &column_store[1];
    for (int32_t i = 0; i < MAP_COLUMNS; i++) {
        column_table[i] = reinterpret_cast<SpanHeader*>(p);
        p += get_column_size(column_table[i]) / 4;
    }
    reset_column_store(p);
    voxel_colour_fn = make_dirt_colour;
    fix_border_columns();
    for (int32_t y = 0; y < MAP_WIDTH; y++)
        for (int32_t x = 0; x < MAP_WIDTH; x++) shade_column(x, y);
    floating_count = 0; // records of the map before name spans that are gone
}

static int32_t clamped_height(const HeightmapCell* grid, int32_t x, int32_t y)
{
    int32_t h = grid[column_index(x, y)].height;
    return h < MAP_BOTTOM_Z ? h : MAP_BOTTOM_Z;
}

// One past the deepest voxel of the column that gets a colour: its top, and
// the side exposed where a neighbour's top lies deeper.
static int32_t exposed_end(const HeightmapCell* grid, int32_t x, int32_t y)
{
    int32_t e = clamped_height(grid, x, y) + 1;
    if (x > 0 && clamped_height(grid, x - 1, y) > e) e = clamped_height(grid, x - 1, y);
    if (x < MAP_WIDTH - 1 && clamped_height(grid, x + 1, y) > e) e = clamped_height(grid, x + 1, y);
    if (y > 0 && clamped_height(grid, x, y - 1) > e) e = clamped_height(grid, x, y - 1);
    if (y < MAP_WIDTH - 1 && clamped_height(grid, x, y + 1) > e) e = clamped_height(grid, x, y + 1);
    return e;
}

void build_map_from_heightmap(const HeightmapCell* grid)
{
    // A grid too rough for the store keeps only each column's top colour (8
    // bytes a column) rather than writing past the store's end.
    int64_t words = 1;
    for (int32_t y = 0; y < MAP_WIDTH; y++)
        for (int32_t x = 0; x < MAP_WIDTH; x++)
            words += 1 + exposed_end(grid, x, y) - clamped_height(grid, x, y);
    bool sides = words <= COLUMN_STORE_DWORDS;

    uint32_t* p = &column_store[1];
    for (int32_t y = 0; y < MAP_WIDTH; y++) {
        for (int32_t x = 0; x < MAP_WIDTH; x++) {
            const HeightmapCell& cell = grid[column_index(x, y)];
            int32_t h = clamped_height(grid, x, y);
            int32_t e = sides ? exposed_end(grid, x, y) : h + 1;
            column_table[column_index(x, y)] = reinterpret_cast<SpanHeader*>(p);
            *p++ = (static_cast<uint32_t>(h) << 8) | (static_cast<uint32_t>(e - 1) << 16);
            uint32_t colour = cell.blue | (uint32_t{cell.green} << 8) | (uint32_t{cell.red} << 16) |
                              (static_cast<uint32_t>(h) << 24);
            for (int32_t z = h; z < e; z++) *p++ = colour;
        }
    }
    reset_column_store(p);
    floating_count = 0; // records of the map before name spans that are gone
}

int32_t compute_shade(int32_t x, int32_t y, int32_t z)
{
    int32_t shade = SHADE_FULL;
    for (int32_t k = 1; k <= 9 && k <= z; k++)
        if (is_voxel_solid_wrapped(x, y - k, z - k)) shade -= 20 - 2 * k;
    return shade;
}

VoxelColour* restore_damaged_colour(int32_t x, int32_t y, int32_t z, uint32_t saved)
{
    VoxelColour* colour = find_voxel_colour(x, y, z);
    if (!colour) return nullptr;
    colour->blue = static_cast<uint8_t>(saved);
    colour->green = static_cast<uint8_t>(saved >> 8);
    colour->red = static_cast<uint8_t>(saved >> 16);
    return colour;
}

void darken_colour(VoxelColour* colour)
{
    colour->blue = static_cast<uint8_t>(colour->blue - (colour->blue >> 2));
    colour->green = static_cast<uint8_t>(colour->green - (colour->green >> 2));
    colour->red = static_cast<uint8_t>(colour->red - (colour->red >> 2));
}

uint32_t apply_shade(const VoxelColour* colour)
{
    auto channel = [&](uint32_t c) {
        uint32_t v = (c * colour->shade) >> 7;
        return v < 255 ? v : 255;
    };
    return channel(colour->blue) | (channel(colour->green) << 8) | (channel(colour->red) << 16);
}

// A centre coordinate as a map column; a value that is not finite counts as 0.
static int32_t centre_column(float coarse, float offset)
{
    double v = static_cast<double>(coarse) * 16.0 + static_cast<double>(offset);
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::fmod(std::trunc(v), 512.0));
}

void reshade_disc_row(int32_t dy)
{
    if (dy < -16 || dy > 16) return;
    int32_t cx = centre_column(reshade_coarse_x, reshade_offset_x);
    int32_t cy = centre_column(reshade_coarse_y, reshade_offset_y);
    int32_t h = static_cast<int32_t>(std::sqrt(static_cast<double>(256 - dy * dy)));
    int32_t y = (cy + dy) & (MAP_WIDTH - 1);
    for (int32_t x = cx - h; x < cx + h; x++) shade_column(x & (MAP_WIDTH - 1), y);
}
