#pragma once
#include <cstdint>
#include <enet/enet.h>

// The server-list client: a second ENet host that connects to the server list,
// registers once with the player limit and the name, then sends one-byte
// player counts. Nothing the server list sends is read.

constexpr enet_uint16 MASTER_PORT = 32886;
constexpr enet_uint32 MASTER_CONNECT_DATA = 25;
// The wait for the connect event and, at shutdown, for each disconnect event.
constexpr enet_uint32 MASTER_WAIT_MS = 2500;
// Longest server name sent in the registration.
constexpr int MASTER_NAME_MAX = 31;

// Null when the server does not register.
extern ENetHost* master_host;
extern ENetPeer* master_peer;
// The one event record that the server-list host and the game host fill.
extern ENetEvent net_event;

// Creates a client host and connects to host_name (or, without a name, to the
// IPv4 address in network byte order) at port, waiting up to MASTER_WAIT_MS
// for the connect event. 0 connected, 1 failed; what was created stays in
// *host and *peer either way.
int connect_master(ENetHost** host, ENetPeer** peer, const char* host_name, uint32_t address, uint16_t port,
                   uint32_t connect_data, uint32_t channel_limit);

// Builds the registration in buffer (the limit as a byte, at most 31
// characters of the name, a 0; buffer holds 33 bytes at least) and queues it
// reliably on channel 0. 0 queued, -1 refused.
int send_master_registration(ENetPeer* peer, uint32_t max_players, const char* name, char* buffer);

// Queues the low byte of *count as a one-byte reliable packet that refers to
// the count's own storage, so the byte that leaves is the count at the moment
// it is transmitted: count must outlive the connection (a global). Nothing
// without a peer; a refused packet is destroyed at once.
void send_master_count(ENetPeer* peer, const int* count);

// Drains the server-list host's events without waiting; a disconnect prints
// language string 13.
void service_master();

// Disconnects gracefully, waiting up to MASTER_WAIT_MS for each event;
// resets the peer when no confirmation comes.
void disconnect_master(ENetHost* host, ENetPeer* peer);
