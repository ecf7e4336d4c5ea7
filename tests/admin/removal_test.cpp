/*
 * Checks what removing a player does to the slot, the console, the ban list, a running vote, a
 * carried intel and the other clients, and how admin rights are granted and lost. Three real
 * loopback clients are connected and seated in slots 0 to 2, so messages are compared as the bytes
 * that the remaining clients receive. Expected bytes come from small builders, and
 * received_before_marker collects what reached a client. The server state is global, so each test
 * begins with a freshly built server, and table-driven tests rebuild it between cases where one
 * removal would disturb the next.
 */
#include "admin/removal.h"
#include "admin/vote_kick.h"
#include "protocol/messages.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "shell/lang.h"
#include "support/console_capture.h"
#include "support/lang_fixture.h"
#include "support/loopback.h"
#include "support/marker.h"
#include "support/server_reset.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int SEATED = 3; // client k holds slot k; slot 0 is "victim", the others "other"

// Builds the expected notice: type, player slot, then the number of the language string, each in
// one byte.
Bytes notice(int id, int string)
{
    return {MSG_PLAYER_NOTICE, static_cast<uint8_t>(id), static_cast<uint8_t>(string)};
}

Bytes left(int id)
{
    return {MSG_PLAYER_LEFT, static_cast<uint8_t>(id)};
}

class RemovalTest : public ::testing::Test {
  protected:
    // The language file has to exist before the strings are loaded, and the printed lines are
    // compared against the texts written here.
    void SetUp() override
    {
        write_lang_file(dir_.path(), "EN",
                        {{39, 2, "%s was kicked", 0},
                         {50, 2, "%s was banned", 0},
                         {52, 2, "%s left", 0},
                         {53, 2, "player %i was banned", 0},
                         {54, 2, "player %i left", 0},
                         {55, 2, "player %i was kicked", 0},
                         {37, 2, "%s is an admin now", 0}});
        load_lang_strings("KyrLang", 0);
        game_mode = GAME_MODE_CTF;
        fresh_server();
    }
    // The network goes first, so no client or peer is still alive when the server state behind it
    // is reset.
    void TearDown() override
    {
        net_.reset();
        reset_server_state();
        game_mode = GAME_MODE_CTF;
        free_lang_strings();
    }

    // Call it through ASSERT_NO_FATAL_FAILURE inside a test: a failed assertion here returns from
    // this function only, and the caller would go on with unseated players.
    void fresh_server()
    {
        // The old network is destroyed before the new one is built; the assignment alone would
        // have both alive for a moment.
        net_.reset();
        net_ = std::make_unique<LoopbackNet>();
        reset_server_state();
        std::memset(game_objects, 0, sizeof game_objects);
        // Zeroed memory would name slot 0 as the carrier of both intels, so -1 marks them as not
        // carried.
        game_objects[CTF_INTEL_TEAM1].holder = -1;
        game_objects[CTF_INTEL_TEAM2].holder = -1;
        game_object_count = 4;
        for (int k = 0; k < SEATED; k++) net_->add_client(0, static_cast<uint8_t>(k + 1));
        // Seating needs the server's peer for each client, so both ends must have finished
        // connecting first.
        ASSERT_TRUE(net_->pump_until([&] {
            for (int k = 0; k < SEATED; k++)
                if (!net_->connected(k) || !net_->server_peer(k)) return false;
            return true;
        }));
        for (int k = 0; k < SEATED; k++) {
            Player& p = players[k];
            p.connected = 1;
            p.alive = 1;
            p.team = TEAM_1;
            p.id = k;
            p.grenades = 3;
            p.peer = net_->server_peer(k);
            // The peer leads back to its slot through this pointer into the player table; removal
            // has to clear it.
            p.peer->data = &p.id;
            std::snprintf(p.name, sizeof p.name, "%s", k == 0 ? "victim" : "other");
            player_count++;
        }
    }

    TempDir dir_;
    // Lists are written under relative names, so the working directory is the temporary one.
    // Declared after dir_, this member is destroyed first, and the directory is left before it is
    // deleted.
    ScopedChdir cwd_{dir_.path()};
    std::unique_ptr<LoopbackNet> net_;
};

