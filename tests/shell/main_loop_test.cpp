#include "admin/console_commands.h"
#include "admin/removal.h"
#include "admin/vote_kick.h"
#include "platform/clock.h"
#include "platform/console_keys.h"
#include "platform/stop_signal.h"
#include "protocol/messages.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "shell/lang.h"
#include "shell/main_loop.h"
#include "shell/master.h"
#include "shell/round.h"
#include "shell/server.h"
#include "shell/server_state.h"
#include "support/console_capture.h"
#include "support/lang_fixture.h"
#include "support/loopback.h"
#include "support/marker.h"
#include "support/outbox.h"
#include "support/server_reset.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"
#include "world/block_actions.h"
#include "world/edit.h"
#include "world/map_file.h"
#include "world/queries.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int64_t FREQUENCY = 1000000; // counts per second of the fake counter
constexpr int64_t START = 1700000000;  // wall-clock second at which the fake clock starts

class MainLoop : public ::testing::Test {
  protected:
    void SetUp() override
    {
        write_lang_file(dir_.path(), "EN", {{20, 1, "map change failed", 0}, {45, 1, "map changed", 0}});
        load_lang_strings("KyrLang", 0);
        fake_clock_enable(FREQUENCY, START);
        fake_keys_enable();
        key_echo = nullptr;
        reset_server_state();
        start_clock(&server_clock);
        last_second = START;
    }
    void TearDown() override
    {
        fake_clock_disable();
        fake_keys_disable();
        key_echo = stdout;
        reset_server_state();
        free_edit_arena();
        free_lang_strings();
    }

    // One pass; true when it ran a tick.
    bool pass()
    {
        const double before = last_tick_clock;
        EXPECT_EQ(run_loop_pass(state_), 0);
        return last_tick_clock != before;
    }
    // Moves the clock to `ms` milliseconds into wall second `second` and runs
    // passes until one ticks.
    void tick_at(int64_t second, int64_t ms = 0)
    {
        fake_clock_set((second - START) * FREQUENCY + ms * (FREQUENCY / 1000));
        for (int i = 0; i < 100; i++)
            if (pass()) return;
        FAIL() << "no tick at second " << second;
    }

    TempDir dir_;
    ScopedChdir cwd_{dir_.path()};
    LoopState state_{0, 0};
};

TEST_F(MainLoop, AWaitingKeyCostsAPassWithoutATick)
{
    fake_clock_set(20 * FREQUENCY / 1000);
    fake_keys_push("k");
    EXPECT_FALSE(pass());
    EXPECT_STREQ(console_line, "k") << "the key went to the console";
    EXPECT_EQ(fake_clock_slept_ms(), 0) << "a key pass does not sleep either";
    EXPECT_TRUE(pass());
    EXPECT_DOUBLE_EQ(last_tick_clock, 0.02);
    EXPECT_FLOAT_EQ(tick_delta, 0.02f);

    // Before the next interval is up a pass sleeps 1 ms and does not tick.
    EXPECT_FALSE(pass());
    EXPECT_EQ(fake_clock_slept_ms(), 1);
}

// The loop paces itself with 1 ms sleeps: ticks come at the first pass 1/60 s
// or more after the last, at the same rate after 100 days of uptime.
TEST_F(MainLoop, TickRateDoesNotFallWithUptimeAndLateTicksAreNotCaughtUp)
{
    for (int64_t uptime_s : {int64_t{0}, int64_t{100} * 86400}) {
        SCOPED_TRACE(uptime_s);
        fake_clock_set(uptime_s * FREQUENCY);
        last_tick_clock = static_cast<double>(uptime_s);
        const int64_t end = (uptime_s + 1) * FREQUENCY;
        int ticks = 0;
        while (read_counter() < end) ticks += pass() ? 1 : 0;
        EXPECT_EQ(ticks, 58) << "1000 ms / 17 ms";

        // A stall of a whole second gives one tick with the whole delta.
        fake_clock_advance(FREQUENCY);
        EXPECT_TRUE(pass());
        EXPECT_NEAR(tick_delta, 1.0f, 0.02f);
        EXPECT_FALSE(pass());
    }
}

