#include "rules/physics.h"

#include "shell/clock.h"
#include "world/queries.h"

#include <cmath>

namespace {

constexpr float HALF_WIDTH = 0.45f;   // of the body; also the crouched reference offset
constexpr float STAND_OFFSET = 0.9f;  // reference offset when standing
constexpr float PROBE_STEP = 0.9f;    // between probe heights
constexpr float STAND_TOP = 1.35f;    // first probe height standing
constexpr float CROUCH_TOP = 0.9f;    // and crouched
constexpr float SIDE_LOWEST = -1.36f; // lowest probe height of the side scan
constexpr float STEP_TOP = 0.35f;     // the step-up scan: the standing body one block higher
constexpr float STEP_LOWEST = -2.36f;
constexpr float STEP_MAX_FORWARD_Z = 0.5f; // looking down this steeply, no step-up
constexpr float CLIMB_TOP = -1.35f;        // the raised body's top, probed after a step-up
constexpr double VELOCITY_SCALE = 32.0;    // velocity is in blocks per 1/32 s
constexpr float JUMP_VELOCITY = -0.36f;
constexpr float AIR_CONTROL = 0.1f;
constexpr float CROUCH_CONTROL = 0.3f;
constexpr float SNEAK_CONTROL = 0.5f;
constexpr float DIAGONAL_CONTROL = 0.70710677f;
constexpr double WADING_FRICTION = 6.0;
constexpr double GROUND_FRICTION = 4.0;
constexpr float HARD_LANDING = 0.24f;
constexpr float HURTING_LANDING = 0.58f;
constexpr double FALL_DAMAGE_FACTOR = 4096.0;
constexpr float WATER_Z = 61.0f; // a landing below this is in the bottom water layer
constexpr float STANDING_FEET = 2.25f;
constexpr float CROUCHED_HEAD_ROOM = 1.35f; // standing up needs this much above a crouched position
constexpr double EYE_LAG = 0.25;            // seconds the eye takes to follow a step-up

float add(float a, float b)
{
    return static_cast<float>(static_cast<double>(a) + b);
}

// Two probe columns at the heights h = top, top - 0.9, ... while h >= lowest,
// each at z = nz + h; 1 at the first blocking probe.
int scan_blocks(float x1, float y1, float x2, float y2, float nz, float top, float lowest)
{
    for (float h = top; h >= lowest; h = static_cast<float>(static_cast<double>(h) - PROBE_STEP)) {
        const float z = add(nz, h);
        if (is_point_blocking(x1, y1, z) || is_point_blocking(x2, y2, z)) return 1;
    }
    return 0;
}

// 1 when any corner of the body's square around (x, y) blocks at z.
int corner_blocks(float x, float y, float z)
{
    const float x0 = add(x, -HALF_WIDTH);
    const float x1 = add(x, HALF_WIDTH);
    const float y0 = add(y, -HALF_WIDTH);
    const float y1 = add(y, HALF_WIDTH);
    return is_point_blocking(x0, y0, z) || is_point_blocking(x0, y1, z) || is_point_blocking(x1, y0, z) ||
           is_point_blocking(x1, y1, z);
}

float scale(float value, float factor)
{
    return static_cast<float>(static_cast<double>(value) * factor);
}

} // namespace

int32_t move_player(int32_t id)
{
    Player& player = players[id];
    Vec3& v = player.velocity;
    const double dt = tick_delta;

    // Honoured in the air too.
    if (player.input_jump) {
        player.input_jump = 0;
        v.z = JUMP_VELOCITY;
    }

    float f = tick_delta;
    if (player.airborne)
        f = scale(f, AIR_CONTROL);
    else if (player.input_crouch)
        f = scale(f, CROUCH_CONTROL);
    else if (player.input_sneak)
        f = scale(f, SNEAK_CONTROL);
    if ((player.input_forward || player.input_back) && (player.input_left || player.input_right))
        f = scale(f, DIAGONAL_CONTROL);

    // Only the horizontal parts; forward is not normalised, so looking up or
    // down walks more slowly.
    const Vec3& forward = player.forward;
    const Vec3& right = player.right;
    if (player.input_forward) {
        v.x = static_cast<float>(v.x + static_cast<double>(forward.x) * f);
        v.y = static_cast<float>(v.y + static_cast<double>(forward.y) * f);
    } else if (player.input_back) {
        v.x = static_cast<float>(v.x - static_cast<double>(forward.x) * f);
        v.y = static_cast<float>(v.y - static_cast<double>(forward.y) * f);
    }
    if (player.input_left) {
        v.x = static_cast<float>(v.x - static_cast<double>(right.x) * f);
        v.y = static_cast<float>(v.y - static_cast<double>(right.y) * f);
    } else if (player.input_right) {
        v.x = static_cast<float>(v.x + static_cast<double>(right.x) * f);
        v.y = static_cast<float>(v.y + static_cast<double>(right.y) * f);
    }

    // Gravity and air drag: the falling speed tends to 1. The sum is stored
    // before the division.
    const float g = static_cast<float>(dt + 1.0);
    v.z = add(v.z, tick_delta);
    v.z = static_cast<float>(v.z / static_cast<double>(g));

    float d;
    if (player.wading)
        d = static_cast<float>(WADING_FRICTION * dt + 1.0);
    else if (!player.airborne)
        d = static_cast<float>(GROUND_FRICTION * dt + 1.0);
    else
        d = static_cast<float>(dt + 1.0);
    v.x = static_cast<float>(v.x / static_cast<double>(d));
    v.y = static_cast<float>(v.y / static_cast<double>(d));

    const float s = v.z;
    box_clip_move(player);

    if (v.z != 0.0f) return 0;
    if (s <= HARD_LANDING) return 0;
    v.x = scale(v.x, 0.5f);
    v.y = scale(v.y, 0.5f);
    if (s > HURTING_LANDING) {
        const float over = add(s, -HURTING_LANDING);
        return truncate_to_int32(static_cast<double>(over) * over * FALL_DAMAGE_FACTOR);
    }
    return -1;
}

