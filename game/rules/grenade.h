#pragma once
#include "world/types.h"

#include <cstdint>

// Grenades in flight: the server's own copy of every throw decides who is hurt
// and which blocks go. The live records are entries 0 .. count - 1, with no
// holes and in no particular order.
constexpr int MAX_THROWN_GRENADES = 64;

// The longest fuse a throw may carry, in seconds; a longer one is refused
// rather than clamped, since the clients fly the grenade with the fuse they
// are sent. Ten seconds lies far beyond any throw a player makes, and it
// bounds how many of the 64 slots one player can hold: at most his 3 grenades
// plus a restock of 3 every 5 s or so, about 9.
constexpr float MAX_GRENADE_FUSE = 10.0f;

// Half side of the box around a blast in which players are hurt.
constexpr float GRENADE_REACH = 16.0f;

struct Grenade {
    Vec3 position;       // blocks, z growing downward
    Vec3 velocity;       // blocks per 1/32 s
    double explode_time; // server clock
    int32_t owner;       // slot of the thrower, whoever holds it at the blast
};

extern Grenade thrown_grenades[MAX_THROWN_GRENADES];
extern int32_t thrown_grenade_count;

// Once per tick, after the players and the objects, before the world's
// floating-structure work: every live grenade, in table order, either
// explodes (its time lies strictly before the clock) or flies one tick.
void update_grenades();

// The damage of a blast to an eye at offset (dx, dy, dz): 4096 / d², at most
// the largest 32-bit value (an eye on the grenade).
int32_t grenade_damage(float dx, float dy, float dz);

// No grenade in flight.
void reset_grenades();
