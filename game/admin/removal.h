#pragma once
#include <cstdint>

// Why a player leaves.
constexpr int32_t REMOVE_LEAVE = 0;
constexpr int32_t REMOVE_KICK = 1;
constexpr int32_t REMOVE_BAN = 2;

// The address (network byte order) of the last kicked player; a connect from
// it is ignored. A ban does not set it.
extern uint32_t last_kicked_ip;
// Connected peers that hold a slot, joined or not, and whether that count
// changed since the server list was last told.
extern int32_t player_count;
extern int32_t player_count_changed;

// The one way a slot becomes free: tells the others and the operator,
// remembers or bans the address, resets a kicked or banned peer, ends a vote
// against him. Does nothing for a slot that is not connected.
void remove_player(int32_t id, int32_t reason);

// Gives the connected player in slot id admin rights now; writes no list.
void grant_admin(int32_t id);

// Back to the state after start-up: no kicked address, no players counted.
void reset_removal_state();