TEST_F(MainLoop, AStopSignalEndsTheLoopAsQuitDoes)
{
    install_stop_signals();
    std::raise(SIGTERM);
    EXPECT_EQ(run_loop_pass(state_), -1);
    clear_stop_request();
    EXPECT_EQ(run_loop_pass(state_), 0);

    // Embedded, the loop leaves the shutdown to the host program.
    LoopbackNet net;
    server_embedded = 1;
    fake_keys_push("quit\r");
    EXPECT_EQ(run_kyr_server(), 0);
    EXPECT_NE(game_host, nullptr);
    server_embedded = 0;
}

TEST_F(MainLoop, VoteKickExpiresInTheSecondAfterItsEnd)
{
    LoopbackNet net;
    ASSERT_TRUE(net.connect_clients(2));
    vote_kick.target = 1;
    vote_kick.end_time = START + 30;
    vote_kick.vote_count = 2;
    tick_at(START + 30, 990);
    EXPECT_EQ(vote_kick.target, 1);
    EXPECT_EQ(received_before_marker(net, {0, 1}), std::vector<std::vector<Bytes>>(2));

    tick_at(START + 31);
    tick_at(START + 31, 500);
    EXPECT_EQ(vote_kick.target, -1);
    EXPECT_EQ(vote_kick.vote_count, 2) << "the rest of the vote is left alone";
    const Bytes expired = {MSG_NOTICE, 255, 89};
    const auto got = received_before_marker(net, {0, 1});
    EXPECT_EQ(got[0], std::vector<Bytes>{expired}) << "one notice";
    EXPECT_EQ(got[1], std::vector<Bytes>{expired});
}

TEST_F(MainLoop, SpamCountersDecayOncePerSecond)
{
    const int32_t before[] = {1, 2, 3, 4, 0, -1, 11};
    const int32_t after[] = {-2, -1, 0, 1, 0, -1, 8};
    for (int i = 0; i < 7; i++) {
        players[i].spam_count = before[i];
        players[i].connected = i % 2; // connected or not alike
    }
    tick_at(START, 100);
    EXPECT_EQ(players[3].spam_count, 4) << "no new second yet";
    tick_at(START + 1);
    tick_at(START + 1, 500);
    for (int i = 0; i < 7; i++) EXPECT_EQ(players[i].spam_count, after[i]) << "from " << before[i];
}

// The count goes when the second is later than the last update plus 10, and
// the changed flag is cleared even without a server list.
TEST_F(MainLoop, PlayerCountUpdatesAreElevenSecondsApart)
{
    ASSERT_EQ(master_peer, nullptr);
    std::vector<int64_t> cleared;
    for (int64_t s = START; s < START + 30; s++) {
        player_count_changed = 1;
        tick_at(s, 100);
        if (player_count_changed == 0) cleared.push_back(s - START);
    }
    EXPECT_EQ(cleared, (std::vector<int64_t>{0, 11, 22}));
}

// The players' update runs in every tick with the tick's wall-clock second:
// physics each tick, the positions in the first tick of a second, the
// respawn when its second has come.
TEST_F(MainLoop, PlayersAreUpdatedInEveryTickWithItsSecond)
{
    OutboxScope outbox;
    lay_flat_map(40);
    ENetPeer peers[2] = {};
    for (int i = 0; i < 2; i++) {
        init_player(players[i], i, i, WEAPON_SEMI, TOOL_GUN, 0, 0x7f7f7f, "p");
        players[i].peer = &peers[i];
        players[i].position = {100.5f + 10.0f * static_cast<float>(i), 100.5f, 30.0f};
    }
    players[1].alive = 0;
    players[1].respawn_time = START + 2;
    install_game_mode(GAME_MODE_CTF);
    mode_hooks.init();

    tick_at(START, 100);
    EXPECT_GT(players[0].position.z, 30.0f) << "he falls";
    EXPECT_EQ(outbox_count(), 0) << "the start's second is no new one";
    tick_at(START + 1);
    // To the dead player, reliably and again unsequenced.
    const std::vector<Bytes> got = outbox_messages_to(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][0], MSG_POSITION);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(players[1].alive, 0);
    clear_outbox();
    tick_at(START + 1, 500);
    EXPECT_EQ(outbox_count(), 0);
    tick_at(START + 2);
    EXPECT_EQ(players[1].alive, 1) << "respawned in his second";
}

