/*
 * Runs the subsystems' own resets one after the other, so tests that share a process start from
 * the same state.
 */
#include "server_reset.h"

#include "admin/console_commands.h"
#include "admin/removal.h"
#include "admin/vote_kick.h"
#include "protocol/map_stream.h"
#include "protocol/send_seam.h"
#include "rules/game_mode.h"
#include "rules/grenade.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "shell/config.h"
#include "shell/main_loop.h"
#include "shell/round.h"
#include "shell/server_state.h"
#include "world/world_state.h"

void reset_server_state()
{
    reset_players();
    reset_game_mode();
    reset_grenades();
    reset_config();
    reset_removal_state();
    reset_vote_kick();
    reset_main_loop();
    reset_map_change();
    reset_console();
    reset_server_globals();
    reset_clocks();
    reset_send_seam();
    reset_world();
    // The free comes before the allocation, so the compressor made here is still there on return.
    free_map_stream();
    alloc_map_compressor();
}
