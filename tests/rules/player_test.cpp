/*
 * Tests what a player record holds after joining, restocking and spawning, along with the respawn
 * delay, the kill ranking and a few small predicates. Many tests write stale values into a slot of
 * the global players array, call one function and read the slot back, so that a field wrongly kept
 * or wrongly reset shows up. PlayerTest zeroes the array and sets game_mode; SpawnTest adds the
 * flat map from which spawn_player takes its height.
 */
#include "rules/game_mode.h"
#include "rules/player.h"
#include "support/world_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The ranking test relies on this: slots it does not touch must have zero kills.
        std::memset(players, 0, sizeof players);
        game_mode = GAME_MODE_CTF;
    }
    void TearDown() override { game_mode = GAME_MODE_CTF; }
};

TEST_F(PlayerTest, RestockFillsByCurrentWeapon)
{
    struct Case {
        int32_t weapon;
        int32_t clip;
        int32_t reserve;
    };
    // Only clip and reserve depend on the weapon; blocks, grenades and health go to the same full
    // values for all three.
    for (Case c : {Case{WEAPON_SEMI, 10, 50}, Case{WEAPON_SMG, 30, 120}, Case{WEAPON_SHOTGUN, 6, 48}}) {
        Player& p = players[4];
        p.weapon = WEAPON_SEMI;
        p.blocks = 3;
        p.clip_ammo = 0;
        p.reserve_ammo = 1;
        p.grenades = 0;
        p.health = 7;
        p.weapon = c.weapon; // a weapon change before the restock decides the ammunition
        restock_player(p);
        EXPECT_EQ(p.blocks, 50) << c.weapon;
        EXPECT_EQ(p.clip_ammo, c.clip) << c.weapon;
        EXPECT_EQ(p.reserve_ammo, c.reserve) << c.weapon;
        EXPECT_EQ(p.grenades, 3) << c.weapon;
        EXPECT_EQ(p.health, 100) << c.weapon;
    }
}

TEST_F(PlayerTest, InitPlayerFillsAFreshRecordAndKeepsThePeer)
{
    Player& p = players[7];
    std::memset(&p, 0xAB, sizeof p); // left over from an earlier occupant
    // Just a recognisable address, which the test does not follow. init_player has to carry it
    // across the reset of everything around it.
    ENetPeer* peer = reinterpret_cast<ENetPeer*>(&p);
    p.peer = peer;
    init_player(p, 7, TEAM_2, WEAPON_SHOTGUN, TOOL_GUN, 0, 0x7f7f7f, "abcdefghijklmnopqrst");

    // 20 characters go in and 15 come out: the sixteenth byte is kept for the terminator.
    EXPECT_EQ(std::string(p.name), "abcdefghijklmno");
    EXPECT_EQ(p.name[15], '\0');
    EXPECT_EQ(p.peer, peer);
    EXPECT_EQ(p.id, 7);
    EXPECT_EQ(p.team, TEAM_2);
    EXPECT_EQ(p.weapon, WEAPON_SHOTGUN);
    EXPECT_EQ(p.tool, TOOL_GUN);
    EXPECT_EQ(p.block_colour, 0x7f7f7fu);
    EXPECT_EQ(p.clip_ammo, 6);
    EXPECT_EQ(p.reserve_ammo, 48);
    EXPECT_EQ(p.connected, 1);
    EXPECT_EQ(p.alive, 1);
    EXPECT_EQ(p.admin, 0);
    EXPECT_EQ(p.spam_count, 0);
    EXPECT_EQ(p.kills, 0);
    EXPECT_EQ(p.airborne + p.wading, 0);
    EXPECT_EQ(p.input_forward | p.input_back | p.input_left | p.input_right | p.input_jump | p.input_crouch |
                  p.input_sneak | p.input_fire,
              0);
    EXPECT_EQ(p.next_shot_time, 0.0);
    EXPECT_EQ(p.reload_end_time, 0.0);
    EXPECT_EQ(p.climb_time, 0.0);
    EXPECT_EQ(p.respawn_time | p.grief_time | p.next_restock_time, 0);
    // A fresh record faces -y; spawn_player later turns him along x.
    EXPECT_EQ(p.forward.y, -1.0f);
    EXPECT_EQ(p.eye.z, p.position.z);
}

TEST_F(PlayerTest, InitPlayerWithShortName)
{
    Player& p = players[0];
    std::memset(p.name, 'x', sizeof p.name);
    init_player(p, 0, TEAM_1, WEAPON_SEMI, TOOL_SPADE, 3, 0x123456, "ab");
    EXPECT_EQ(std::string(p.name), "ab");
    // The field must be zero to its end, not merely terminated, so no x of the old name remains.
    for (int i = 2; i < 16; i++) EXPECT_EQ(p.name[i], '\0') << i;
    EXPECT_EQ(p.kills, 3);
    EXPECT_EQ(p.tool, TOOL_SPADE);
}

