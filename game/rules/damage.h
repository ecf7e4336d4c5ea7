#pragma once
// The one way a player loses health, and the plausibility test of a reported hit.
#include "rules/player.h"
#include "world/types.h"

#include <cstdint>

// Sources of damage dealt by no player. A source of 0..31 is the player who
// dealt it (the shooter or the grenade's thrower).
constexpr int32_t DAMAGE_SOURCE_FALL = -2;
constexpr int32_t DAMAGE_SOURCE_TEAM_CHANGE = -3;
constexpr int32_t DAMAGE_SOURCE_WEAPON_CHANGE = -4;

// Lowers the victim's health by amount (no floor). A survivor alone is told
// his health and where the damage came from; a death schedules the respawn,
// drops a carried intel, credits a killer of the other team and tells every
// peer. A dead victim is left alone. grenade non-zero: the kill is a grenade's.
void damage_player(int32_t victim, int32_t amount, int32_t source, Vec3 source_position, int32_t grenade);

// Non-zero when the shooter's aim passes near the body part hit_type names
// on the target; hit types above 3 are refused without looking.
int32_t check_hit(const Player& shooter, const Player& target, uint32_t hit_type);

// Where the point lies in player id's view: 0 near the centre, 1 or 2 to
// the sides, 3 or 4 above or below (mirrored for a point behind him).
int32_t view_quadrant(int32_t id, float x, float y, float z);
