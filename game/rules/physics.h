#pragma once
#include "rules/player.h"
#include "world/types.h"

#include <cstdint>

// Player movement: keys, gravity, friction, jumps, box collision against the
// world, one-block step-ups and landings. Clients run the same steps, so every
// constant, rounding point, probe and comparison must stay exactly as it is.
// Positions and velocities are single precision; each named intermediate is
// rounded to single precision when formed, the arithmetic inside one formula
// runs in double.

// Truncates toward zero. NaN and values beyond the 32-bit range, which a
// client's numbers can produce, give INT32_MIN (NaN, below) or INT32_MAX
// (above): defined, and outside the map on any axis.
inline int32_t truncate_to_int32(double value)
{
    if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
    return value > 0.0 ? INT32_MAX : INT32_MIN;
}

// One tick of player id's movement, tick_delta long, at server_clock. Returns
// the fall damage (0 or more) after a landing faster than 0.58, -1 after a
// hard landing (faster than 0.24), 0 otherwise. The caller applies damage.
int32_t move_player(int32_t id);
// Moves the player by his velocity for one tick against the world.
void box_clip_move(Player& player);
// Stores forward as the client sent it and derives right and up from it. A
// forward of zero horizontal length (straight up or down) keeps the previous
// right and up, which cannot be derived from it.
void set_orientation(Player& player, Vec3 forward);
// 1 when a crouched player has room to stand (making it by raising him when
// needed), else 0. Leaves input_crouch to the caller.
int32_t try_uncrouch(Player& player);
