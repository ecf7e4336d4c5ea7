/*
 * Fills players and round globals with non-default values, calls reset_round once and checks which
 * were cleared and which survived. Connection state, spam and grief records, the last kicked
 * address and the fog colour must outlast a round.
 */
#include "admin/removal.h"
#include "admin/vote_kick.h"
#include "rules/grenade.h"
#include "rules/player.h"
#include "shell/config.h"
#include "shell/round.h"
#include "support/server_reset.h"
#include "support/world_fixture.h"
#include "world/edit.h"

#include <gtest/gtest.h>

TEST(Round, ResetClearsTheRoundAndKeepsWhatOutlivesIt)
{
    reset_server_state();
    prepare_edit_engine();
    for (int i = 0; i < MAX_PLAYERS; i++) {
        Player& p = players[i];
        p.connected = 1;
        p.team = i % 2;
        // Starting at 3 leaves no player with zero kills, so a zero afterwards proves the reset.
        p.kills = 3 + i;
        p.alive = 1;
        p.spam_count = 7;
        p.grief_time = 1234;
    }
    thrown_grenade_count = 5;
    vote_kick = {4, 500, 2, {1, 2}};
    map_change_time = 990;
    last_kicked_ip = 0x0100007f;
    fog_colour[0] = 9;
    // Nulled so that a non-null pointer afterwards can only come from reset_round.
    row_cache = nullptr;

    reset_round();

    for (const Player& p : players) {
        EXPECT_EQ(p.team, TEAM_NONE);
        EXPECT_EQ(p.kills, 0);
        EXPECT_EQ(p.alive, 1);
        EXPECT_EQ(p.connected, 1);
        EXPECT_EQ(p.spam_count, 7);
        EXPECT_EQ(p.grief_time, 1234);
    }
    EXPECT_EQ(thrown_grenade_count, 0);
    EXPECT_EQ(vote_kick.target, -1);
    EXPECT_EQ(vote_kick.vote_count, 0);
    EXPECT_EQ(vote_kick.end_time, 0);
    EXPECT_EQ(map_change_time, 0);
    EXPECT_EQ(last_kicked_ip, 0x0100007fu);
    EXPECT_EQ(fog_colour[0], 9);
    EXPECT_NE(row_cache, nullptr); // derived again from the arena
    reset_server_state();
}
