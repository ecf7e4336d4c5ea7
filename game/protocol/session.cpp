/*
 * Turns ENet events into the arrival, messages and departure of players. The link between the two
 * sides is peer->data: admission points it at the id inside the player's slot, and the receive and
 * disconnect handlers look the player up through it. A peer without a valid id stays outside the
 * game: its packets are destroyed undispatched and its disconnect removes nobody.
 */
#include "protocol/session.h"

#include "admin/lists.h"
#include "admin/removal.h"
#include "admin/vote_kick.h"
#include "protocol/dispatch.h"
#include "protocol/join_burst.h"
#include "protocol/messages.h"
#include "protocol/send_seam.h"
#include "rules/player.h"
#include "shell/console_log.h"
#include "shell/lang.h"
#include "shell/server_state.h"

namespace {

// The slot id a peer holds, or -1 for a peer without one.
int32_t peer_player_id(const ENetPeer* peer)
{
    if (peer == nullptr || peer->data == nullptr) return -1;
    int32_t id = *static_cast<const int32_t*>(peer->data);
    return id >= 0 && id < MAX_PLAYERS ? id : -1;
}

int32_t lowest_free_slot()
{
    for (int32_t i = 0; i < MAX_PLAYERS; i++)
        if (players[i].connected == 0) return i;
    return -1;
}

} // namespace

int32_t event_player_id(const ENetEvent& event)
{
    return *static_cast<const int32_t*>(event.peer->data);
}

void service_host()
{
    if (game_host == nullptr) return;
    // ENet returns 0 when no event is left and a negative number on failure; both end the loop.
    // Each handler gets its own copy of net_event.
    while (enet_host_service(game_host, &net_event, 0) > 0) {
        switch (net_event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            on_connect(net_event);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            on_receive(net_event);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            on_disconnect(net_event);
            break;
        default:
            break;
        }
    }
}

void on_connect(ENetEvent event)
{
    ENetPeer* peer = event.peer;
    if (peer == nullptr) return;
    // For a connect event, data is the number the client passed when connecting. A mismatch ends
    // the connection before a slot is looked for.
    if (event.data != client_checksum) {
        net_peer_reset(peer);
        return;
    }
    // A refused peer that stays connected must not inherit an id from an
    // earlier use of the same ENet peer.
    peer->data = nullptr;
    int32_t slot = lowest_free_slot();
    // Slots at or above the host's peer count are not given out: with 20 peers, slot 19 is the
    // last one used. This refusal and the next leave the peer connected but without an id, so
    // on_receive ignores its messages.
    if (slot < 0 || static_cast<size_t>(slot) >= game_host->peerCount) return;
    if (peer->address.host == last_kicked_ip) return;
    char address[16];
    format_address(peer->address.host, address);
    if (is_address_listed(BAN_LIST_FILE, address)) {
        net_peer_reset(peer);
        return;
    }

    server_print(get_lang_string(LANG_CLIENT_ADMITTED, slot, address));
    player_count++;
    player_count_changed = 1;
    Player& player = players[slot];
    player.connected = 1;
    player.team = TEAM_NONE;
    player.id = slot;
    player.peer = peer;
    // This points into the slot and copies nothing, so peer_player_id reads whatever player.id
    // holds at that moment.
    peer->data = &player.id;

    send_map(&player);
    send_existing_players(slot);
}

void on_receive(ENetEvent event)
{
    ENetPacket* packet = event.packet;
    if (packet == nullptr) return;
    if (packet->data != nullptr && peer_player_id(event.peer) >= 0)
        dispatch_message(message_type(packet), event);
    // ENet leaves a received packet to the receiver, so it is destroyed here whether or not it was
    // dispatched. A message handler must therefore neither destroy it nor keep a pointer into it.
    enet_packet_destroy(packet);
}

void on_disconnect(ENetEvent event)
{
    int32_t id = peer_player_id(event.peer);
    if (id < 0) return;
    remove_player(id, vote_kick.target == id ? REMOVE_KICK : REMOVE_LEAVE);
}
