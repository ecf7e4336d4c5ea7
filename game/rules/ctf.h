#pragma once
// Capture the flag: each team's intel and base at its own end of the map; the
// enemy intel carried to one's own base scores, cap_limit captures win.
#include "protocol/messages.h"
#include "rules/player.h"
#include "world/types.h"

#include <cstddef>
#include <cstdint>

// CtfStateData::intel_flags
constexpr uint32_t INTEL_FLAG_TEAM2_CARRIED = 1u << 0;
constexpr uint32_t INTEL_FLAG_TEAM1_CARRIED = 1u << 1;

// An intel in the state data: where it lies, or, while it is carried, the
// carrier's id in the first byte and zeros after it.
union IntelState {
    Vec3 position;
    uint8_t carrier_id;
};
static_assert(sizeof(IntelState) == 12);

// The mode part of the state data, bytes 12 to 271 of StateDataMsg.
struct CtfStateData {
    uint32_t team1_score;
    uint32_t team2_score;
    uint32_t cap_limit;
    uint32_t intel_flags;
    IntelState team1_intel;
    IntelState team2_intel;
    Vec3 team1_base;
    Vec3 team2_base;
    uint8_t unused[196];
};
static_assert(sizeof(CtfStateData) == STATE_MODE_PART_BYTES && offsetof(CtfStateData, team2_score) == 4 &&
              offsetof(CtfStateData, cap_limit) == 8 && offsetof(CtfStateData, intel_flags) == 12 &&
              offsetof(CtfStateData, team1_intel) == 16 && offsetof(CtfStateData, team2_intel) == 28 &&
              offsetof(CtfStateData, team1_base) == 40 && offsetof(CtfStateData, team2_base) == 52 &&
              offsetof(CtfStateData, unused) == 64);

// The hooks. Init places both intels and bases in their teams' spawn areas
// and sets the scores to 0; it touches no player.
void ctf_init();
void ctf_spawn_player(Player& player);
// Captures, the round win, pickups and the restock at one's own base, for the
// live joined players in slot order.
void ctf_update(int64_t now);
void ctf_fill_state(StateDataMsg& msg);

// The carrier id leaves the game or dies: the enemy intel he carries falls
// where he stands and every peer is told. Nothing happens when he carries none.
void drop_intel(int32_t id);
