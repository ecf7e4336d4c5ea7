/*
 * Sends the game host's packets and peer resets to ENet or, while outbox_enabled is set, logs them
 * in memory. The log fills two fixed arrays side by side: one entry per recorded call, and a byte
 * store holding the packet contents back to back. An entry keeps the offset and length of its
 * bytes, so the readers find them without searching. Both arrays fill from the front until
 * clear_outbox rewinds them.
 */
#include "protocol/send_seam.h"

#include "rules/player.h"
#include "shell/server_state.h"

#include <cstring>

bool outbox_enabled = false;

namespace {

constexpr enet_uint8 GAME_CHANNEL = 0;

OutboxEntry outbox[OUTBOX_ENTRIES];
uint8_t outbox_store[OUTBOX_BYTES];
int32_t outbox_used = 0;
uint32_t outbox_store_used = 0;
int32_t outbox_lost = 0;

int32_t slot_of(const ENetPeer* peer)
{
    for (int32_t i = 0; i < MAX_PLAYERS; i++)
        if (players[i].peer == peer) return i;
    return OUTBOX_NO_SLOT;
}

void record(int32_t kind, int32_t recipient, const ENetPeer* peer, const ENetPacket* packet)
{
    const uint32_t length = packet != nullptr ? static_cast<uint32_t>(packet->dataLength) : 0;
    // Both limits are tested before anything is written, so a dropped record leaves no half entry
    // and a shorter one may still fit later. With 1048570 of 1048576 bytes used, 6 are left and a
    // packet of 10 is dropped.
    if (outbox_used == OUTBOX_ENTRIES || OUTBOX_BYTES - outbox_store_used < length) {
        outbox_lost++;
        return;
    }
    OutboxEntry& e = outbox[outbox_used++];
    e = {kind, recipient, peer, packet != nullptr ? packet->flags : 0, length, outbox_store_used};
    // A reset comes with a null packet and length 0, so packet->data must not be read for it.
    if (length > 0) memcpy(outbox_store + outbox_store_used, packet->data, length);
    outbox_store_used += length;
}

} // namespace

int net_peer_send(ENetPeer* peer, ENetPacket* packet)
{
    if (!outbox_enabled) return enet_peer_send(peer, GAME_CHANNEL, packet);
    record(OUTBOX_SEND, slot_of(peer), peer, packet);
    return 0;
}

void net_broadcast(ENetPacket* packet)
{
    if (outbox_enabled) {
        record(OUTBOX_SEND, OUTBOX_ALL_PEERS, nullptr, packet);
        enet_packet_destroy(packet);
        return;
    }
    if (game_host == nullptr) {
        enet_packet_destroy(packet);
        return;
    }
    enet_host_broadcast(game_host, GAME_CHANNEL, packet);
}

void net_peer_reset(ENetPeer* peer)
{
    if (!outbox_enabled) {
        enet_peer_reset(peer);
        return;
    }
    record(OUTBOX_RESET, slot_of(peer), peer, nullptr);
}

int32_t outbox_count()
{
    return outbox_used;
}

const OutboxEntry& outbox_entry(int32_t index)
{
    return outbox[index];
}

const uint8_t* outbox_bytes(int32_t index)
{
    return outbox_store + outbox[index].offset;
}

int32_t outbox_dropped()
{
    return outbox_lost;
}

void clear_outbox()
{
    // Only the counters are rewound; references and byte pointers handed out earlier will show new
    // records once recording goes on.
    outbox_used = 0;
    outbox_store_used = 0;
    outbox_lost = 0;
}

void reset_send_seam()
{
    outbox_enabled = false;
    clear_outbox();
}
