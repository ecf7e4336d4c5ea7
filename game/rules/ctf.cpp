#include "rules/ctf.h"

#include "protocol/build.h"
#include "protocol/send.h"
#include "rules/game_mode.h"
#include "shell/config.h"
#include "world/queries.h"

#include <cstring>
#include <enet/enet.h>

// A carrier may stand just outside the map's columns (the client's position
// is trusted within a few blocks); his intel then falls in the nearest edge
// column, since the ground query needs a column of the map.
static float onto_map(float v)
{
    if (!(v >= 0.0f)) return 0.5f;
    if (v >= 512.0f) return 511.5f;
    return v;
}

void drop_intel(int32_t id)
{
    if (id < 0 || id >= MAX_PLAYERS) return;
    const Player& player = players[id];
    GameObject& intel = game_objects[player.team == TEAM_1 ? CTF_INTEL_TEAM2 : CTF_INTEL_TEAM1];
    if (intel.holder != id) return;

    const float x = onto_map(player.position.x);
    const float y = onto_map(player.position.y);
    float z = player.position.z;
    if (!(z >= 0.0f)) z = 0.0f; // above the map: the ground is the column top all the same
    if (z > 63.0f) z = 63.0f;
    intel.position = {x, y,
                      static_cast<float>(find_ground_z(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                       static_cast<int32_t>(z)))};
    intel.holder = -1;

    auto msg = new_record<IntelDropMsg>(MSG_INTEL_DROP);
    msg.player_id = static_cast<uint8_t>(id);
    msg.position = intel.position;
    send_to_all(record_packet(msg, ENET_PACKET_FLAG_RELIABLE));
}

void ctf_init()
{
    game_object_count = 4;
    spawn_areas[TEAM_1] = {0, 128, 128, 386};
    spawn_areas[TEAM_2] = {386, 128, 512, 386};
    placement_areas[TEAM_1] = spawn_areas[TEAM_1];
    placement_areas[TEAM_2] = spawn_areas[TEAM_2];
    game_objects[CTF_INTEL_TEAM1].holder = -1;
    game_objects[CTF_INTEL_TEAM2].holder = -1;
    // Each object drawn on its own: an intel may lie anywhere near its base.
    pick_ground_point(&game_objects[CTF_INTEL_TEAM1].position, &placement_areas[TEAM_1]);
    pick_ground_point(&game_objects[CTF_INTEL_TEAM2].position, &placement_areas[TEAM_2]);
    pick_ground_point(&game_objects[CTF_BASE_TEAM1].position, &placement_areas[TEAM_1]);
    pick_ground_point(&game_objects[CTF_BASE_TEAM2].position, &placement_areas[TEAM_2]);
    team_scores[TEAM_1] = 0;
    team_scores[TEAM_2] = 0;
}

void ctf_spawn_player(Player& player)
{
    Vec3 point;
    pick_ground_point(&point, &spawn_areas[player.team]);
    spawn_player(player.id, point.x, point.y);
    send_create_player(player, point.x, point.y, point.z);
}

static void send_intel_capture(const Player& capturer, uint8_t win)
{
    auto msg = new_record<IntelCaptureMsg>(MSG_INTEL_CAPTURE);
    msg.player_id = static_cast<uint8_t>(capturer.id);
    msg.win = win;
    send_to_all(record_packet(msg, ENET_PACKET_FLAG_RELIABLE));
}

// The winning capture starts the next round at once: new placements, then
// every live player back to his spawn area. The dead keep their respawn times.
static void win_round(const Player& capturer)
{
    ctf_init();
    send_intel_capture(capturer, 1);
    for (uint32_t i = 0; i < game_object_count; i++) send_move_object(static_cast<int32_t>(i), 0);
    for (Player& p : players)
        if (is_live_joined(p)) ctf_spawn_player(p);
}

static void capture(Player& capturer, int32_t team)
{
    capturer.kills += 10;
    if (team_scores[team] + 1 >= cap_limit) {
        win_round(capturer);
        return;
    }
    const int32_t intel = 1 - team;
    GameObject& enemy_intel = game_objects[intel];
    pick_ground_point(&enemy_intel.position, &placement_areas[intel]); // home to its own team's area
    team_scores[team]++;
    enemy_intel.holder = -1;
    send_intel_capture(capturer, 0);
    send_move_object(intel, 0);
}

void ctf_update(int64_t now)
{
    // Later slots see what earlier ones changed: of two players touching the
    // intel in one tick, the lower slot takes it.
    for (int32_t id = 0; id < MAX_PLAYERS; id++) {
        Player& p = players[id];
        if (!is_live_joined(p)) continue;
        const int32_t team = p.team;
        GameObject& enemy_intel = game_objects[1 - team];
        if (touches_object(p.eye, game_objects[CTF_BASE_TEAM1 + team].position)) {
            if (enemy_intel.holder == id)
                capture(p, team);
            else
                restock_if_due(p, now);
        }
        if (enemy_intel.holder == -1 && touches_object(p.eye, enemy_intel.position)) {
            enemy_intel.holder = id;
            auto msg = new_record<IntelPickupMsg>(MSG_INTEL_PICKUP);
            msg.player_id = static_cast<uint8_t>(id);
            send_to_all(record_packet(msg, ENET_PACKET_FLAG_RELIABLE));
        }
    }
}

// The carrier's id while the intel is carried, else where it lies.
static IntelState intel_state(const GameObject& intel)
{
    IntelState state{};
    if (intel.holder == -1)
        state.position = intel.position;
    else
        state.carrier_id = static_cast<uint8_t>(intel.holder);
    return state;
}

void ctf_fill_state(StateDataMsg& msg)
{
    const GameObject& intel1 = game_objects[CTF_INTEL_TEAM1];
    const GameObject& intel2 = game_objects[CTF_INTEL_TEAM2];
    CtfStateData data{};
    data.team1_score = static_cast<uint32_t>(team_scores[TEAM_1]);
    data.team2_score = static_cast<uint32_t>(team_scores[TEAM_2]);
    data.cap_limit = static_cast<uint32_t>(cap_limit);
    if (intel1.holder != -1) data.intel_flags |= INTEL_FLAG_TEAM1_CARRIED;
    if (intel2.holder != -1) data.intel_flags |= INTEL_FLAG_TEAM2_CARRIED;
    data.team1_intel = intel_state(intel1);
    data.team2_intel = intel_state(intel2);
    data.team1_base = game_objects[CTF_BASE_TEAM1].position;
    data.team2_base = game_objects[CTF_BASE_TEAM2].position;
    msg.game_mode = static_cast<uint8_t>(GAME_MODE_CTF);
    std::memcpy(msg.mode_part, &data, sizeof data);
}
