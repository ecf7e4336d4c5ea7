// The handlers of hits, reloads, the loadout and grenades: handle_hit,
// handle_weapon_reload, handle_change_team, handle_change_weapon and
// handle_grenade. A check that fails drops the message: no reply, no relay.
#include "platform/clock.h"
#include "protocol/build.h"
#include "protocol/handlers.h"
#include "protocol/messages.h"
#include "protocol/receive.h"
#include "protocol/send.h"
#include "protocol/session.h"
#include "rules/damage.h"
#include "rules/grenade.h"
#include "rules/player.h"
#include "shell/clock.h"

#include <cmath>

namespace {

// How far a target may stand from the shooter on x and on y; height is free.
constexpr float HIT_REACH = 128.0f;
// A change of team or weapon costs the player his life.
constexpr int32_t CHANGE_DAMAGE = 100;

// The difference taken in single precision; a NaN one is out of reach.
bool within_reach(float a, float b)
{
    return std::fabs(a - b) <= HIT_REACH;
}

float sum(float a, float b)
{
    return static_cast<float>(static_cast<double>(a) + b);
}

} // namespace

void handle_hit(const ENetEvent& event)
{
    const Player& shooter = players[event_player_id(event)];
    if (!shooter.alive || !shooter.input_fire) return;
    HitMsg m;
    if (!receive_record(event, m)) return;
    if (m.target_id >= MAX_PLAYERS) return;
    const Player& target = players[m.target_id];
    if (!target.alive) return;
    // A team mate counts only just after he griefed his own half.
    if (shooter.team == target.team && wall_clock() > target.grief_time + 1) return;
    if (!within_reach(shooter.position.x, target.position.x) ||
        !within_reach(shooter.position.y, target.position.y))
        return;
    if (m.hit_type >= HIT_TYPE_COUNT) return;
    if (!check_hit(shooter, target, m.hit_type)) return;
    damage_player(target.id, weapons[shooter.weapon].damage[m.hit_type], shooter.id, shooter.position, 0);
}

void handle_weapon_reload(const ENetEvent& event)
{
    WeaponReloadMsg m;
    if (!receive_record(event, m)) return;
    Player& player = players[event_player_id(event)];
    if (!player.alive) return;
    const WeaponInfo& weapon = weapons[player.weapon];
    // Starts or restarts the wait whatever the clip and the reserve hold.
    player.reload_end_time = server_clock + weapon.reload_time;
    // A round-by-round reload is announced step by step by the tick instead.
    if (weapon.reload_whole_clip) send_to_near32(record_packet(m, ENET_PACKET_FLAG_RELIABLE), player);
}

void handle_change_weapon(const ENetEvent& event)
{
    ChangeWeaponMsg m;
    if (!receive_record(event, m)) return;
    if (m.weapon >= WEAPON_COUNT) return;
    Player& player = players[event_player_id(event)];
    damage_player(player.id, CHANGE_DAMAGE, DAMAGE_SOURCE_WEAPON_CHANGE, player.position, 0);
    player.weapon = m.weapon; // the next spawn restocks for it
}

void handle_change_team(const ENetEvent& event)
{
    ChangeTeamMsg m;
    if (!receive_record(event, m)) return;
    if (m.team != TEAM_1 && m.team != TEAM_2) return;
    Player& player = players[event_player_id(event)];
    // Also for his own team, and also before he joined: the tick then spawns him.
    damage_player(player.id, CHANGE_DAMAGE, DAMAGE_SOURCE_TEAM_CHANGE, player.position, 0);
    set_player_team(player, m.team);
}

void handle_grenade(const ENetEvent& event)
{
    Player& player = players[event_player_id(event)];
    if (player.grenades <= 0 || thrown_grenade_count >= MAX_THROWN_GRENADES) return;
    GrenadeMsg m;
    if (!receive_record(event, m)) return;
    // Refused, not clamped: the clients fly the grenade with the fuse they are sent.
    if (!std::isfinite(m.fuse) || m.fuse > MAX_GRENADE_FUSE) return;
    // From the thrower's eye as the server holds it; the client's vectors are not used.
    m.position = player.eye;
    m.velocity = {sum(player.velocity.x, player.forward.x), sum(player.velocity.y, player.forward.y),
                  sum(player.velocity.z, player.forward.z)};
    thrown_grenades[thrown_grenade_count++] = {m.position, m.velocity, server_clock + m.fuse, player.id};
    player.grenades--;
    send_to_others(record_packet(m, ENET_PACKET_FLAG_RELIABLE), player);
}
