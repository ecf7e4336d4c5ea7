/*
 * Queues one ENet packet to an audience of players and settles who frees it. The team, joined and
 * distance sends differ only in the test they hand to send_to_selection, which walks the shared
 * players table. A packet whose reference count is still zero after its sends is destroyed, so a
 * caller with further sends to make must put them between hold_packet and let_go_packet.
 */
#include "protocol/send.h"

#include "protocol/build.h"
#include "protocol/messages.h"
#include "protocol/send_seam.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float NEAR_SQUARE_HALF = 32.0f;
constexpr double NEAR_DISC_RADIUS_SQUARED = 16384.0;

// The others of a sender: joined slots other than his own.
bool is_other(int slot, const Player& p, const Player& sender)
{
    // Relies on a player's id being his index in players.
    return slot != sender.id && is_joined(p);
}

// The packet goes back to ENet's accounting: destroyed when no peer holds it.
void release_if_untaken(ENetPacket* packet)
{
    if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

template <typename Test> void send_to_selection(ENetPacket* packet, Test test)
{
    if (packet == nullptr) return;
    for (int i = 0; i < MAX_PLAYERS; i++) {
        const Player& p = players[i];
        if (p.peer != nullptr && test(i, p)) net_peer_send(p.peer, packet);
    }
    // Released only after the loop: earlier, the packet could be freed while later slots still
    // need it.
    release_if_untaken(packet);
}

} // namespace

ENetPacket* create_packet(const void* record, size_t length, enet_uint32 flags)
{
    return enet_packet_create(record, length, flags);
}

void send_to_player(const Player& player, ENetPacket* packet)
{
    if (packet == nullptr) return;
    if (player.peer != nullptr) net_peer_send(player.peer, packet);
    release_if_untaken(packet);
}

void send_to_all(ENetPacket* packet)
{
    if (packet == nullptr) return;
    net_broadcast(packet);
}

void send_to_joined(ENetPacket* packet)
{
    send_to_selection(packet, [](int, const Player& p) { return is_joined(p); });
}

void send_to_others(ENetPacket* packet, const Player& sender)
{
    send_to_selection(packet, [&](int i, const Player& p) { return is_other(i, p, sender); });
}

void send_to_team(ENetPacket* packet, const Player& sender)
{
    send_to_selection(packet, [&](int, const Player& p) { return is_joined(p) && p.team == sender.team; });
}

void send_to_team_others(ENetPacket* packet, const Player& sender)
{
    send_to_selection(
        packet, [&](int i, const Player& p) { return is_other(i, p, sender) && p.team == sender.team; });
}

void send_to_near32(ENetPacket* packet, const Player& sender)
{
    // A square, not a circle: an offset of 32 on both axes still counts, though that is about 45
    // blocks away.
    send_to_selection(packet, [&](int i, const Player& p) {
        float dx = p.eye.x - sender.eye.x;
        float dy = p.eye.y - sender.eye.y;
        return is_other(i, p, sender) && std::fabs(dx) <= NEAR_SQUARE_HALF &&
               std::fabs(dy) <= NEAR_SQUARE_HALF;
    });
}

void send_to_near128(ENetPacket* packet, const Player& sender)
{
    // Squares are compared, so no root is needed: offsets of 96 and 96 give 18432, over 16384, and
    // are left out.
    send_to_selection(packet, [&](int i, const Player& p) {
        double dx = p.eye.x - sender.eye.x;
        double dy = p.eye.y - sender.eye.y;
        return is_other(i, p, sender) && dx * dx + dy * dy <= NEAR_DISC_RADIUS_SQUARED;
    });
}

void hold_packet(ENetPacket* packet)
{
    if (packet != nullptr) packet->referenceCount++;
}

void let_go_packet(ENetPacket* packet)
{
    if (packet == nullptr) return;
    // Undoes the hold: with two takers the count goes from 3 to 2 and the packet lives on; with
    // none it goes from 1 to 0 and the packet is destroyed.
    packet->referenceCount--;
    release_if_untaken(packet);
}

void broadcast_positions()
{
    for (int i = 0; i < MAX_PLAYERS; i++) {
        const Player& p = players[i];
        // Dead players send no position but still receive the others'.
        if (!is_joined(p) || !p.alive) continue;
        auto m = new_record<PositionMsg>(MSG_POSITION);
        m.player_id = static_cast<uint8_t>(i);
        m.position = p.position;
        send_to_others(record_packet(m, ENET_PACKET_FLAG_UNSEQUENCED), p);
    }
}

void send_create_player(const Player& player, float x, float y, float z)
{
    auto m = new_record<CreatePlayerMsg>(MSG_CREATE_PLAYER);
    m.player_id = static_cast<uint8_t>(player.id);
    m.weapon = static_cast<uint8_t>(player.weapon);
    // Every team but TEAM_1 goes out as 1.
    m.team = player.team == TEAM_1 ? 0 : 1;
    m.position = {x, y, z};
    copy_text_field(m.name, player.name);
    // Cut after the name's NUL: a 5-character name makes 22 bytes, not 32.
    send_to_all(record_packet(m, ENET_PACKET_FLAG_RELIABLE, create_player_length(m)));
}
