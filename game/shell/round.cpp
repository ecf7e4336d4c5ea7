/*
 * Carries out a scheduled map change and holds the reset that start-up shares with it. The new map
 * is laid, parsed and rid of floating parts before the reset, the mode's init and the sends, so
 * peers receive the finished state.
 */
#include "shell/round.h"

#include "admin/vote_kick.h"
#include "protocol/join_burst.h"
#include "rules/game_mode.h"
#include "rules/grenade.h"
#include "rules/player.h"
#include "shell/console_log.h"
#include "shell/lang.h"
#include "shell/server_state.h"
#include "world/edit.h"
#include "world/floating.h"
#include "world/map_file.h"

#include <cstdio>

int64_t map_change_time = 0;

namespace {

constexpr int STRING_MAP_CHANGED = 45;
constexpr int STRING_MAP_CHANGE_FAILED = 20;

} // namespace

void reset_round()
{
    clear_teams_and_kills();
    reset_row_cache();
    reset_grenades();
    reset_vote_kick();
    // This also ends a change just carried out; otherwise change_map_if_due would load the map
    // again every second.
    reset_map_change();
}

void change_map_if_due(int64_t now)
{
    if (map_change_time == 0 || now < map_change_time) return;
    // Relative to the executable's directory; read_map_file closes the file.
    shared_file = fopen(current_map_path, "rb");
    // A file that cannot be opened counts as one that does not lay.
    int laid = shared_file ? read_map_file(shared_file) : 0;
    shared_file = nullptr;
    if (!laid) {
        // The map in play stays; map_change_time stays set, so the next second tries again.
        server_print(get_lang_string(STRING_MAP_CHANGE_FAILED));
        return;
    }
    parse_map();
    remove_all_floating();
    reset_round();
    if (mode_hooks.init) mode_hooks.init();
    send_map(nullptr);
    send_state_data(nullptr);
    server_print(get_lang_string(STRING_MAP_CHANGED));
}

void reset_map_change()
{
    map_change_time = 0;
}
