#pragma once
// Send functions by audience. A builder creates one packet per message; the
// send function queues it to every recipient (ENet counts the references) and
// destroys it when nobody took it, so a packet is never leaked and never
// freed twice. A null packet (allocation failed) is passed over.
#include "rules/player.h"

#include <cstddef>
#include <enet/enet.h>

// enet_packet_create over the record's first `length` bytes (copied).
ENetPacket* create_packet(const void* record, size_t length, enet_uint32 flags);

// One player: his peer, channel 0.
void send_to_player(const Player& player, ENetPacket* packet);
// Every connected peer of the game host, joined or not.
void send_to_all(ENetPacket* packet);
// Connected slots whose team is 0 or more.
void send_to_joined(ENetPacket* packet);
// The joined players except the sender.
void send_to_others(ENetPacket* packet, const Player& sender);
// Joined players of the sender's team, the sender included.
void send_to_team(ENetPacket* packet, const Player& sender);
// The others of the sender's team.
void send_to_team_others(ENetPacket* packet, const Player& sender);
// The others within 32 blocks of the sender's eye on both x and y, edges included.
void send_to_near32(ENetPacket* packet, const Player& sender);
// The others whose eye lies within 128 blocks horizontally (dx² + dy² <= 16384).
void send_to_near128(ENetPacket* packet, const Player& sender);

// A packet for more than one audience is held across its sends, so that no
// send function destroys it as untaken before the next; letting go destroys
// it when no recipient took it. Both pass over a null packet.
void hold_packet(ENetPacket* packet);
void let_go_packet(ENetPacket* packet);

// Once per wall-clock second: each live joined player's position, unreliable,
// to the others.
void broadcast_positions();
// Tells all peers that player has spawned at (x, y, z).
void send_create_player(const Player& player, float x, float y, float z);
