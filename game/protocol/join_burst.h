#pragma once
// What a newly admitted player has to learn before he can join: the map
// stream, the players already in the game and the state of the round. After
// a map change the map and the state go to all peers again.
#include "rules/player.h"

// Chunks queued between two flushes of the game host.
constexpr int MAP_CHUNKS_PER_FLUSH = 32;

// Queues the map in play as one zlib stream (current_map_stream, which
// compresses only a map it has not kept) in a MSG_MAP_START and the
// MSG_MAP_CHUNK pieces, to player or, when null, to all peers. Ends the
// process with exit code -1 when the stream cannot be made.
void send_map(const Player* player);
// Describes every other joined player to the player of slot, then sends him
// the state data.
void send_existing_players(int32_t slot);
// The state of the round, to player (his id in byte 1) or, when null, to all
// peers (zero in byte 1).
void send_state_data(const Player* player);