TEST_F(PlayerTest, RespawnDelayByMode)
{
    struct Case {
        int32_t mode;
        int64_t delay;
    };
    // Only GAME_MODE_TC waits 8. The unknown modes 7 and -1 get 5 here, although install_game_mode
    // would turn them into territory control; writing game_mode directly is what lets them reach
    // respawn_delay.
    for (Case c : {Case{GAME_MODE_CTF, 5}, Case{GAME_MODE_TC, 8}, Case{7, 5}, Case{-1, 5}}) {
        game_mode = c.mode;
        EXPECT_EQ(respawn_delay(), c.delay) << c.mode;
    }
}

TEST_F(PlayerTest, RankByKillsIsStableAndCoversEverySlot)
{
    players[0].kills = 3;
    players[1].kills = 5;
    players[2].kills = 5;
    players[3].kills = 0;
    players[20].kills = -1; // a score never goes below zero, but the sort must not care
    rank_players_by_kills();
    // Players 1 and 2 tie at 5 kills and keep their slot order, ahead of player 0 with 3. The
    // slots with zero kills follow in slot order, though nobody is connected in them.
    int32_t expected[MAX_PLAYERS] = {1, 2, 0, 3};
    int n = 4;
    for (int i = 4; i < MAX_PLAYERS; i++)
        if (i != 20) expected[n++] = i;
    // The loop left out slot 20, so n is now MAX_PLAYERS - 1 and the -1 score takes the last rank.
    expected[n] = 20;
    for (int i = 0; i < MAX_PLAYERS; i++) EXPECT_EQ(player_ranking[i], expected[i]) << "rank " << i;
}

TEST(AxisDistance, StrictOnEachAxis)
{
    struct Case {
        Vec3 a;
        Vec3 b;
        float distance;
        int32_t result;
    };
    // The limit describes a box, not a sphere: {6.9, 3.1, 6.9} is 1.9 away on each axis, about 3.3
    // in a straight line, and still not beyond 2.
    const Case cases[] = {
        {{0, 0, 0}, {2, 0, 0}, 2.0f, 0},                                           // equal is not beyond
        {{0, 0, 0}, {2.001f, 0, 0}, 2.0f, 1},     {{5, 5, 5}, {5, 2, 5}, 2.0f, 1}, // y alone
        {{5, 5, 5}, {5, 5, 8}, 2.0f, 1},                                           // z alone
        {{5, 5, 5}, {6.9f, 3.1f, 6.9f}, 2.0f, 0},                                  // close on every axis
        {{0, 0, 0}, {-3, 0, 0}, 2.0f, 1},                                          // sign does not matter
    };
    for (const Case& c : cases)
        EXPECT_EQ(exceeds_axis_distance(c.a, c.b, c.distance), c.result)
            << c.b.x << "," << c.b.y << "," << c.b.z;
}

} // namespace

namespace {

class SpawnTest : public PlayerTest {
  protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        // With the top at 40, a spawn on this ground ends up at 40 - 2.4 = 37.6.
        lay_flat_map(40);
    }
};

TEST_F(SpawnTest, FacesTheEnemyEndByTeam)
{
    struct Case {
        int32_t team;
        float forward_x;
        float right_y;
    };
    // TEAM_1 alone looks towards +x; TEAM_NONE is treated like TEAM_2. right.y has the sign of
    // forward.x, the same basis set_orientation derives.
    for (Case c : {Case{TEAM_1, 1.0f, 1.0f}, Case{TEAM_2, -1.0f, -1.0f}, Case{TEAM_NONE, -1.0f, -1.0f}}) {
        Player& p = players[9];
        p.team = c.team;
        p.up = {5, 5, 5};
        spawn_player(9, 10.5f, 10.5f);
        EXPECT_EQ(p.forward.x, c.forward_x) << c.team;
        EXPECT_EQ(p.forward.y, 0.0f) << c.team;
        EXPECT_EQ(p.forward.z, 0.0f) << c.team;
        EXPECT_EQ(p.right.x, 0.0f) << c.team;
        EXPECT_EQ(p.right.y, c.right_y) << c.team;
        EXPECT_EQ(p.right.z, 0.0f) << c.team;
        EXPECT_EQ(p.up.x, 0.0f) << c.team;
        EXPECT_EQ(p.up.y, 0.0f) << c.team;
        EXPECT_EQ(p.up.z, 1.0f) << c.team;
    }
}