// A player who has not joined a team is printed by number instead of name. Banning a joined player
// sends notice 50 and then the left message; banning an unjoined one sends notice 53 alone, and an
// unjoined leaver causes no message at all.
TEST_F(RemovalTest, NoticesPrintsAndSlotClearingByReasonAndJoin)
{
    struct Case {
        int32_t reason;
        bool joined;
        const char* printed;
        int notice; // string of the notice to all peers, or -1 for none
    };
    const Case cases[] = {
        {REMOVE_LEAVE, true, "victim left", -1},      {REMOVE_LEAVE, false, "player 0 left", -1},
        {REMOVE_KICK, true, "victim was kicked", 39}, {REMOVE_KICK, false, "player 0 was kicked", 55},
        {REMOVE_BAN, true, "victim was banned", 50},  {REMOVE_BAN, false, "player 0 was banned", 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        ASSERT_NO_FATAL_FAILURE(fresh_server());
        // All cases share one directory, and an entry from an earlier ban would spoil the file
        // comparison.
        std::remove("banlist.txt");
        players[0].admin = 1;
        players[0].kills = 7;
        if (!c.joined) players[0].team = TEAM_NONE;
        // Peer and address are taken now because the removal clears the slot they are reached
        // through.
        ENetPeer* peer = players[0].peer;
        const uint32_t address = peer->address.host;

        ConsoleCapture console;
        remove_player(0, c.reason);

        EXPECT_EQ(console.text(), std::string("\n") + c.printed + "\n");
        std::vector<Bytes> expected;
        // The notice has to arrive before the left message, so the order of these two lines
        // matters.
        if (c.notice >= 0) expected.push_back(notice(0, c.notice));
        if (c.joined) expected.push_back(left(0));
        const auto got = received_before_marker(*net_, {1, 2});
        EXPECT_EQ(got[0], expected);
        EXPECT_EQ(got[1], expected);

        const bool forced = c.reason != REMOVE_LEAVE;
        EXPECT_EQ(peer->state == ENET_PEER_STATE_DISCONNECTED, forced) << "reset only when kicked or banned";
        if (forced) {
            EXPECT_TRUE(net_->received(0).empty()) << "a kicked or banned client is not told";
        }
        // Only a kick remembers the address here; a ban records it in the file instead, and a
        // leave does neither.
        EXPECT_EQ(last_kicked_ip, c.reason == REMOVE_KICK ? address : 0u);
        std::string ban_entry;
        if (c.reason == REMOVE_BAN) ban_entry.append("\n").append(dotted(address)).append("\t# victim");
        EXPECT_EQ(dir_.read("banlist.txt"), ban_entry);

        const Player& p = players[0];
        // The OR is zero only if all four fields are zero.
        EXPECT_EQ(p.connected | p.alive | p.admin | p.grenades, 0);
        // A newcomer in the slot starts without the leaver's score and name.
        EXPECT_EQ(p.kills, 0);
        // Compares the whole array, not just the text up to the first terminator, so leftover
        // characters behind it would show.
        EXPECT_EQ(std::string(p.name, sizeof p.name), std::string(sizeof p.name, '\0'));
        EXPECT_EQ(peer->data, nullptr);
        EXPECT_EQ(player_count, SEATED - 1);
        EXPECT_EQ(player_count_changed, 1);
        EXPECT_EQ(players[1].connected, 1);
    }
}

TEST_F(RemovalTest, SecondRemovalOfTheSameSlotDoesNothing)
{
    remove_player(1, REMOVE_LEAVE);
    // Cleared so that a later removal wrongly setting it again would be noticed.
    player_count_changed = 0;
    ConsoleCapture console;
    remove_player(1, REMOVE_KICK);
    remove_player(1, REMOVE_BAN);
    // Slot numbers just outside the table on both sides must be ignored like an empty slot.
    remove_player(-1, REMOVE_KICK);
    remove_player(MAX_PLAYERS, REMOVE_KICK);
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(player_count, SEATED - 1);
    EXPECT_EQ(player_count_changed, 0);
    EXPECT_EQ(last_kicked_ip, 0u);
    EXPECT_EQ(dir_.read("banlist.txt"), "");
    EXPECT_EQ(received_before_marker(*net_, 2), std::vector<Bytes>{left(1)}); // the one departure only
}

TEST_F(RemovalTest, KickOrBanEndsAVoteAgainstThePlayerOnly)
{
    struct Case {
        int32_t target;
        int32_t removed;
        int32_t reason;
        int32_t target_after;
    };
    const Case cases[] = {
        {0, 0, REMOVE_KICK, -1},
        {1, 1, REMOVE_BAN, -1},
        {0, 2, REMOVE_KICK, 0},  // someone else kicked: the vote goes on
        {0, 0, REMOVE_LEAVE, 0}, // a leave ends no vote (a disconnect of the target arrives as a kick)
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(fresh_server());
        // A vote against the target with end time 100 and one vote counted; ending it resets the
        // target and leaves the other fields alone.
        vote_kick = {c.target, 100, 1, {2}};
        ConsoleCapture console;
        remove_player(c.removed, c.reason);
        EXPECT_EQ(vote_kick.target, c.target_after) << c.removed << " reason " << c.reason;
        EXPECT_EQ(vote_kick.vote_count, 1);
        EXPECT_EQ(vote_kick.end_time, 100);
        // Ending a vote by removal sends no expiry notice: only the kick's own notice.
        if (c.reason == REMOVE_KICK) {
            // Listens on a client that is still connected, since the removed one gets nothing.
            EXPECT_EQ(received_before_marker(*net_, c.removed == 1 ? 2 : 1),
                      (std::vector<Bytes>{notice(c.removed, 39), left(c.removed)}));
        }
    }
}

TEST_F(RemovalTest, CarrierLeavingInCaptureTheFlagDropsTheIntelBeforeTheLeftMessage)
{
    // Ground lies at z 40 and z grows downwards, so the carrier at 30.5 is above it.
    lay_flat_map(40);
    game_objects[CTF_INTEL_TEAM2].holder = 0; // slot 0 plays for team 1 and carries team 2's intel
    players[0].position = {100.25f, 200.75f, 30.5f};

    remove_player(0, REMOVE_KICK);

    EXPECT_EQ(game_objects[CTF_INTEL_TEAM2].holder, -1);
    IntelDropMsg drop{};
    drop.type = MSG_INTEL_DROP;
    drop.player_id = 0;
    // The intel keeps the carrier's x and y but lands on the ground: z goes from 30.5 to 40.
    drop.position = {100.25f, 200.75f, 40.0f};
    EXPECT_EQ(received_before_marker(*net_, 1),
              (std::vector<Bytes>{notice(0, 39), record_bytes(drop), left(0)}));
}

TEST_F(RemovalTest, NoIntelDropOutsideCaptureTheFlagOrBeforeTheJoin)
{
    // With ground at 40, an intel that was dropped would no longer sit at z 20, so the position
    // check below can catch it.
    lay_flat_map(40);
    struct Case {
        int32_t slot;
        int32_t mode;
        int32_t team;
        int32_t carried_intel;
    };
    // The cases use different slots, so both can run on the same server without rebuilding it.
    const Case cases[] = {
        {1, GAME_MODE_TC, TEAM_1, CTF_INTEL_TEAM2},
        {2, GAME_MODE_CTF, TEAM_NONE, CTF_INTEL_TEAM1}, // an unjoined player's "enemy" slot would be 0
    };
    for (const Case& c : cases) {
        game_mode = c.mode;
        players[c.slot].team = c.team;
        game_objects[c.carried_intel].holder = c.slot;
        game_objects[c.carried_intel].position = {5.5f, 5.5f, 20.0f};
        remove_player(c.slot, REMOVE_LEAVE);
        EXPECT_EQ(game_objects[c.carried_intel].holder, c.slot) << "mode " << c.mode << " team " << c.team;
        EXPECT_EQ(game_objects[c.carried_intel].position.z, 20.0f);
    }
    // Only the joined player's departure is announced, and no drop.
    EXPECT_EQ(received_before_marker(*net_, 0), std::vector<Bytes>{left(1)});
}

// The second round grants rights the player already holds; the print and the notice are repeated
// all the same.
TEST_F(RemovalTest, GrantAdminPrintsAndTellsThatPlayerAloneEveryTime)
{
    for (int round = 0; round < 2; round++) {
        ConsoleCapture console;
        grant_admin(2);
        EXPECT_EQ(players[2].admin, 1);
        EXPECT_EQ(console.text(), "\nother is an admin now\n") << round;
        const auto got = received_before_marker(*net_, {1, 2});
        EXPECT_TRUE(got[0].empty()) << round;
        EXPECT_EQ(got[1], std::vector<Bytes>{notice(2, 27)}) << round;
    }
    EXPECT_EQ(players[1].admin, 0);
}

// Otherwise the next player to take the slot would inherit the rights.
TEST_F(RemovalTest, AdminRightsDoNotOutliveTheSlot)
{
    grant_admin(1);
    remove_player(1, REMOVE_LEAVE);
    EXPECT_EQ(players[1].admin, 0);
    EXPECT_EQ(dir_.read("adminlist.txt"), ""); // granting writes no list
}

} // namespace
