#include "rules/ctf.h"

#include "protocol/messages.h"
#include "protocol/send.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "world/queries.h"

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

    IntelDropMsg msg{};
    msg.type = MSG_INTEL_DROP;
    msg.player_id = static_cast<uint8_t>(id);
    msg.position = intel.position;
    send_to_all(create_packet(&msg, sizeof msg, ENET_PACKET_FLAG_RELIABLE));
}
