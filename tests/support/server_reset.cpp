#include "server_reset.h"

#include "admin/console_commands.h"
#include "admin/removal.h"
#include "protocol/send_seam.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "shell/config.h"
#include "shell/main_loop.h"
#include "shell/server_state.h"

void reset_server_state()
{
    for (Player& p : players) p = Player{};
    mode_hooks = GameModeHooks{};
    reset_config();
    reset_removal_state();
    reset_main_loop();
    reset_console();
    reset_send_seam();
    client_checksum = 0;
    current_map_path[0] = '\0';
    server_embedded = 0;
    last_tick_clock = 0;
}
