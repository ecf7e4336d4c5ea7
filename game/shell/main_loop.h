#pragma once
// The main loop: polls the operator's console and runs at most one tick per
// TICK_INTERVAL, with no catch-up. Each tick services the server list and the
// game host, does the wall-clock work and runs the simulation steps.
#include <cstdint>

// The last wall-clock second the loop has seen; the start sets it.
extern int64_t last_second;

// Seconds between two player-count updates to the server list (they go only
// when the second is later than the last update plus this, so 11 apart).
constexpr int64_t MASTER_UPDATE_INTERVAL = 10;

// What one run of the loop keeps from tick to tick.
struct LoopState {
    int64_t next_master_update; // the next count update goes only after this second
    int new_second;             // 1 in the tick in which the wall-clock second changed
};

// One pass: a waiting key costs one console step and no tick; otherwise the
// clock is read and, when TICK_INTERVAL has passed since the last tick, a tick
// runs, else the loop sleeps 1 ms. -1 when the loop is to end: "quit" or
// "exit" at the console, or a stop signal.
int run_loop_pass(LoopState& state);

// One tick, from the clock already read into server_clock.
void run_tick(LoopState& state);

// The wall-clock steps of a tick are the vote-kick expiry and the spam decay
// (admin/vote_kick.h), the map change (shell/round.h) and this one.
void update_master_count(int64_t now, LoopState& state);

// No second seen.
void reset_main_loop();
