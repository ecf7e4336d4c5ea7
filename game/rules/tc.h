#pragma once
// Territory control: 3 to 7 territories across the map, captured by whichever
// team outnumbers the other near them; holding all of them wins.
#include "protocol/messages.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "world/types.h"

#include <cstddef>
#include <cstdint>

// One territory in the state data.
struct TerritoryState {
    Vec3 position;
    uint8_t holder; // 0, 1 or TEAM_NEUTRAL
    uint8_t pad[3];
};
static_assert(sizeof(TerritoryState) == 16 && offsetof(TerritoryState, holder) == 12);

// The mode part of the state data, bytes 12 to 271 of StateDataMsg.
struct TcStateData {
    TerritoryState territories[MAX_GAME_OBJECTS]; // entries from territory_count on are 0
    uint32_t territory_count;
};
static_assert(sizeof(TcStateData) == STATE_MODE_PART_BYTES && offsetof(TcStateData, territory_count) == 256);

// The hooks. Init counts the map's land to choose the number of territories,
// places one in each strip and gives the low-x half to team 1, the high-x
// half to team 2 and an odd middle one to nobody.
void tc_init();
// At the held territory nearest to where the player is (or died); at
// territory 0 when his team holds none.
void tc_spawn_player(Player& player);
// Counts the players near each territory, restocks those at its flag, moves
// the capture bars and completes captures.
void tc_update(int64_t now);
void tc_fill_state(StateDataMsg& msg);

// The last two steps of tc_update.
void update_capture_progress();
void tc_check_captures();
