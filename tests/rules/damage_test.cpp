/*
 * Runs damage_player, check_hit and view_quadrant on a small world of four players, two to a team,
 * and compares both the player records and the messages sent. The fixture rebuilds the shared
 * globals before each test, and table tests whose rows need a fresh world call SetUp again
 * themselves. Sends are gathered in the outbox and compared as a whole list, so an extra, missing
 * or reordered message fails as surely as a wrong one. The aiming tests send nothing and only
 * place the eyes and view vectors.
 */
#include "platform/clock.h"
#include "protocol/messages.h"
#include "rules/damage.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "support/combat_records.h"
#include "support/outbox.h"
#include "support/server_reset.h"
#include "support/world_fixture.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Wall clock in seconds. Respawn times are expected as this plus the delay, so 50005 after 5
// seconds.
constexpr int64_t WALL_START = 50000;

class DamageTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_server_state();
        lay_flat_map(40); // a dropped intel falls to the ground
        fake_clock_enable(1000, WALL_START);
        game_mode = GAME_MODE_CTF;
        std::memset(game_objects, 0, sizeof game_objects);
        // A zeroed holder would name player 0 as the carrier, so both intels need -1, for nobody,
        // after the memset.
        game_objects[CTF_INTEL_TEAM1].holder = -1;
        game_objects[CTF_INTEL_TEAM2].holder = -1;
        game_object_count = 4;
        // Slots 0 and 1 on team 1, 2 and 3 on team 2, each standing apart.
        for (int32_t id = 0; id < 4; id++) {
            Player& p = players[id];
            p.connected = 1;
            p.alive = 1;
            p.id = id;
            p.team = id < 2 ? TEAM_1 : TEAM_2;
            p.health = MAX_HEALTH;
            // Counts of 0, 10, 20 and 30 differ, so a count copied from another slot is noticed
            // too.
            p.kills = 10 * id;
            p.position = {100.0f + 10.0f * static_cast<float>(id), 200.0f, 30.0f};
            p.eye = p.position;
            p.peer = &peers[id];
            // This points back into the global player record, while p.peer points into the
            // fixture. The peer pointers are good only as long as the fixture lives.
            peers[id].data = &p.id;
        }
        clear_outbox();
        outbox_enabled = true;
    }
    void TearDown() override
    {
        fake_clock_disable();
        reset_send_seam();
        reset_server_state();
        game_mode = GAME_MODE_CTF;
        game_object_count = 0;
    }
    static int32_t total_kills()
    {
        int32_t sum = 0;
        // Sums every slot, not just the four in use, so a kill credited to an unused slot changes
        // the total.
        for (const Player& p : players) sum += p.kills;
        return sum;
    }
    ENetPeer peers[4] = {};
};

TEST_F(DamageTest, HealthFallsWithoutAFloorAndZeroIsDead)
{
    // Reaching exactly 0 kills, and the overshoot is kept: 100 - 250 stores -150. An amount of 0
    // leaves 37 as it is but still sends the hit message.
    const struct {
        int32_t health;
        int32_t amount;
        int32_t alive;
        int32_t health_after;
    } cases[] = {
        {100, 99, 1, 1}, {100, 100, 0, 0}, {100, 250, 0, -150}, {1, 1, 0, 0}, {37, 0, 1, 37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.health << " - " << c.amount);
        // The row before may have killed him. The respawn time is cleared as well, so that a
        // survivor's 0 proves that the hit did not set it.
        players[2].alive = 1;
        players[2].health = c.health;
        players[2].respawn_time = 0;
        clear_outbox();
        damage_player(2, c.amount, 0, players[0].position, 0);
        EXPECT_EQ(players[2].alive, c.alive);
        EXPECT_EQ(players[2].health, c.health_after);
        EXPECT_EQ(players[2].respawn_time, c.alive ? 0 : WALL_START + 5);
        // A survivor alone hears of it, with the shooter's position; a death goes to everybody.
        const Sent expected =
            c.alive ? hit_to(2, c.health_after, 1, players[0].position) : kill_to_all(2, 0, KILL_WEAPON, 5);
        EXPECT_EQ(outbox_sends(), std::vector<Sent>{expected});
    }
}

