#pragma once
#include "world/map_store.h"
#include "world/types.h"

#include <cstdint>

// Half side of the square tube around a player's line of view.
constexpr float AIM_HALF_WIDTH = 2.0f;
// Voxel steps a line of sight walks at most.
constexpr int LOS_MAX_STEPS = 32;
// Fixed-point scale of the walks' error terms and distances: 1/1024 block.
constexpr int SIGHT_FIXED_ONE = 1024;

// Result of find_ray_hit.
struct RayHit {
    int32_t x; // the voxel where the walk ended: the hit voxel
    int32_t y;
    int32_t z;
    int32_t front_x; // the air voxel in front of the hit face; the hit voxel itself without a hit
    int32_t front_y;
    int32_t front_z;
    VoxelColour* hit_colour; // stored colour of the hit voxel, nullptr without a hit
    int32_t face;            // 0 +x, 1 -x, 2 +y, 3 -y, 4 +z (down), 5 -z; -1 when the start lay in the ground
};

// Nearest integer, ties to even. NaN and values outside the 32-bit range give
// INT32_MIN, as the processor's own conversion does.
inline int32_t round_float(float value)
{
    // Below 2^23 the addition rounds away the fraction in the default
    // (nearest-even) mode; this stays inline where a library call would not.
    if (value > -8388608.0f && value < 8388608.0f) {
        const float shift = value < 0.0f ? -8388608.0f : 8388608.0f;
        return static_cast<int32_t>((value + shift) - shift);
    }
    if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
    return INT32_MIN;
}

// 1 when (x, y, z) lies strictly inside the aim tube of a viewer at eye with
// the view basis right/up/forward: in front of the eye plane and within
// AIM_HALF_WIDTH of the line of view on both side axes.
int is_in_aim_tube(const Vec3& eye, const Vec3& right, const Vec3& up, const Vec3& forward, float x, float y,
                   float z);

// is_in_aim_tube for player player_id (0..31), from its eye and view basis.
int is_near_aim_line(int32_t player_id, float x, float y, float z);

// 1 when the voxel walk from the first to the second point meets no solid
// voxel (map wrapped on x and y) within LOS_MAX_STEPS steps, else 0.
int has_line_of_sight(float x1, float y1, float z1, float x2, float y2, float z2);

// First solid voxel along the ray: its position, stored colour slot and the
// face entered (see RayHit). Without a hit *colour is nullptr.
void cast_ray(const Vec3& start, const Vec3& direction, int32_t* x, int32_t* y, int32_t* z,
              VoxelColour** colour, int32_t* face);
RayHit* find_ray_hit(const Vec3& start, const Vec3& direction, RayHit* hit);

// Small vector helpers: double precision inside, single-precision results.
float compute_angle_delta(float x1, float y1, float x2, float y2);
float compute_dot(float ax, float ay, float az, float bx, float by, float bz);
float compute_length(float x, float y, float z);
float compute_angle_between(float ax, float ay, float az, float bx, float by, float bz);
// Unit vector along (x, y, z), or three zeros for the zero vector; returns out_x.
float* normalise_vector(float x, float y, float z, float* out_x, float* out_y, float* out_z);

// The line-of-sight walk with the solidity test passed in, so that the
// sequence of voxels it tests can be observed. has_line_of_sight is this walk
// over is_voxel_solid_wrapped.
struct LosAxis {
    int32_t voxel; // start voxel, moved by the walk
    int32_t end;   // end voxel
    int32_t step;  // -1, 0 or +1
    float first;   // distance from the start point to the first boundary crossed
    float length;  // length of the walk along the axis, in 1/1024 blocks
};

inline LosAxis los_axis(float p, float q)
{
    LosAxis a;
    a.voxel = round_float(p - 0.5f);
    a.end = round_float(q - 0.5f);
    if (a.end < a.voxel) {
        a.step = -1;
        a.first = static_cast<float>(static_cast<double>(p) - a.voxel);
        a.length = static_cast<float>((static_cast<double>(p) - q) * SIGHT_FIXED_ONE);
    } else if (a.end > a.voxel) {
        a.step = 1;
        a.first = static_cast<float>(static_cast<double>(a.voxel) + 1.0 - p);
        a.length = static_cast<float>((static_cast<double>(q) - p) * SIGHT_FIXED_ONE);
    } else {
        a.step = 0;
        a.first = 0.0f;
        a.length = 0.0f;
    }
    return a;
}

// f_a * g_b - f_b * g_a, rounded to single precision and then to an integer.
inline int64_t los_error(const LosAxis& a, const LosAxis& b)
{
    const double e = static_cast<double>(a.first) * b.length - static_cast<double>(b.first) * a.length;
    return round_float(static_cast<float>(e));
}

template <class SolidFn>
int walk_line_of_sight(float x1, float y1, float z1, float x2, float y2, float z2, SolidFn&& is_solid)
{
    const LosAxis ax = los_axis(x1, x2);
    const LosAxis ay = los_axis(y1, y2);
    const LosAxis az = los_axis(z1, z2);
    // 64-bit terms: hostile coordinates may round to the ends of the 32-bit range.
    int64_t e_xz = los_error(ax, az);
    int64_t e_yz = los_error(ay, az);
    int64_t e_yx = los_error(ay, ax);
    const int64_t k_x = round_float(ax.length);
    const int64_t k_y = round_float(ay.length);
    const int64_t k_z = round_float(az.length);
    const int64_t count = (static_cast<int64_t>(ax.end) - ax.voxel) * ax.step +
                          (static_cast<int64_t>(ay.end) - ay.voxel) * ay.step +
                          (static_cast<int64_t>(az.end) - az.voxel) * az.step;
    int steps = count < LOS_MAX_STEPS ? static_cast<int>(count) : LOS_MAX_STEPS;
    int32_t ix = ax.voxel;
    int32_t iy = ay.voxel;
    int32_t iz = az.voxel;
    while (steps > 0) {
        // Ties go to z first, then to x over y.
        if (e_xz >= 0 && e_yz >= 0 && iz != az.end) {
            iz += az.step;
            e_xz -= k_x;
            e_yz -= k_y;
        } else if (e_yx >= 0 && ix != ax.end) {
            ix += ax.step;
            e_xz += k_z;
            e_yx -= k_y;
        } else {
            iy += ay.step;
            e_yz += k_z;
            e_yx += k_x;
        }
        if (is_solid(ix, iy, iz)) return 0;
        steps--;
    }
    return 1;
}
