#pragma once
// The round: its reset at the start and at every map change, and the map
// change that the operator schedules and the main loop performs when due.
#include <cstdint>

// The wall-clock second at which a pending map change is due; 0 when none.
extern int64_t map_change_time;

// Seconds from the console's map command to the change.
constexpr int64_t MAP_CHANGE_DELAY = 10;

// Clears the round-lived state of each subsystem: every player's team and
// kills (rules), the grenades in flight (rules), the running vote-kick
// (administration), the pending map change (shell), and derives the edit
// engine's row cache (world). It leaves alone what outlives a round: who is
// alive, the spam counters, grief times, the last kicked address, the fog
// colour and the floating-structure state.
void reset_round();

// Once per new wall-clock second: a due change loads current_map_path; when
// it lays, the round is reset, the mode initialised and the map and state go
// to all peers. A map that does not lay keeps the one in play and is tried
// again the next second.
void change_map_if_due(int64_t now);

// No pending change.
void reset_map_change();
