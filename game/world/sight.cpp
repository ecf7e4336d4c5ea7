#include "world/sight.h"

#include "rules/player.h"
#include "world/map_store.h"
#include "world/queries.h"

#include <cmath>

int is_in_aim_tube(const Vec3& eye, const Vec3& right, const Vec3& up, const Vec3& forward, float x, float y,
                   float z)
{
    const float dx = x - eye.x;
    const float dy = y - eye.y;
    const float dz = z - eye.z;
    const float f =
        static_cast<float>(static_cast<double>(dx) * forward.x + static_cast<double>(dy) * forward.y +
                           static_cast<double>(dz) * forward.z);
    const float r = static_cast<float>(static_cast<double>(dx) * right.x + static_cast<double>(dy) * right.y +
                                       static_cast<double>(dz) * right.z);
    const float u = static_cast<float>(static_cast<double>(dx) * up.x + static_cast<double>(dy) * up.y +
                                       static_cast<double>(dz) * up.z);
    // The bounds are compared as ratios to f. In the eye plane w is infinite
    // and every comparison fails; behind the eye w < 0 and they contradict.
    const float w = 1.0f / f;
    const float a = r * w;
    const float c = u * w;
    const float b = AIM_HALF_WIDTH * w;
    return a - b < 0.0f && a + b > 0.0f && c - b < 0.0f && c + b > 0.0f ? 1 : 0;
}

int is_near_aim_line(int32_t player_id, float x, float y, float z)
{
    const Player& p = players[player_id];
    return is_in_aim_tube(p.eye, p.right, p.up, p.forward, x, y, z);
}

int has_line_of_sight(float x1, float y1, float z1, float x2, float y2, float z2)
{
    return walk_line_of_sight(x1, y1, z1, x2, y2, z2, [](int32_t x, int32_t y, int32_t z) {
        return is_voxel_solid_wrapped(x, y, z);
    });
}

// Level z of a column: 1 when it is air, with [*gap_top, *gap_bottom) the
// air gap holding it; 0 when it is solid.
static int find_air_gap(const SpanHeader* span, int32_t z, int32_t* gap_top, int32_t* gap_bottom)
{
    int32_t top = INT32_MIN; // the first span's gap is open to the sky
    for (;;) {
        if (z < span->top_colour_start) {
            *gap_top = top;
            *gap_bottom = span->top_colour_start;
            return 1;
        }
        if (span->length == 0) return 0;
        span = next_span(span);
        if (z < span->air_start) return 0;
        top = span->air_start;
    }
}

// Cost of crossing one voxel along an axis, in 1/1024 of a voxel along the
// major axis; an axis the ray hardly moves along is capped.
static int64_t ray_axis_cost(float major, float own)
{
    constexpr double cap = 2097151.0;
    if (own == 0.0f) return static_cast<int64_t>(cap);
    const double cost = std::fabs(static_cast<double>(major) / own) * SIGHT_FIXED_ONE;
    if (!(cost < cap)) return static_cast<int64_t>(cap);
    return static_cast<int64_t>(cost);
}

