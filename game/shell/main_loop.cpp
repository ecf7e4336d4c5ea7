#include "shell/main_loop.h"

#include "admin/console_commands.h"
#include "admin/removal.h"
#include "platform/clock.h"
#include "platform/console_keys.h"
#include "platform/stop_signal.h"
#include "protocol/build.h"
#include "protocol/join_burst.h"
#include "protocol/messages.h"
#include "protocol/send.h"
#include "protocol/session.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "shell/console_log.h"
#include "shell/lang.h"
#include "shell/master.h"
#include "shell/server.h"
#include "shell/server_state.h"
#include "world/floating.h"
#include "world/map_file.h"

#include <cmath>
#include <cstdio>

int64_t last_second = 0;
int64_t map_change_time = 0;

namespace {

constexpr uint8_t NOTICE_VOTE_EXPIRED = 89;
constexpr int STRING_MAP_CHANGED = 45;
constexpr int STRING_MAP_CHANGE_FAILED = 20;
constexpr int32_t SPAM_DECAY = 3;

} // namespace

void expire_vote_kick(int64_t now)
{
    if (vote_kick.target < 0 || now <= vote_kick.end_time) return;
    auto notice = new_record<NoticeMsg>(MSG_NOTICE);
    notice.player_id = SERVER_PLAYER_ID;
    notice.string_id = NOTICE_VOTE_EXPIRED;
    send_to_all(record_packet(notice, ENET_PACKET_FLAG_RELIABLE));
    vote_kick.target = -1;
}

void change_map_if_due(int64_t now)
{
    if (map_change_time == 0 || now < map_change_time) return;
    // Relative to the executable's directory; read_map_file closes the file.
    shared_file = fopen(current_map_path, "rb");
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

void decay_spam_counters()
{
    for (Player& p : players)
        if (p.spam_count > 0) p.spam_count -= SPAM_DECAY;
}

void update_master_count(int64_t now, LoopState& state)
{
    if (player_count_changed == 0 || now <= state.next_master_update) return;
    send_master_count(master_peer, &player_count);
    state.next_master_update = now + MASTER_UPDATE_INTERVAL;
    player_count_changed = 0;
}

void run_tick(LoopState& state)
{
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
    if (mode_hooks.settle_objects) mode_hooks.settle_objects();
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

int run_kyr_server()
{
    LoopState state{0, 0};
    while (run_loop_pass(state) >= 0) {
    }
    if (server_embedded == 0) deinit_server();
    return 0;
}

void reset_main_loop()
{
    last_second = 0;
    map_change_time = 0;
}
