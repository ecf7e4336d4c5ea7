#include "admin/removal.h"

#include "admin/lists.h"
#include "admin/vote_kick.h"
#include "protocol/build.h"
#include "protocol/messages.h"
#include "protocol/send.h"
#include "protocol/send_seam.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "shell/console_log.h"
#include "shell/lang.h"

#include <cstring>
#include <enet/enet.h>

uint32_t last_kicked_ip;
int32_t player_count;
int32_t player_count_changed;

// Language strings of a removal, by reason: about a player who had not
// joined (with his id) and about a joined one (with his name).
constexpr int REMOVAL_STRINGS[3][2] = {
    {54, 52}, // REMOVE_LEAVE
    {55, 39}, // REMOVE_KICK
    {53, 50}, // REMOVE_BAN
};
constexpr int STRING_ADMIN_GRANTED = 37;
constexpr uint8_t NOTICE_ADMIN_GRANTED = 27;

void remove_player(int32_t id, int32_t reason)
{
    if (id < 0 || id >= MAX_PLAYERS || !players[id].connected) return;
    Player& player = players[id];
    const bool joined = player.team != TEAM_NONE;
    const bool forced = reason == REMOVE_KICK || reason == REMOVE_BAN;
    const int string = REMOVAL_STRINGS[forced ? reason : REMOVE_LEAVE][joined ? 1 : 0];

    if (reason == REMOVE_KICK && player.peer) last_kicked_ip = player.peer->address.host;
    if (reason == REMOVE_BAN) append_list_entry(BAN_LIST_FILE, id); // while the peer still holds his address

    if (forced) {
        if (player.peer) net_peer_reset(player.peer); // the client is not told
        if (vote_kick.target == id) vote_kick.target = -1;
        auto notice = new_record<NoticeMsg>(MSG_PLAYER_NOTICE);
        notice.player_id = static_cast<uint8_t>(id);
        notice.string_id = static_cast<uint8_t>(string);
        send_to_all(record_packet(notice, ENET_PACKET_FLAG_RELIABLE));
    }

    server_print(joined ? get_lang_string(string, player.name) : get_lang_string(string, id));

    player.connected = 0;
    player.alive = 0;
    player.admin = 0;
    player.grenades = 0;
    // A newcomer in this slot must not play under this player's name and
    // score, nor be kicked for his chat lines.
    player.kills = 0;
    player.spam_count = 0;
    memset(player.name, 0, sizeof player.name);
    if (player.peer) player.peer->data = nullptr;
    player_count--;
    player_count_changed = 1;

    if (joined) {
        on_player_gone(id);
        auto left = new_record<PlayerLeftMsg>(MSG_PLAYER_LEFT);
        left.player_id = static_cast<uint8_t>(id);
        send_to_all(record_packet(left, ENET_PACKET_FLAG_RELIABLE));
    }
}

void grant_admin(int32_t id)
{
    if (id < 0 || id >= MAX_PLAYERS || !players[id].connected) return;
    Player& player = players[id];
    player.admin = 1;
    server_print(get_lang_string(STRING_ADMIN_GRANTED, player.name));
    auto notice = new_record<NoticeMsg>(MSG_PLAYER_NOTICE);
    notice.player_id = static_cast<uint8_t>(id);
    notice.string_id = NOTICE_ADMIN_GRANTED;
    send_to_player(player, record_packet(notice, ENET_PACKET_FLAG_RELIABLE));
}

void reset_removal_state()
{
    last_kicked_ip = 0;
    player_count = 0;
    player_count_changed = 0;
}
