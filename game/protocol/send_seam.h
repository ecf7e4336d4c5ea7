#pragma once
// The one place where the game host's packets leave for ENet and where its
// peers are reset. A test sets outbox_enabled and reads what would have gone
// out from the outbox instead: nothing then reaches ENet, so tests can use
// zero-filled stand-in peers and no game host.
#include <cstddef>
#include <cstdint>
#include <enet/enet.h>

// Off in the server. On: sends and resets are recorded, not performed; a
// broadcast packet is destroyed once recorded, and a packet sent to peers is
// left untaken, so its send function destroys it as one that nobody took.
extern bool outbox_enabled;

// Channel 0 to one peer: 0 when the peer took the packet (as enet_peer_send).
int net_peer_send(ENetPeer* peer, ENetPacket* packet);
// Channel 0 to every connected peer of the game host. The packet is gone
// afterwards in every case: destroyed here when there is no game host, by
// ENet when no peer is connected.
void net_broadcast(ENetPacket* packet);
// Drops the peer at the ENet level without telling the client.
void net_peer_reset(ENetPeer* peer);

// What the outbox records, in order.
constexpr int32_t OUTBOX_SEND = 0;
constexpr int32_t OUTBOX_RESET = 1;
// Recipients that are not a slot.
constexpr int32_t OUTBOX_ALL_PEERS = -1; // a broadcast
constexpr int32_t OUTBOX_NO_SLOT = -2;   // a peer no player slot holds

struct OutboxEntry {
    int32_t kind;
    int32_t recipient;    // the slot whose peer it is, or one of the two above
    const ENetPeer* peer; // null for a broadcast
    enet_uint32 flags;    // the packet's; 0 for a reset
    uint32_t length;      // bytes sent; 0 for a reset
    uint32_t offset;      // of the bytes in the outbox's store
};

constexpr int32_t OUTBOX_ENTRIES = 4096;
constexpr uint32_t OUTBOX_BYTES = 1u << 20;

int32_t outbox_count();
const OutboxEntry& outbox_entry(int32_t index);
const uint8_t* outbox_bytes(int32_t index);
// Records that found the outbox full and were dropped.
int32_t outbox_dropped();
void clear_outbox();
// Flag off, outbox empty.
void reset_send_seam();
