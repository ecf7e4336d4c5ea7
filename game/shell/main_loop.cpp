/*
 * Paces the simulation: run_loop_pass refreshes server_clock and calls run_tick only once enough
 * time has passed since last_tick_clock. A tick services the network first, then does the
 * wall-clock work, then updates players, mode objects, grenades and the world. LoopState carries
 * the count throttle from tick to tick, while last_second is a global that start-up also sets.
 */
#include "shell/main_loop.h"

#include "admin/console_commands.h"
#include "admin/removal.h"
#include "admin/vote_kick.h"
#include "platform/clock.h"
#include "platform/console_keys.h"
#include "platform/stop_signal.h"
#include "protocol/session.h"
#include "rules/game_mode.h"
#include "rules/grenade.h"
#include "rules/player_update.h"
#include "shell/clock.h"
#include "shell/master.h"
#include "shell/round.h"
#include "world/floating.h"

#include <cmath>

int64_t last_second = 0;

void update_master_count(int64_t now, LoopState& state)
{
    // The flag stays set while the interval runs, so several changes collapse into one later
    // update.
    if (player_count_changed == 0 || now <= state.next_master_update) return;
    send_master_count(master_peer, &player_count);
    state.next_master_update = now + MASTER_UPDATE_INTERVAL;
    player_count_changed = 0;
}

void run_tick(LoopState& state)
{
    // Taken before any work, so the time this tick spends counts towards the next interval.
    last_tick_clock = server_clock;
    service_master();
    service_host();
    const int64_t now = wall_clock();
    expire_vote_kick(now);
    if (now != last_second) {
        last_second = now;
        state.new_second = 1;
        change_map_if_due(now);
        decay_spam_counters();
    } else {
        state.new_second = 0;
    }
    update_master_count(now, state);
    update_players(now, state.new_second);
    if (mode_hooks.settle_objects) mode_hooks.settle_objects();
    // Before the world's work, so that what a blast cut loose goes this tick.
    update_grenades();
    update_world();
}

int run_loop_pass(LoopState& state)
{
    if (stop_requested()) return -1;
    if (kbhit()) return console_input() < 0 ? -1 : 0;
    read_clock(&server_clock);
    tick_delta = static_cast<float>(std::fabs(server_clock - last_tick_clock));
    if (tick_delta < TICK_INTERVAL) {
        sleep_ms(1);
        return 0;
    }
    run_tick(state);
    return 0;
}

void reset_main_loop()
{
    last_second = 0;
}
