#include "rules/player_update.h"

#include "protocol/build.h"
#include "protocol/messages.h"
#include "protocol/send.h"
#include "rules/damage.h"
#include "rules/game_mode.h"
#include "rules/physics.h"
#include "rules/player.h"
#include "shell/clock.h"

#include <algorithm>

namespace {

// The once-per-second position, reliable, to the others; broadcast_positions
// sends it again unsequenced after the mode's rules.
void send_position(const Player& player)
{
    auto m = new_record<PositionMsg>(MSG_POSITION);
    m.player_id = static_cast<uint8_t>(player.id);
    m.position = player.position;
    send_to_others(record_packet(m, ENET_PACKET_FLAG_RELIABLE), player);
}

// One shot when fire is held with the gun, a round is left and the interval
// has passed (strictly); 1 when it fired. A shell-by-shell reload ends here,
// a whole-clip one goes on.
int32_t fire_if_due(Player& player)
{
    if (!player.input_fire || player.tool != TOOL_GUN || player.clip_ammo == 0) return 0;
    if (!(player.next_shot_time < server_clock)) return 0;
    const WeaponInfo& weapon = weapons[player.weapon];
    if (!weapon.reload_whole_clip) player.reload_end_time = 0.0;
    player.next_shot_time = server_clock + weapon.fire_interval;
    player.clip_ammo--;
    if (player.clip_ammo == 0) player.input_fire = 0;
    return 1;
}

// The counts after a step: to the player, and for a shell-by-shell weapon
// first to the others within 32 blocks, one packet for both.
void send_reload_result(const Player& player)
{
    auto m = new_record<WeaponReloadMsg>(MSG_WEAPON_RELOAD);
    m.player_id = static_cast<uint8_t>(player.id);
    m.clip_ammo = static_cast<uint8_t>(player.clip_ammo);
    m.reserve_ammo = static_cast<uint8_t>(player.reserve_ammo);
    ENetPacket* packet = record_packet(m, ENET_PACKET_FLAG_RELIABLE);
    hold_packet(packet);
    if (!weapons[player.weapon].reload_whole_clip) send_to_near32(packet, player);
    send_to_player(player, packet);
    let_go_packet(packet);
}

// Respawn, or physics, fall damage, the second's position, a shot or a
// reload step, for one joined player.
void update_player(int32_t id, int64_t now, int32_t new_second)
{
    Player& player = players[id];
    if (!player.alive) {
        // The spawn hook places, spawns and announces; no physics this tick.
        if (now >= player.respawn_time && mode_hooks.spawn) mode_hooks.spawn(player);
        return;
    }
    const int32_t damage = move_player(id);
    if (damage > 0) {
        damage_player(id, damage, DAMAGE_SOURCE_FALL, player.position, 0);
        if (!player.alive) return;
    }
    if (new_second) send_position(player);
    if (fire_if_due(player)) return;
    if (player.reload_end_time != 0.0 && player.reload_end_time <= server_clock) {
        reload_step(id);
        send_reload_result(player);
    }
}

} // namespace

void update_players(int64_t now, int32_t new_second)
{
    for (int32_t i = 0; i < MAX_PLAYERS; i++)
        if (is_joined(players[i])) update_player(i, now, new_second);
    if (mode_hooks.update) mode_hooks.update(now);
    if (new_second) broadcast_positions();
}

void reload_step(int32_t id)
{
    Player& player = players[id];
    const WeaponInfo& weapon = weapons[player.weapon];
    const int32_t size = weapon.clip_size;
    if (weapon.reload_whole_clip) {
        const int32_t clip = player.clip_ammo;
        const int32_t reserve = player.reserve_ammo;
        player.reload_end_time = 0.0;
        player.clip_ammo = std::min(size, clip + reserve);
        player.reserve_ammo = std::max(0, reserve - (size - clip));
        return;
    }
    if (player.clip_ammo < size && player.reserve_ammo > 0) {
        player.clip_ammo++;
        player.reserve_ammo--;
    }
    if (player.clip_ammo < size && player.reserve_ammo > 0)
        player.reload_end_time = server_clock + weapon.reload_time;
    else
        player.reload_end_time = 0.0;
}
