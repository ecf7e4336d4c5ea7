/*
 * Applies damage to players, carries a death through to its announcement, and answers two
 * geometric questions about aim and view. damage_player is the entry for all damage: a survivor
 * gets a private health message, while a death marks the player dead, sets his respawn time, lets
 * the game mode react and is then broadcast. The sign of the source separates players from other
 * causes throughout. check_hit and view_quadrant only compute and change no player.
 */
#include "rules/damage.h"

#include "platform/clock.h"
#include "protocol/build.h"
#include "protocol/messages.h"
#include "protocol/send.h"
#include "rules/game_mode.h"
#include "world/sight.h"

#include <cmath>

namespace {

// The aim point of each hit type below the target's eye (z grows downward).
constexpr float HIT_OFFSETS[HIT_TYPE_COUNT] = {0.9f, 0.0f, 0.9f, 1.8f};

uint8_t kill_type_of(int32_t source, int32_t grenade)
{
    if (source >= 0) return grenade != 0 ? KILL_GRENADE : KILL_WEAPON;
    if (source == DAMAGE_SOURCE_TEAM_CHANGE) return KILL_TEAM_CHANGE;
    if (source == DAMAGE_SOURCE_WEAPON_CHANGE) return KILL_WEAPON_CHANGE;
    // Falls are the default, so a negative source without a case above is also reported as a fall.
    return KILL_FALL;
}

void send_health(const Player& victim, int32_t source, Vec3 source_position)
{
    auto m = new_record<SetHpMsg>(MSG_HIT);
    // damage_player calls this only with health above 0, so a negative value never wraps in the
    // cast.
    m.hp = static_cast<uint8_t>(victim.health);
    m.source_is_player = source >= 0 ? 1 : 0;
    m.source_position = source_position;
    send_to_player(victim, record_packet(m, ENET_PACKET_FLAG_RELIABLE));
}

void announce_kill(Player& victim, int32_t source, int32_t grenade)
{
    auto m = new_record<KillMsg>(MSG_KILL);
    m.victim_id = static_cast<uint8_t>(victim.id);
    m.kill_type = kill_type_of(source, grenade);
    if (source >= 0 && source < MAX_PLAYERS) {
        m.killer_id = static_cast<uint8_t>(source);
        // No credit for a team mate or for oneself.
        if (players[source].team != victim.team) players[source].kills++;
    } else {
        // A death that no player caused names the victim as his own killer, and nobody's kills
        // change.
        m.killer_id = static_cast<uint8_t>(victim.id);
    }
    m.respawn_seconds = static_cast<uint8_t>(respawn_delay());
    send_to_all(record_packet(m, ENET_PACKET_FLAG_RELIABLE));
}

} // namespace

void damage_player(int32_t victim, int32_t amount, int32_t source, Vec3 source_position, int32_t grenade)
{
    if (victim < 0 || victim >= MAX_PLAYERS) return;
    Player& player = players[victim];
    // Without this, a second hit on a dead player would push back his respawn time and announce
    // another kill.
    if (!player.alive) return;
    player.health -= amount;
    if (player.health > 0) {
        send_health(player, source, source_position);
        return;
    }
    player.alive = 0;
    player.respawn_time = wall_clock() + respawn_delay();
    // A carried intel falls before the kill is announced.
    on_player_gone(victim);
    announce_kill(player, source, grenade);
}

int32_t check_hit(const Player& shooter, const Player& target, uint32_t hit_type)
{
    if (hit_type >= static_cast<uint32_t>(HIT_TYPE_COUNT)) return 0;
    // With the eye at z 40, hit type 3 aims at 41.8, which is lower on the body because z grows
    // downward.
    const float z = target.eye.z + HIT_OFFSETS[hit_type];
    return is_near_aim_line(shooter.id, target.eye.x, target.eye.y, z) != 0 ? 1 : 0;
}

int32_t view_quadrant(int32_t id, float x, float y, float z)
{
    const Player& p = players[id];
    const float dx = static_cast<float>(static_cast<double>(x) - p.eye.x);
    const float dy = static_cast<float>(static_cast<double>(y) - p.eye.y);
    const float dz = static_cast<float>(static_cast<double>(z) - p.eye.z);
    const float f = compute_dot(dx, dy, dz, p.forward.x, p.forward.y, p.forward.z);
    // Dividing by the forward distance gives slopes: a point 10 ahead and 8 along the right vector
    // has r = 0.8, outside the central 0.5.
    const float inverse = 1.0f / f;
    const float r = static_cast<float>(
        static_cast<double>(compute_dot(dx, dy, dz, p.right.x, p.right.y, p.right.z)) * inverse);
    const float u =
        static_cast<float>(static_cast<double>(compute_dot(dx, dy, dz, p.up.x, p.up.y, p.up.z)) * inverse);
    if (std::fabs(r) < 0.5f && std::fabs(u) < 0.5f) return 0;
    // Behind the player f is negative and flips the signs of r and u; comparing with ahead undoes
    // that. A point 8 along the right vector gives 2 both for f = 10 (r = 0.8) and for f = -10 (r
    // = -0.8).
    const bool ahead = f >= 0.0f;
    if (std::fabs(u) <= std::fabs(r)) return (r < 0.0f) == ahead ? 1 : 2;
    return (u < 0.0f) == ahead ? 3 : 4;
}