TEST_F(DamageTest, RespawnWaitsTheModesDelay)
{
    for (const int32_t mode : {GAME_MODE_CTF, GAME_MODE_TC}) {
        game_mode = mode;
        players[3].alive = 1;
        players[3].health = 10;
        clear_outbox();
        // 10 health less 10 damage lands on zero, so he dies in both modes and the delay alone
        // differs.
        damage_player(3, 10, DAMAGE_SOURCE_FALL, players[3].position, 0);
        const int delay = mode == GAME_MODE_TC ? 8 : 5;
        EXPECT_EQ(players[3].respawn_time, WALL_START + delay) << mode;
        EXPECT_EQ(outbox_sends(), std::vector<Sent>{kill_to_all(3, 3, KILL_FALL, delay)}) << mode;
    }
}

TEST_F(DamageTest, FallDamageThatDoesNotKillNamesNoPlayerAndTheVictimsOwnPosition)
{
    damage_player(1, 30, DAMAGE_SOURCE_FALL, players[1].position, 0);
    EXPECT_EQ(players[1].health, 70);
    // The third argument is 0 for a fall, where a shot that is survived carries 1.
    EXPECT_EQ(outbox_sends(), std::vector<Sent>{hit_to(1, 70, 0, players[1].position)});
}

TEST_F(DamageTest, ADeadVictimIsLeftAlone)
{
    players[2].alive = 0;
    // Neither value could come from a new death here: that would store -120 and a respawn time
    // near WALL_START.
    players[2].health = -20;
    players[2].respawn_time = 7;
    const int32_t kills = total_kills();
    damage_player(2, 100, 0, players[0].position, 0);
    EXPECT_EQ(players[2].health, -20);
    EXPECT_EQ(players[2].respawn_time, 7);
    EXPECT_EQ(total_kills(), kills);
    EXPECT_EQ(outbox_count(), 0);
}

