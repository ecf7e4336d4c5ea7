/*
 * Keeps the state that both game modes work on and the table of hooks that makes one of them
 * active. install_game_mode fills the table and game_mode together; the init hook then has to
 * place the objects before the other hooks have anything to work with. The settle hooks move
 * objects by at most one voxel per call and broadcast each move, so clients follow the terrain
 * step by step. Restocking, the touch test and the choice of a joining player's spawn point are
 * shared here, the last branching on game_mode itself.
 */
#include "rules/game_mode.h"

#include "platform/random.h"
#include "protocol/build.h"
#include "protocol/messages.h"
#include "protocol/send.h"
#include "rules/ctf.h"
#include "rules/tc.h"
#include "world/queries.h"

#include <cmath>
#include <enet/enet.h>

int32_t game_mode = GAME_MODE_CTF;
GameModeHooks mode_hooks;

GameObject game_objects[MAX_GAME_OBJECTS];
uint32_t game_object_count;
int32_t team_scores[2];

namespace {

constexpr AreaRect DEFAULT_SPAWN_AREAS[2] = {{0, 128, 128, 386}, {386, 128, 512, 386}};

} // namespace

AreaRect spawn_areas[2] = {DEFAULT_SPAWN_AREAS[0], DEFAULT_SPAWN_AREAS[1]};
AreaRect placement_areas[MAX_GAME_OBJECTS];

void reset_game_mode()
{
    game_mode = GAME_MODE_CTF;
    mode_hooks = GameModeHooks{};
    // This leaves holder at 0, which in capture the flag is the id of player 0 and not "nobody";
    // ctf_init sets the intels to -1.
    for (GameObject& o : game_objects) o = GameObject{};
    game_object_count = 0;
    team_scores[0] = team_scores[1] = 0;
    spawn_areas[0] = DEFAULT_SPAWN_AREAS[0];
    spawn_areas[1] = DEFAULT_SPAWN_AREAS[1];
    for (AreaRect& a : placement_areas) a = AreaRect{};
}

int32_t touches_object(const Vec3& eye, const Vec3& object_position)
{
    const Vec3& p = object_position;
    // The bounds are exclusive. For an object at z 60 the box is centred on 57.75, so the eye must
    // lie between 55.75 and 59.75.
    return std::fabs(static_cast<double>(eye.x) - p.x) < 2.0 &&
           std::fabs(static_cast<double>(eye.y) - p.y) < 2.0 &&
           std::fabs(static_cast<double>(eye.z) - (static_cast<double>(p.z) - 2.25)) < 2.0;
}

int32_t settle_object(int32_t index)
{
    Vec3& p = game_objects[index].position;
    const int32_t x = static_cast<int32_t>(p.x);
    const int32_t y = static_cast<int32_t>(p.y);
    const int32_t z = static_cast<int32_t>(p.z);
    // The voxel above is tested first, so a buried object rises even though its own voxel is solid
    // too. At z 40 with voxel 39 solid it moves to 39; if the ground drops by five voxels, it
    // takes five calls to come to rest.
    if (is_voxel_solid(x, y, z - 1)) { // buried: rise one voxel
        p.z = static_cast<float>(static_cast<double>(p.z) - 1.0);
        return 1;
    }
    if (is_voxel_solid(x, y, z)) return 0;                    // resting
    p.z = static_cast<float>(static_cast<double>(p.z) + 1.0); // the ground under it is gone
    return 1;
}

void send_move_object(int32_t index, uint8_t team)
{
    auto msg = new_record<MoveObjectMsg>(MSG_MOVE_OBJECT);
    msg.object = static_cast<uint8_t>(index);
    msg.team = team;
    msg.position = game_objects[index].position;
    send_to_all(record_packet(msg, ENET_PACKET_FLAG_RELIABLE));
}

static void settle_and_announce(int32_t index, uint8_t team)
{
    if (settle_object(index)) send_move_object(index, team);
}

void ctf_settle_objects()
{
    for (uint32_t i = 0; i < game_object_count && i < MAX_GAME_OBJECTS; i++) {
        // A carried intel is not on the ground; its stored position is stale.
        if ((i == CTF_INTEL_TEAM1 || i == CTF_INTEL_TEAM2) && game_objects[i].holder != -1) continue;
        settle_and_announce(static_cast<int32_t>(i), 0);
    }
}

void tc_settle_territories()
{
    // The holder goes out as the team, so a territory nobody holds is sent with TEAM_NEUTRAL.
    for (uint32_t i = 0; i < game_object_count && i < MAX_GAME_OBJECTS; i++)
        settle_and_announce(static_cast<int32_t>(i), static_cast<uint8_t>(game_objects[i].holder));
}

void on_player_gone(int32_t id)
{
    // Territory control needs nothing here, since its holders are teams and not player ids.
    if (game_mode == GAME_MODE_CTF) drop_intel(id);
}

void restock_if_due(Player& player, int64_t now)
{
    // The comparison is strict, which turns the 3 added below into 4 seconds: after a refill at
    // 100 the time is 103, so 103 is still refused and 104 is the first to pass.
    if (now <= player.next_restock_time) return;
    const WeaponInfo& weapon = weapons[player.weapon];
    if (player.blocks >= MAX_BLOCKS && player.clip_ammo >= weapon.clip_size &&
        player.reserve_ammo >= weapon.reserve_size && player.grenades >= MAX_GRENADES &&
        player.health >= MAX_HEALTH)
        return; // a full player keeps his time, so his first shortfall is refilled at once
    restock_player(player);
    auto msg = new_record<RestockMsg>(MSG_RESTOCK);
    msg.player_id = static_cast<uint8_t>(player.id);
    send_to_player(player, record_packet(msg, ENET_PACKET_FLAG_RELIABLE));
    player.next_restock_time = now + 3;
}

Vec3 pick_join_spawn_point(int32_t team)
{
    Vec3 point;
    if (game_mode == GAME_MODE_CTF) return *pick_ground_point(&point, &spawn_areas[team]);
    if (game_mode == GAME_MODE_TC) {
        // The loop below stops at MAX_GAME_OBJECTS, so held has room even when the team holds
        // every territory. A draw of 10 with three held gives index 1, the second lowest of them.
        int32_t held[MAX_GAME_OBJECTS];
        int32_t count = 0;
        for (uint32_t i = 0; i < game_object_count && i < MAX_GAME_OBJECTS; i++)
            if (game_objects[i].holder == team) held[count++] = static_cast<int32_t>(i);
        // No random value is drawn when there is nothing to choose from.
        const int32_t chosen = count > 0 ? held[rand15() % count] : 0;
        return *pick_ground_point(&point, &game_objects[chosen].area);
    }
    return {256.5f, 256.5f, static_cast<float>(get_column_top(256, 256))};
}

void install_game_mode(int32_t mode)
{
    if (mode == GAME_MODE_CTF) {
        game_mode = GAME_MODE_CTF;
        // The initialisers follow the field order of GameModeHooks. init and settle_objects have
        // the same type, so swapping them would still compile. Nothing is called here, and the
        // objects stay as they were until the init hook runs.
        mode_hooks = {ctf_init, ctf_settle_objects, ctf_fill_state, ctf_update, ctf_spawn_player};
    } else {
        game_mode = GAME_MODE_TC;
        mode_hooks = {tc_init, tc_settle_territories, tc_fill_state, tc_update, tc_spawn_player};
    }
}
