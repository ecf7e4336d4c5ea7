#pragma once
// The life of a session on the game host: admission of a connecting peer to
// a player slot, dispatch of its messages, removal when it leaves.
#include <cstdint>
#include <enet/enet.h>

// The string printed when a client is admitted: its slot and its address.
constexpr int LANG_CLIENT_ADMITTED = 51;

// The event record that enet_host_service fills (shared with the server-list host).
extern ENetEvent net_event;

// Handles every event the game host has ready, without waiting.
void service_host();
// Admission: checksum, lowest free slot below the host's peer count, last
// kicked address, ban list; then the join burst.
void on_connect(ENetEvent event);
// Dispatches the packet of a peer that holds a slot; destroys the packet.
void on_receive(ENetEvent event);
// Hands a departing player to removal (as a kick while a vote against him runs).
void on_disconnect(ENetEvent event);
// The slot id the event's peer data points at. Only for events that passed
// the dispatcher's checks: the handlers call it, and it checks nothing.
int32_t event_player_id(const ENetEvent& event);