void box_clip_move(Player& player)
{
    Vec3& p = player.position;
    Vec3& v = player.velocity;
    const double now = server_clock;
    const bool crouched = player.input_crouch != 0;

    const float f = static_cast<float>(static_cast<double>(tick_delta) * VELOCITY_SCALE);
    const float nx = static_cast<float>(p.x + static_cast<double>(v.x) * f);
    const float ny = static_cast<float>(p.y + static_cast<double>(v.y) * f);
    int climb = 0;

    const float off = crouched ? HALF_WIDTH : STAND_OFFSET;
    const float top = crouched ? CROUCH_TOP : STAND_TOP;
    float nz = add(p.z, off);
    const bool may_step = !crouched && player.forward.z < STEP_MAX_FORWARD_Z;

    // Only each axis's destination is probed, never the path to it; x moves
    // from the old y, y from the new x.
    const float px = add(nx, v.x < 0.0f ? -HALF_WIDTH : HALF_WIDTH);
    const float y0 = add(p.y, -HALF_WIDTH);
    const float y1 = add(p.y, HALF_WIDTH);
    if (!scan_blocks(px, y0, px, y1, nz, top, SIDE_LOWEST)) {
        p.x = nx;
    } else if (may_step && !scan_blocks(px, y0, px, y1, nz, STEP_TOP, STEP_LOWEST)) {
        p.x = nx;
        climb = 1;
    } else {
        v.x = 0.0f;
    }

    const float py = add(ny, v.y < 0.0f ? -HALF_WIDTH : HALF_WIDTH);
    const float x0 = add(p.x, -HALF_WIDTH);
    const float x1 = add(p.x, HALF_WIDTH);
    if (!scan_blocks(x0, py, x1, py, nz, top, SIDE_LOWEST)) {
        p.y = ny;
    } else if (may_step && !climb && !scan_blocks(x0, py, x1, py, nz, STEP_TOP, STEP_LOWEST)) {
        p.y = ny;
        climb = 1;
    } else if (!climb) {
        v.y = 0.0f;
    } // a step-up on x keeps y and its speed

    float zt;
    if (climb) {
        // The vertical speed waits a tick; the probe tests the raised body's top.
        v.x = scale(v.x, 0.5f);
        v.y = scale(v.y, 0.5f);
        player.climb_time = now;
        nz = add(nz, -1.0f);
        zt = CLIMB_TOP;
    } else {
        // A rise tests the top of the body, anything else the feet.
        zt = v.z < 0.0f ? -top : top;
        nz = static_cast<float>(nz + static_cast<double>(v.z) * tick_delta * VELOCITY_SCALE);
    }

    player.airborne = 1;
    if (corner_blocks(p.x, p.y, add(nz, zt))) {
        if (v.z >= 0.0f) { // a landing, or resting on the ground
            player.wading = p.z > WATER_Z;
            player.airborne = 0;
        }
        v.z = 0.0f;
    } else {
        p.z = add(nz, -off);
    }

    // After a step-up the eye starts at the old height and reaches the
    // position linearly.
    player.eye = p;
    const float e = static_cast<float>(player.climb_time - now);
    if (e > -static_cast<float>(EYE_LAG))
        player.eye.z = static_cast<float>(player.eye.z + (e + EYE_LAG) / EYE_LAG);
}

void set_orientation(Player& player, Vec3 forward)
{
    player.forward = forward;
    const float len = static_cast<float>(
        std::sqrt(static_cast<double>(forward.x) * forward.x + static_cast<double>(forward.y) * forward.y));
    if (len == 0.0f) return;
    Vec3& right = player.right;
    right.x = static_cast<float>(-static_cast<double>(forward.y) / len);
    right.y = static_cast<float>(static_cast<double>(forward.x) / len);
    player.up.x = static_cast<float>(-static_cast<double>(forward.z) * right.y);
    player.up.y = static_cast<float>(static_cast<double>(forward.z) * right.x);
    player.up.z = static_cast<float>(static_cast<double>(forward.x) * right.y -
                                     static_cast<double>(forward.y) * right.x);
}

int32_t try_uncrouch(Player& player)
{
    Vec3& p = player.position;
    // In the air the legs extend downward and nothing moves.
    if (player.airborne && !corner_blocks(p.x, p.y, add(p.z, STANDING_FEET))) return 1;
    if (corner_blocks(p.x, p.y, add(p.z, -CROUCHED_HEAD_ROOM))) return 0;
    p.z = add(p.z, -STAND_OFFSET);
    return 1;
}