void cast_ray(const Vec3& start, const Vec3& direction, int32_t* x, int32_t* y, int32_t* z,
              VoxelColour** colour, int32_t* face)
{
    const float pos[3] = {start.x, start.y, start.z};
    const float dir[3] = {direction.x, direction.y, direction.z};
    int32_t voxel[3];
    for (int a = 0; a < 3; a++) voxel[a] = round_float(pos[a] - 0.5f);
    *x = voxel[0];
    *y = voxel[1];
    *z = voxel[2];
    *colour = nullptr;
    *face = -1;
    // A start beside the map has no column to walk; it is treated as one in the ground.
    if (!is_map_coordinate(voxel[0]) || !is_map_coordinate(voxel[1])) return;

    const float abs_x = std::fabs(dir[0]);
    const float abs_y = std::fabs(dir[1]);
    const float abs_z = std::fabs(dir[2]);
    int major = 2;
    if (abs_y <= abs_x && abs_z <= abs_x)
        major = 0;
    else if (abs_z <= abs_y)
        major = 1;

    int64_t cost[3];
    int64_t left[3];
    int32_t step[3];
    for (int a = 0; a < 3; a++) {
        cost[a] = a == major ? SIGHT_FIXED_ONE : ray_axis_cost(dir[major], dir[a]);
        step[a] = dir[a] < 0.0f ? -1 : 1;
        const double part = step[a] > 0 ? static_cast<double>(voxel[a]) + 1.0 - pos[a]
                                        : static_cast<double>(pos[a]) - voxel[a];
        left[a] = static_cast<int64_t>(static_cast<double>(cost[a]) * part);
    }

    const SpanHeader* column = column_table[column_index(voxel[0], voxel[1])];
    int32_t gap_top = INT32_MIN;
    int32_t gap_bottom = 0;
    // The gap is the one above the first span reaching below the start; a
    // start inside a solid run above it is air for the walk until it moves.
    const SpanHeader* span = column;
    for (;;) {
        if (voxel[2] < span->top_colour_start) break;
        if (span->length == 0) return;
        span = next_span(span);
        gap_top = span->air_start;
    }
    gap_bottom = span->top_colour_start;
    const int32_t z_limit = voxel[2] < 0 ? voxel[2] : 0;

    for (;;) {
        int a;
        if (left[2] <= left[0] && left[2] <= left[1])
            a = 2;
        else if (left[0] < left[1])
            a = 0;
        else
            a = 1;
        left[a] += cost[a];
        const int32_t next = voxel[a] + step[a];
        *face = 2 * a + (step[a] < 0 ? 1 : 0);
        if (a < 2) {
            if (!is_map_coordinate(next)) return;
            voxel[a] = next;
            column = column_table[column_index(voxel[0], voxel[1])];
            *x = voxel[0];
            *y = voxel[1];
            if (!find_air_gap(column, voxel[2], &gap_top, &gap_bottom)) break;
        } else {
            if (next < z_limit) return;
            voxel[2] = next;
            *z = next;
            if ((next < gap_top || next >= gap_bottom) && !find_air_gap(column, next, &gap_top, &gap_bottom))
                break;
        }
    }
    *colour = get_voxel_colour_slot(voxel[0], voxel[1], voxel[2]);
}

RayHit* find_ray_hit(const Vec3& start, const Vec3& direction, RayHit* hit)
{
    // One step back across each face: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z.
    static constexpr int32_t back[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                           {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    cast_ray(start, direction, &hit->x, &hit->y, &hit->z, &hit->hit_colour, &hit->face);
    hit->front_x = hit->x;
    hit->front_y = hit->y;
    hit->front_z = hit->z;
    if (hit->hit_colour == nullptr || hit->face < 0) return hit;
    hit->front_x += back[hit->face][0];
    hit->front_y += back[hit->face][1];
    hit->front_z += back[hit->face][2];
    return hit;
}

float compute_angle_delta(float x1, float y1, float x2, float y2)
{
    return static_cast<float>(std::atan2(static_cast<double>(y2), static_cast<double>(x2)) -
                              std::atan2(static_cast<double>(y1), static_cast<double>(x1)));
}

float compute_dot(float ax, float ay, float az, float bx, float by, float bz)
{
    return static_cast<float>(static_cast<double>(ax) * bx + static_cast<double>(ay) * by +
                              static_cast<double>(az) * bz);
}

float compute_length(float x, float y, float z)
{
    return static_cast<float>(
        std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z));
}

float compute_angle_between(float ax, float ay, float az, float bx, float by, float bz)
{
    const double dot = compute_dot(ax, ay, az, bx, by, bz);
    const double lengths = static_cast<double>(compute_length(bx, by, bz)) * compute_length(ax, ay, az);
    return static_cast<float>(std::acos(dot / lengths));
}

float* normalise_vector(float x, float y, float z, float* out_x, float* out_y, float* out_z)
{
    if (x == 0.0f && y == 0.0f && z == 0.0f) {
        *out_x = 0.0f;
        *out_y = 0.0f;
        *out_z = 0.0f;
        return out_x;
    }
    const double length = compute_length(x, y, z);
    *out_x = static_cast<float>(x / length);
    *out_y = static_cast<float>(y / length);
    *out_z = static_cast<float>(z / length);
    return out_x;
}
