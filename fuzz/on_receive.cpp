// Drives the dispatcher with arbitrary packets from peers with and without a
// slot. Byte 0 of the input picks the sender; the rest is the packet. Every
// packet must be destroyed exactly once.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "protocol/session.h"
#include "rules/player.h"
#include "shell/server_state.h"

namespace {

constexpr int SENDERS = 4; // slots 0..2, and a peer that holds none
ENetPeer peers[SENDERS];
int destroyed = 0;

void count_destroy(ENetPacket*) { destroyed++; }

void seat_players()
{
    for (Player& p : players) p = Player{};
    for (int i = 0; i < SENDERS; i++) peers[i] = ENetPeer{};
    for (int i = 0; i < 3; i++) {
        players[i].connected = 1;
        players[i].id = i;
        players[i].peer = &peers[i];
        players[i].alive = i == 1;
        players[i].team = i == 0 ? TEAM_NONE : i - 1;
        players[i].weapon = WEAPON_SEMI;
        peers[i].data = &players[i].id;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    seat_players();
    game_host = nullptr;
    ENetPacket* packet = enet_packet_create(data + 1, size - 1, ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr) return 0;
    packet->freeCallback = count_destroy;
    ENetEvent event{};
    event.type = ENET_EVENT_TYPE_RECEIVE;
    event.peer = &peers[data[0] % SENDERS];
    event.packet = packet;
    destroyed = 0;
    on_receive(event);
    if (destroyed != 1) abort();
    return 0;
}
