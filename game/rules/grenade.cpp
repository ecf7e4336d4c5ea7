#include "rules/grenade.h"

#include "platform/clock.h"
#include "protocol/build.h"
#include "protocol/messages.h"
#include "protocol/send.h"
#include "rules/damage.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "world/block_actions.h"
#include "world/queries.h"
#include "world/sight.h"

#include <cmath>
#include <cstdint>

Grenade thrown_grenades[MAX_THROWN_GRENADES];
int32_t thrown_grenade_count = 0;

namespace {

// Single precision, as the clients damp their copies.
constexpr double BOUNCE_DAMPING = static_cast<double>(0.36f);
constexpr int32_t BLAST_Z_MIN = -1;
constexpr int32_t BLAST_Z_MAX = 62;
constexpr int32_t HALF_MAP_X = 256;

// The voxel coordinate of a grenade's float. Client-sent vectors can carry a
// grenade anywhere: values beyond the 32-bit range go to its ends and NaN to
// its lower end, so a grenade that is not finite lies outside every box.
int32_t voxel_of(float v)
{
    const double d = std::floor(static_cast<double>(v));
    if (!(d >= static_cast<double>(INT32_MIN))) return INT32_MIN;
    if (d > static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(d);
}

BlockPos voxel_of(const Vec3& p)
{
    return {voxel_of(p.x), voxel_of(p.y), voxel_of(p.z)};
}

float offset_of(float to, float from)
{
    return static_cast<float>(static_cast<double>(to) - from);
}

bool inside_reach(float d)
{
    return d > -GRENADE_REACH && d < GRENADE_REACH;
}

void hurt_players(const Grenade& g)
{
    const int32_t owner_team = players[g.owner].team;
    for (int32_t j = 0; j < MAX_PLAYERS; j++) {
        const Player& p = players[j];
        if (!p.alive) continue;
        if (j != g.owner && p.team == owner_team) continue;
        const float dx = offset_of(p.eye.x, g.position.x);
        const float dy = offset_of(p.eye.y, g.position.y);
        const float dz = offset_of(p.eye.z, g.position.z);
        if (!inside_reach(dx) || !inside_reach(dy) || !inside_reach(dz)) continue;
        if (!has_line_of_sight(p.eye.x, p.eye.y, p.eye.z, g.position.x, g.position.y, g.position.z)) continue;
        damage_player(j, grenade_damage(dx, dy, dz), g.owner, g.position, 1);
    }
}

bool inside_blast_box(const BlockPos& v)
{
    return v.x >= 0 && v.x < MAP_WIDTH && v.y >= 0 && v.y < MAP_WIDTH && v.z >= BLAST_Z_MIN &&
           v.z <= BLAST_Z_MAX;
}

void blast(const Grenade& g, const BlockPos& v)
{
    auto m = new_record<BlockActionMsg>(MSG_BLOCK_ACTION);
    m.player_id = static_cast<uint8_t>(g.owner);
    m.action = BLOCK_ACTION_GRENADE;
    m.block = v;
    send_to_all(record_packet(m, ENET_PACKET_FLAG_RELIABLE));
    destroy_block_cube(v);
    // A blast on the thrower's own half counts as griefing.
    Player& owner = players[g.owner];
    if (owner.team == TEAM_1 ? v.x < HALF_MAP_X : v.x >= HALF_MAP_X) owner.grief_time = wall_clock();
}

void explode(const Grenade& g)
{
    const BlockPos v = voxel_of(g.position);
    hurt_players(g);
    if (inside_blast_box(v)) blast(g, v);
}

float damped(float v)
{
    return static_cast<float>(static_cast<double>(v) * BOUNCE_DAMPING);
}

// Entering a solid voxel reverses the first component whose move alone
// explains it; the step is undone whole and the grenade loses speed.
void bounce(Grenade& g, const Vec3& previous, const BlockPos& v)
{
    const BlockPos o = voxel_of(previous);
    if (v.z != o.z && ((v.x == o.x && v.y == o.y) || !is_voxel_blocking(v.x, v.y, o.z))) {
        g.velocity.z = -g.velocity.z;
    } else if (v.x != o.x && ((v.y == o.y && v.z == o.z) || !is_voxel_blocking(o.x, v.y, v.z))) {
        g.velocity.x = -g.velocity.x;
    } else if (v.y != o.y && ((v.x == o.x && v.z == o.z) || !is_voxel_blocking(v.x, o.y, v.z))) {
        g.velocity.y = -g.velocity.y;
    }
    g.position = previous;
    g.velocity = {damped(g.velocity.x), damped(g.velocity.y), damped(g.velocity.z)};
}

float step(float velocity, float f, float position)
{
    const double moved = static_cast<double>(velocity) * f; // kept apart: no fused multiply-add
    return static_cast<float>(moved + position);
}

void fly(Grenade& g)
{
    const Vec3 previous = g.position;
    g.velocity.z = static_cast<float>(static_cast<double>(g.velocity.z) + tick_delta); // gravity
    const float f = static_cast<float>(static_cast<double>(tick_delta) * 32.0);
    g.position = {step(g.velocity.x, f, g.position.x), step(g.velocity.y, f, g.position.y),
                  step(g.velocity.z, f, g.position.z)};
    const BlockPos v = voxel_of(g.position);
    if (is_voxel_blocking(v.x, v.y, v.z)) bounce(g, previous, v);
}

} // namespace

int32_t grenade_damage(float dx, float dy, float dz)
{
    const double d2 =
        static_cast<double>(dx) * dx + static_cast<double>(dy) * dy + static_cast<double>(dz) * dz;
    const double q = 4096.0 / d2;
    return q < 2147483648.0 ? static_cast<int32_t>(q) : INT32_MAX;
}

void update_grenades()
{
    int32_t i = 0;
    while (i < thrown_grenade_count) {
        Grenade& g = thrown_grenades[i];
        if (g.explode_time < server_clock) {
            explode(g);
            // The last record takes the freed slot and is handled in this same tick.
            thrown_grenades[i] = thrown_grenades[--thrown_grenade_count];
            continue;
        }
        fly(g);
        i++;
    }
}

void reset_grenades()
{
    for (Grenade& g : thrown_grenades) g = Grenade{};
    thrown_grenade_count = 0;
}