TEST_F(SpawnTest, StandsAboveTheColumnTop)
{
    // Column (3, 4) with its top at 10 and a second run below.
    put_column_words(
        3, 4, {span_word(3, 10, 10, 0), 0x7f0a0a0au, 0x7f131313u, span_word(0, 30, 30, 20), 0x7f1e1e1eu});
    struct Case {
        float x;
        float y;
        float z;
    };
    // The column is the whole part of each coordinate, so (3.99, 4.01) lands on (3, 4) and gets 10
    // - 2.4 = 7.6. Taking the run at 30 instead would give 27.6. The last two cases are opposite
    // corners of the map.
    for (Case c : {Case{100.7f, 200.2f, 37.6f}, Case{3.99f, 4.01f, 7.6f}, Case{0.0f, 0.0f, 37.6f},
                   Case{511.9f, 511.9f, 37.6f}}) {
        Player& p = players[1];
        p.velocity = {1, 2, 3};
        spawn_player(1, c.x, c.y);
        EXPECT_EQ(p.position.x, c.x);
        EXPECT_EQ(p.position.y, c.y);
        EXPECT_EQ(p.position.z, c.z) << c.x << "," << c.y; // top - 2.4 in single precision
        EXPECT_EQ(p.eye.x, p.position.x);
        EXPECT_EQ(p.eye.y, p.position.y);
        EXPECT_EQ(p.eye.z, p.position.z);
        EXPECT_EQ(p.velocity.x + p.velocity.y + p.velocity.z, 0.0f);
    }
}

TEST_F(SpawnTest, ResetsTheBodyAndKeepsTheScoreAndIdentity)
{
    Player& p = players[6];
    ENetPeer* peer = reinterpret_cast<ENetPeer*>(&p);
    init_player(p, 6, TEAM_2, WEAPON_SMG, TOOL_SPADE, 0, 0x123456, "keeper");
    p.peer = peer;
    p.kills = 12;
    p.admin = 1;
    p.spam_count = 4;
    p.alive = 0;
    p.respawn_time = 111;
    p.grief_time = 222;
    p.next_restock_time = 333;
    // The values from here on must all be reset by the spawn. Of those set above, only alive, the
    // tool and the block colour are; the score, the timers and the identity have to survive.
    p.input_fire = p.input_jump = p.input_crouch = 1;
    p.airborne = p.wading = 1;
    p.next_shot_time = 5.5;
    p.reload_end_time = 6.5;
    p.climb_time = 7.5;
    p.clip_ammo = 0;
    p.reserve_ammo = 0;
    p.blocks = 0;
    p.grenades = 0;
    p.health = 1;

    spawn_player(6, 50.5f, 60.5f);

    EXPECT_EQ(p.alive, 1);
    EXPECT_EQ(p.tool, TOOL_GUN);
    EXPECT_EQ(p.block_colour, 0x7f7f7fu);
    EXPECT_EQ(p.input_fire | p.input_jump | p.input_crouch, 0);
    EXPECT_EQ(p.airborne | p.wading, 0);
    EXPECT_EQ(p.next_shot_time, 0.0);
    EXPECT_EQ(p.reload_end_time, 0.0);
    EXPECT_EQ(p.climb_time, 0.0);
    // 30 and 120 are the SMG's fill: the spawn restocks for the weapon the player already had.
    EXPECT_EQ(p.clip_ammo, 30);
    EXPECT_EQ(p.reserve_ammo, 120);
    EXPECT_EQ(p.blocks, 50);
    EXPECT_EQ(p.grenades, 3);
    EXPECT_EQ(p.health, 100);
    // Untouched by a spawn.
    EXPECT_EQ(p.team, TEAM_2);
    EXPECT_EQ(p.weapon, WEAPON_SMG);
    EXPECT_EQ(p.kills, 12);
    EXPECT_EQ(p.admin, 1);
    EXPECT_EQ(p.spam_count, 4);
    EXPECT_EQ(p.respawn_time, 111);
    EXPECT_EQ(p.grief_time, 222);
    EXPECT_EQ(p.next_restock_time, 333);
    EXPECT_EQ(p.peer, peer);
    EXPECT_EQ(p.id, 6);
    EXPECT_STREQ(p.name, "keeper");
}

} // namespace

TEST(PlayerPredicates, JoinedAndLiveJoined)
{
    struct Case {
        int32_t connected, team, alive;
        bool joined, live_joined;
    };
    // -2 is refused just as TEAM_NONE is, so comparing with TEAM_NONE alone would not do.
    // is_live_joined asks for more than alive: a living player on TEAM_NEUTRAL is joined but does
    // not count, and alive means nothing in a slot that is not connected.
    const Case cases[] = {
        {1, TEAM_1, 1, true, true},
        {1, TEAM_2, 1, true, true},
        {1, TEAM_1, 0, true, false},
        {1, TEAM_NONE, 1, false, false},
        {0, TEAM_1, 1, false, false},
        {1, TEAM_NEUTRAL, 1, true, false}, // a team number the rules do not count
        {1, -2, 1, false, false},
    };
    for (const Case& c : cases) {
        Player p{};
        p.connected = c.connected;
        p.team = c.team;
        p.alive = c.alive;
        EXPECT_EQ(is_joined(p), c.joined) << c.connected << " " << c.team << " " << c.alive;
        EXPECT_EQ(is_live_joined(p), c.live_joined) << c.connected << " " << c.team << " " << c.alive;
    }
}