class MapChange : public MainLoop {
  protected:
    void SetUp() override
    {
        MainLoop::SetUp();
        ASSERT_EQ(alloc_edit_arena(), 0);
        reset_row_cache();
        lay_flat_map(40);
        build_block({100, 100, 20}, 0x123456); // hangs in the air
        ASSERT_EQ(is_voxel_solid(100, 100, 20), 1);
        ASSERT_EQ(save_map("next.vxl"), 1);
        lay_flat_map(50);
        parse_map();
        install_game_mode(GAME_MODE_CTF);
        mode_hooks.init();
    }
};

TEST_F(MapChange, RetriedEverySecondUntilTheFileLoadsThenSentToEverybody)
{
    LoopbackNet net;
    ASSERT_TRUE(net.connect_clients(1));
    dir_.write("vxl/bad.vxl", "not a map");
    snprintf(current_map_path, sizeof current_map_path, "vxl/next.vxl");
    map_change_time = START + 5;
    players[4].connected = 1;
    players[4].team = TEAM_2;
    players[4].kills = 7;
    players[4].respawn_time = START + 100; // dead, and not respawned in this test

    ConsoleCapture console;
    tick_at(START + 4);
    EXPECT_EQ(console.text(), "");
    tick_at(START + 5);
    tick_at(START + 5, 400);
    tick_at(START + 6);
    EXPECT_EQ(console.text(), "\nmap change failed\n\nmap change failed\n") << "once per second";
    snprintf(current_map_path, sizeof current_map_path, "vxl/bad.vxl");
    tick_at(START + 7);
    EXPECT_EQ(map_change_time, START + 5) << "still pending";
    EXPECT_EQ(get_column_top(200, 200), 50) << "the map in play stays";
    EXPECT_TRUE(received_before_marker(net, 0).empty()) << "nobody is told of a failed change";

    std::rename("next.vxl", "vxl/next.vxl");
    snprintf(current_map_path, sizeof current_map_path, "vxl/next.vxl");
    tick_at(START + 8);
    EXPECT_EQ(console.text(),
              "\nmap change failed\n\nmap change failed\n\nmap change failed\n\nmap changed\n");
    EXPECT_EQ(map_change_time, 0);
    EXPECT_EQ(get_column_top(200, 200), 40);
    EXPECT_EQ(is_voxel_solid(100, 100, 20), 0) << "the new map is played without what floats in it";
    EXPECT_EQ(players[4].team, TEAM_NONE) << "the round was reset";
    EXPECT_EQ(players[4].kills, 0);
    EXPECT_EQ(players[4].connected, 1);

    const auto got = received_before_marker(net, 0);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front()[0], MSG_MAP_START);
    for (size_t i = 1; i + 1 < got.size(); i++) EXPECT_EQ(got[i][0], MSG_MAP_CHUNK);
    EXPECT_EQ(got.back()[0], MSG_STATE_DATA);
    EXPECT_EQ(got.back()[1], 0) << "state data to everybody carries no player id";
}

// Last in every tick, whatever the tick's block actions cut loose is gone.
TEST_F(MapChange, ATickRemovesWhatNoLongerReachesTheGround)
{
    for (int32_t z : {49, 48, 47}) build_block({300, 300, z}, 0x654321);
    destroy_block({300, 300, 49});
    ASSERT_EQ(is_voxel_solid(300, 300, 48), 1) << "nothing is removed before the tick";
    tick_at(START, 100);
    EXPECT_EQ(is_voxel_solid(300, 300, 48), 0);
    EXPECT_EQ(is_voxel_solid(300, 300, 47), 0);
    EXPECT_EQ(is_voxel_solid(300, 300, 50), 1) << "the ground stays";
}

} // namespace