TEST_F(DamageTest, TheKillIsAnnouncedWithItsKillerAndTypeAndOnlyAnEnemyIsCredited)
{
    // A negative source makes the victim his own killer, and -7, which has no name of its own, is
    // announced as type 2 like a fall. The grenade flag turns type 0 into 1. Credit needs a killer
    // on the other team, so a team mate's shot names slot 0 as killer but adds no kill. Types are
    // written as numbers, so a changed KILL_ constant fails here.
    const struct {
        const char* what;
        int32_t victim;
        int32_t source;
        int32_t grenade;
        int32_t credited; // slot gaining one kill, or -1
        int killer;
        int kill_type;
    } cases[] = {
        {"enemy shot", 2, 0, 0, 0, 0, 0},
        {"enemy grenade", 0, 3, 1, 3, 3, 1},
        {"team mate shot", 1, 0, 0, -1, 0, 0},
        {"own grenade", 2, 2, 1, -1, 2, 1},
        {"fall", 1, DAMAGE_SOURCE_FALL, 0, -1, 1, 2},
        {"team change", 1, DAMAGE_SOURCE_TEAM_CHANGE, 0, -1, 1, 3},
        {"weapon change", 3, DAMAGE_SOURCE_WEAPON_CHANGE, 0, -1, 3, 4},
        {"other negative source", 3, -7, 0, -1, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Several rows kill the same victim, and a dead one would be left alone, so each row
        // starts with everybody alive and an empty outbox.
        SetUp();
        int32_t before[4];
        for (int i = 0; i < 4; i++) before[i] = players[i].kills;
        damage_player(c.victim, 100, c.source, players[c.victim].position, c.grenade);
        EXPECT_EQ(players[c.victim].alive, 0);
        // Checks all four slots, which also shows that a suicide or team kill takes no kill away.
        for (int i = 0; i < 4; i++) EXPECT_EQ(players[i].kills, before[i] + (i == c.credited ? 1 : 0)) << i;
        EXPECT_EQ(outbox_sends(), std::vector<Sent>{kill_to_all(c.victim, c.killer, c.kill_type, 5)});
    }
}

TEST_F(DamageTest, ACarriersDeathDropsTheIntelOnlyInCaptureTheFlag)
{
    // Slot 2 (team 2) carries team 1's intel.
    for (const int32_t mode : {GAME_MODE_CTF, GAME_MODE_TC}) {
        SCOPED_TRACE(mode);
        SetUp();
        // Has to follow SetUp, which puts the mode back to capture the flag. In the territory mode
        // holder means a team, not a player slot, so a death must leave the 2 alone.
        game_mode = mode;
        game_objects[CTF_INTEL_TEAM1].holder = 2;
        damage_player(2, 100, 0, players[0].position, 0);
        EXPECT_EQ(game_objects[CTF_INTEL_TEAM1].holder, mode == GAME_MODE_CTF ? -1 : 2);
        std::vector<Sent> expected;
        if (mode == GAME_MODE_CTF) {
            // The intel falls to the ground where he stands, and that is told first.
            const Vec3 dropped = {players[2].position.x, players[2].position.y, 40.0f};
            EXPECT_EQ(game_objects[CTF_INTEL_TEAM1].position.x, dropped.x);
            EXPECT_EQ(game_objects[CTF_INTEL_TEAM1].position.z, dropped.z);
            IntelDropMsg drop{};
            drop.type = MSG_INTEL_DROP;
            drop.player_id = 2;
            drop.position = dropped;
            expected.push_back({OUTBOX_ALL_PEERS, bytes_of(drop)});
        }
        expected.push_back(kill_to_all(2, 0, KILL_WEAPON, mode == GAME_MODE_CTF ? 5 : 8));
        EXPECT_EQ(outbox_sends(), expected);
    }
}

// Eye at (100, 100, 30), looking along +x with up along +z.
Player& look_along_x(Player& p)
{
    // The vectors are unit length and at right angles, so offsets on x, y and z read directly as
    // ahead, right and up. Map z grows downward, so this up points at the ground; the expected
    // results follow the view basis, not gravity.
    p.eye = {100.0f, 100.0f, 30.0f};
    p.right = {0.0f, 1.0f, 0.0f};
    p.up = {0.0f, 0.0f, 1.0f};
    p.forward = {1.0f, 0.0f, 0.0f};
    return p;
}

TEST_F(DamageTest, CheckHitAimsAtTheBodyPartBelowTheEye)
{
    // The shooter looks along +x; the target stands 10 ahead. up is +z, so a
    // point whose z lies 2 or more from the shooter's eye is outside the tube.
    Player& shooter = look_along_x(players[0]);
    Player& target = players[2];
    // Lower means a larger z. With the eye at -2.5 the head is outside, while the torso at -2.5 +
    // 0.9 = -1.6 and the legs at -0.7 are inside. At 0.5 the legs reach 2.3 and miss. Types 4 and
    // 255 name no body part and miss even straight ahead.
    const struct {
        float eye_dz; // target eye z - shooter eye z
        uint32_t hit_type;
        int32_t expected;
    } cases[] = {
        // Head at the eye, torso and arms 0.9 lower, legs 1.8 lower.
        {-2.5f, HIT_HEAD, 0},  {-2.5f, HIT_TORSO, 1}, {-2.5f, HIT_ARMS, 1}, {-2.5f, HIT_LEGS, 1},
        {0.5f, HIT_HEAD, 1},   {0.5f, HIT_TORSO, 1},  {0.5f, HIT_ARMS, 1},  {0.5f, HIT_LEGS, 0},
        {1.5f, HIT_HEAD, 1},   {1.5f, HIT_TORSO, 0},  {1.5f, HIT_ARMS, 0},  {-3.5f, HIT_LEGS, 1},
        {-3.5f, HIT_TORSO, 0}, {0.0f, 4, 0},          {0.0f, 255, 0},
    };
    for (const auto& c : cases) {
        target.eye = {110.0f, 100.0f, 30.0f + c.eye_dz};
        EXPECT_EQ(check_hit(shooter, target, c.hit_type), c.expected) << c.eye_dz << " type " << c.hit_type;
    }
}

TEST_F(DamageTest, ViewQuadrantSplitsTheViewAndMirrorsItBehind)
{
    const Player& p = look_along_x(players[0]);
    // The centre, 0, ends before 5: 4.9 is inside, while exactly 5 on both axes is outside and
    // goes to the right, 2. Results 1, 3 and 4 are left, below and above. Behind the viewer the
    // sides keep their signs, so (-10, 6, 1) is still 2.
    const struct {
        float f, r, u; // the point in the view basis, 10 or -10 ahead
        int32_t expected;
    } cases[] = {
        {10, 4, 4.9f, 0}, {10, -5.1f, 0, 1}, {10, 5.1f, 3, 2}, {10, 5, 5, 2},  {10, 1, -6, 3},
        {10, -1, 6, 4},   {-10, 6, 1, 2},    {-10, -6, 1, 1},  {-10, 1, 6, 4}, {-10, 1, -6, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view_quadrant(0, p.eye.x + c.f, p.eye.y + c.r, p.eye.z + c.u), c.expected)
            << c.f << " " << c.r << " " << c.u;
}

} // namespace
