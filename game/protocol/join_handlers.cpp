// The handlers of the join, block actions and chat: handle_join,
// handle_block_action and handle_chat.
#include "admin/chat_commands.h"
#include "admin/lists.h"
#include "admin/removal.h"
#include "admin/vote_kick.h"
#include "platform/clock.h"
#include "protocol/build.h"
#include "protocol/handlers.h"
#include "protocol/messages.h"
#include "protocol/receive.h"
#include "protocol/send.h"
#include "protocol/session.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "world/block_actions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t JOIN_BLOCK_COLOUR = 0x7f7f7f;
constexpr int32_t MAP_LAST_XY = 511;
constexpr int32_t LAST_EDITABLE_Z = 62; // the bottom level 63 is never edited
constexpr float SPADE_REACH = 4.0f;
constexpr int32_t HALF_MAP_X = 256;

// A player named exactly "Nemlo" carries his slot id after it.
void number_nemlo(Player& player)
{
    if (strcmp(player.name, "Nemlo") == 0) snprintf(player.name, sizeof player.name, "Nemlo%d", player.id);
}

// The admin list is read afresh at every join, so a hand edit counts at once.
void grant_admin_if_listed(const Player& player)
{
    char address[16];
    format_address(player.peer->address.host, address);
    if (is_address_listed(ADMIN_LIST_FILE, address)) grant_admin(player.id);
}

// The distance from the block's centre to the player on one axis, rounded
// to single precision before it is compared.
bool within_spade_reach(int32_t block, float position)
{
    const float difference = static_cast<float>(static_cast<double>(block) + 0.5 - position);
    return std::fabs(difference) <= SPADE_REACH;
}

bool within_spade_reach(const BlockPos& block, const Vec3& position)
{
    return within_spade_reach(block.x, position.x) && within_spade_reach(block.y, position.y) &&
           within_spade_reach(block.z, position.z);
}

// A destroy on the player's own half of the map: team 1 owns x < 256, any
// other team x >= 256.
void stamp_grief(Player& player, int32_t x)
{
    const bool own_half = player.team == TEAM_1 ? x < HALF_MAP_X : x >= HALF_MAP_X;
    if (own_half) player.grief_time = wall_clock();
}

// 1 when the action was applied, 0 when it is dropped unrelayed.
int32_t apply_block_action(Player& player, const BlockActionMsg& msg)
{
    switch (msg.action) {
    case BLOCK_ACTION_BUILD:
        if (player.blocks <= 0) return 0;
        player.blocks--;
        build_block(msg.block, player.block_colour);
        return 1;
    case BLOCK_ACTION_DESTROY:
        if (player.tool == TOOL_SPADE && player.blocks < MAX_BLOCKS) player.blocks++;
        destroy_block(msg.block);
        stamp_grief(player, msg.block.x);
        return 1;
    case BLOCK_ACTION_DESTROY_VERTICAL:
        destroy_three_blocks(msg.block);
        stamp_grief(player, msg.block.x);
        return 1;
    default:
        return 0;
    }
}

} // namespace

void handle_join(const ENetEvent& event)
{
    Player& player = players[event_player_id(event)];
    if (player.team != TEAM_NONE) return;
    ExistingPlayerMsg msg;
    if (!receive_record(event, msg)) return;
    const int32_t team = msg.team;
    const int32_t weapon = msg.weapon;
    if (team != TEAM_1 && team != TEAM_2) return;
    if (weapon != WEAPON_SEMI && weapon != WEAPON_SMG && weapon != WEAPON_SHOTGUN) return;

    init_player(player, player.id, team, weapon, TOOL_GUN, 0, JOIN_BLOCK_COLOUR, msg.name);
    number_nemlo(player);
    const Vec3 spawn = pick_join_spawn_point(team);
    spawn_player(player.id, spawn.x, spawn.y);
    send_create_player(player, spawn.x, spawn.y, spawn.z);
    grant_admin_if_listed(player);
}

void handle_block_action(const ENetEvent& event)
{
    const int32_t id = event_player_id(event);
    Player& player = players[id];
    if (!player.alive) return;
    BlockActionMsg msg;
    if (!receive_record(event, msg)) return;
    const BlockPos& block = msg.block;
    if (block.x < 0 || block.x > MAP_LAST_XY || block.y < 0 || block.y > MAP_LAST_XY) return;
    if (block.z < 0 || block.z > LAST_EDITABLE_Z) return;
    // The gun's actions are neither counted nor reach-checked: the client
    // reports the blocks its shots destroy, wherever they lie.
    if (player.tool != TOOL_GUN && spam_limit_kicks(id)) return;
    if (player.tool == TOOL_SPADE && !within_spade_reach(block, player.position)) return;
    if (!apply_block_action(player, msg)) return;
    send_to_all(record_packet(msg, ENET_PACKET_FLAG_RELIABLE));
}

void handle_chat(const ENetEvent& event)
{
    const int32_t id = event_player_id(event);
    if (spam_limit_kicks(id)) return;
    Player& sender = players[id];
    ChatMsg msg;
    if (!receive_record(event, msg)) return;
    msg.text[CHAT_TEXT_BYTES - 1] = '\0';
    if (msg.text[0] == '/') {
        chat_command(sender, msg);
        return;
    }
    if (msg.chat_type != CHAT_ALL && msg.chat_type != CHAT_TEAM) return;
    ENetPacket* packet = record_packet(msg, ENET_PACKET_FLAG_RELIABLE, text_message_length(msg));
    if (msg.chat_type == CHAT_ALL)
        send_to_joined(packet);
    else
        send_to_team(packet, sender);
}
