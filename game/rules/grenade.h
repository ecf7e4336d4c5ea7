#pragma once
#include "world/types.h"

#include <cstdint>

// Grenades in flight: the server's own copy of every throw decides who is hurt
// and which blocks go. The live records are entries 0 .. count - 1, with no
// holes and in no particular order.
constexpr int MAX_THROWN_GRENADES = 64;

struct Grenade {
    Vec3 position;       // blocks, z growing downward
    Vec3 velocity;       // blocks per 1/32 s
    double explode_time; // server clock
    int32_t owner;       // slot of the thrower, whoever holds it at the blast
};

extern Grenade thrown_grenades[MAX_THROWN_GRENADES];
extern int32_t thrown_grenade_count;

// No grenade in flight.
void reset_grenades();
