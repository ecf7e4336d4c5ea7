// The per-tick player update on a flat map, at 1/60 s ticks, with what it
// sends read from the outbox.
#include "protocol/messages.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "rules/player_update.h"
#include "shell/clock.h"
#include "support/mode_fixture.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The second handed to the update by default; tests set respawn times as offsets from it.
constexpr int64_t NOW = 1700000000;

// Drives two clocks by hand: server_clock, in fractional seconds, times shots and reloads, while
// the whole second passed as an argument times respawns.
class PlayerUpdate : public ModeTest {
  protected:
    void SetUp() override
    {
        ModeTest::SetUp();
        // The start must lie well above zero: 0.0 in reload_end_time means that no reload is
        // running, and a next_shot_time of 0.0 has to be in the past for the first shot to go.
        server_clock = 100.0;
        tick_delta = TICK_INTERVAL;
    }
    void TearDown() override
    {
        server_clock = 0.0;
        tick_delta = 0.0f;
        ModeTest::TearDown();
    }

    // Joins slot id standing at rest on the ground at (x, y).
    Player& stand(int32_t id, float x, float y, int32_t weapon = WEAPON_SEMI)
    {
        // Z grows downwards, so subtracting 2.4 lifts him above the ground. Even ids go to team 0,
        // odd ids to team 1.
        Player& p = place(id, id % 2, {x, y, static_cast<float>(GROUND_Z) - 2.4f});
        p.weapon = weapon;
        // Comes after the weapon is set because the ammunition depends on it; the SMG tests count
        // on a clip of 30.
        restock_player(p);
        // Half a second to settle. These ticks also advance the clock and update everyone already
        // standing, so a test has to place all its players before it sets timers, fire or velocity
        // on one of them.
        for (int i = 0; i < 30; i++) tick();
        clear_outbox();
        return p;
    }
    void tick(int32_t new_second = 0, int64_t now = NOW)
    {
        // The clock moves before the update, so a time set to the current server_clock is already
        // past when the next tick looks at it.
        server_clock += TICK_INTERVAL;
        update_players(now, new_second);
    }
};

// Builds the expected record. The braces zero whatever is not assigned, and both counts are cut to
// one byte, so they must stay within 0 to 255.
Bytes reload_bytes(int id, int clip, int reserve)
{
    WeaponReloadMsg m{};
    m.type = MSG_WEAPON_RELOAD;
    m.player_id = static_cast<uint8_t>(id);
    m.clip_ammo = static_cast<uint8_t>(clip);
    m.reserve_ammo = static_cast<uint8_t>(reserve);
    return record_bytes(m);
}

// Reads the position at the time of the call, so it has to be called after the tick whose message
// it is compared with.
Bytes position_bytes(const Player& p)
{
    PositionMsg m{};
    m.type = MSG_POSITION;
    m.player_id = static_cast<uint8_t>(p.id);
    m.position = p.position;
    return record_bytes(m);
}

} // namespace

// The skipped players are given work that would show if they were updated: speed, a held trigger,
// or being dead with a game mode ready to spawn them.
TEST_F(PlayerUpdate, UnjoinedPlayersAndFreeSlotsAreSkipped)
{
    Player& admitted = place(0, TEAM_1, {100.5f, 100.5f, 30.0f});
    admitted.team = TEAM_NONE;
    admitted.velocity = {0.1f, 0.0f, 0.5f};
    admitted.input_fire = 1;
    Player& dead_admitted = place(1, TEAM_1, {102.5f, 100.5f, 30.0f});
    dead_admitted.team = TEAM_NONE;
    dead_admitted.alive = 0;
    Player& freed = place(2, TEAM_2, {104.5f, 100.5f, 30.0f});
    freed.connected = 0;
    freed.input_fire = 1;
    Player& freed_dead = place(3, TEAM_2, {106.5f, 100.5f, 30.0f});
    freed_dead.connected = 0;
    freed_dead.alive = 0;
    install_game_mode(GAME_MODE_CTF);
    mode_hooks.init();
    clear_outbox();

    Player before[MAX_PLAYERS];
    // A byte copy of the whole array, so that a write to any field of any slot shows up, not just
    // to the fields set above.
    std::memcpy(before, players, sizeof players);
    // One tick on a new second, when positions are sent, and one within a second.
    tick(1);
    tick(0);
    EXPECT_EQ(std::memcmp(before, players, sizeof players), 0);
    EXPECT_EQ(outbox_count(), 0);
}

// The respawn is due when the passed second equals respawn_time, here NOW + 5, whether or not that
// tick begins a new second.
TEST_F(PlayerUpdate, RespawnAtTheExactSecondWithoutPhysicsInThatTick)
{
    install_game_mode(GAME_MODE_CTF);
    mode_hooks.init();
    Player& p = stand(0, 100.5f, 200.5f);
    stand(1, 103.5f, 200.5f);
    p.alive = 0;
    p.respawn_time = NOW + 5;
    // A copy, since the check after the tick needs the place from before it.
    const Vec3 corpse = p.position;

    tick(1, NOW + 4);
    EXPECT_EQ(p.alive, 0) << "one second early";
    EXPECT_EQ(std::memcmp(&p.position, &corpse, sizeof corpse), 0) << "no physics for the dead";
    for (const Bytes& m : received_by(1)) EXPECT_NE(m[0], MSG_CREATE_PLAYER);

    tick(0, NOW + 5);
    ASSERT_EQ(p.alive, 1);
    // Just where the spawn put him: 2.4 above the ground, not yet fallen.
    EXPECT_EQ(p.position.z, static_cast<float>(GROUND_Z - static_cast<double>(2.4f)));
    EXPECT_EQ(p.velocity.z, 0.0f);
    EXPECT_EQ(p.airborne, 0);
    const std::vector<Bytes> got = broadcast();
    ASSERT_EQ(got.size(), 1u);
    // The message carries the height of the ground, while the player himself stands 2.4 above it.
    EXPECT_EQ(got[0], create_player_bytes(p, {p.position.x, p.position.y, static_cast<float>(GROUND_Z)}));

    tick(0, NOW + 5);
    EXPECT_GT(p.position.z, static_cast<float>(GROUND_Z - static_cast<double>(2.4f)))
        << "he falls from now on";
}

// The fall is handled before the position, shot and reload steps, and death skips those. With 100
// health the landing leaves -622; with 723 it leaves 1 and the tick goes on.
TEST_F(PlayerUpdate, AFatalFallEndsThePlayersTick)
{
    struct Case {
        const char* name;
        int32_t health;
        int32_t survives;
    };
    // A landing speed of 1.0 costs 722.
    for (const Case& c : {Case{"fatal", 100, 0}, Case{"survived", 723, 1}}) {
        Player& p = stand(0, 100.5f, 100.5f, WEAPON_SMG);
        stand(1, 103.5f, 100.5f);
        p.health = c.health;
        p.velocity.z = 1.0f; // gravity leaves exactly 1.0
        p.input_fire = 1;
        // The tick moves the clock past this, so a player who lives on has both a shot and a
        // reload step waiting.
        p.reload_end_time = server_clock; // due
        const double reload_due = p.reload_end_time;
        tick(1);
        EXPECT_EQ(p.alive, c.survives) << c.name;
        EXPECT_EQ(p.health, c.health - 722) << c.name;
        bool position_sent = false;
        // The second byte is the sender's id; it is checked so that only a position of player 0
        // counts.
        for (const Bytes& m : outbox_messages_to(1))
            if (m[0] == MSG_POSITION && m[1] == 0) position_sent = true;
        EXPECT_EQ(position_sent, c.survives != 0) << c.name;
        if (c.survives) {
            EXPECT_EQ(p.clip_ammo, 29) << c.name << ": he fires";
        } else {
            EXPECT_EQ(p.clip_ammo, 30) << c.name;
            EXPECT_EQ(p.next_shot_time, 0.0) << c.name;
            // The clip is full, so a reload step would move no rounds but would set this time to
            // 0.0. Finding it unchanged shows that the step never ran.
            EXPECT_EQ(p.reload_end_time, reload_due) << c.name;
        }
        clear_outbox();
    }
}

TEST_F(PlayerUpdate, SmgFiresOneRoundPerTenthOfASecondStrictlyAfterItsTime)
{
    Player& p = stand(0, 100.5f, 100.5f, WEAPON_SMG);
    p.input_fire = 1;
    // The first shot goes in the first tick with fire held, then one every
    // 0.1 s: ten in a second of ticks.
    for (int i = 0; i < 60; i++) tick();
    // Ten shots in 60 ticks is one every six ticks, which leaves 30 - 10 = 20. One every seven
    // ticks would fit only nine.
    EXPECT_EQ(p.clip_ammo, 20);

    // Not at the very moment of next_shot_time, only after it.
    const int32_t clip = p.clip_ammo;
    // Calls the update directly, because tick would first add an interval and overshoot the moment
    // under test.
    server_clock = p.next_shot_time;
    update_players(NOW, 0);
    EXPECT_EQ(p.clip_ammo, clip);
    // The smallest double above next_shot_time, so the least possible step past it must be enough.
    server_clock = std::nextafter(p.next_shot_time, 1e9);
    update_players(NOW, 0);
    EXPECT_EQ(p.clip_ammo, clip - 1);

    // The last round clears fire; the gun then stays silent.
    p.clip_ammo = 1;
    // Shots are six ticks apart, so seven ticks are sure to include the last one.
    for (int i = 0; i < 7; i++) tick();
    EXPECT_EQ(p.clip_ammo, 0);
    EXPECT_EQ(p.input_fire, 0);
    EXPECT_EQ(outbox_count(), 0) << "shots send nothing";
}

// Half a second of held fire would be five SMG rounds. Unlike an empty clip, another tool leaves
// input_fire set.
TEST_F(PlayerUpdate, ToolsOtherThanTheGunSpendNothing)
{
    for (int32_t tool : {TOOL_SPADE, TOOL_BLOCK, TOOL_GRENADE, 7}) {
        Player& p = stand(0, 100.5f, 100.5f, WEAPON_SMG);
        p.tool = tool;
        p.input_fire = 1;
        for (int i = 0; i < 30; i++) tick();
        EXPECT_EQ(p.clip_ammo, 30) << tool;
        EXPECT_EQ(p.input_fire, 1) << tool;
        EXPECT_EQ(p.next_shot_time, 0.0) << tool;
    }
}

TEST_F(PlayerUpdate, ShotgunReloadsShellByShellToThePlayerAndThoseNear)
{
    Player& p = stand(0, 100.5f, 100.5f, WEAPON_SHOTGUN);
    // Exactly 32 away on x and on y, which still counts. The straight distance is about 45, so the
    // range is a square and not a circle.
    stand(1, 132.5f, 68.5f);  // within 32 on both axes
    stand(2, 133.5f, 100.5f); // 33 away on x
    p.clip_ammo = 2;
    p.reserve_ammo = 10;
    p.reload_end_time = server_clock + 0.5f; // as the reload request sets it

    // One shell every 0.5 s: 30 ticks each.
    const int expected[4][2] = {{3, 9}, {4, 8}, {5, 7}, {6, 6}};
    for (const auto& step : expected) {
        // After 29 ticks about 0.483 s have passed and nothing may be sent yet; the 30th reaches
        // the due time.
        for (int i = 0; i < 29; i++) tick();
        EXPECT_EQ(outbox_count(), 0) << step[0];
        tick();
        EXPECT_EQ(p.clip_ammo, step[0]);
        EXPECT_EQ(p.reserve_ammo, step[1]);
        // Reading the messages also empties the outbox, which the next round relies on when it
        // expects a count of zero.
        const auto got = received_by_each({0, 1, 2});
        const Bytes m = reload_bytes(0, step[0], step[1]);
        EXPECT_EQ(got[0], std::vector<Bytes>{m}) << step[0];
        EXPECT_EQ(got[1], std::vector<Bytes>{m}) << step[0];
        EXPECT_TRUE(got[2].empty()) << step[0];
    }
    EXPECT_EQ(p.reload_end_time, 0.0) << "the clip is full";
    // Long enough for two more shells, had the reload gone on.
    for (int i = 0; i < 60; i++) tick();
    EXPECT_EQ(outbox_count(), 0);
}

TEST_F(PlayerUpdate, FiringCancelsAShellReloadAndAnEmptyReserveEndsIt)
{
    Player& p = stand(0, 100.5f, 100.5f, WEAPON_SHOTGUN);
    p.clip_ammo = 2;
    p.reserve_ammo = 10;
    p.reload_end_time = server_clock + 0.5f;
    p.input_fire = 1;
    // The shot takes the clip from 2 to 1 and clears the reload time in the same tick.
    tick();
    EXPECT_EQ(p.clip_ammo, 1);
    EXPECT_EQ(p.reload_end_time, 0.0);
    // Fire is released so that the clip can change only through a reload step, and none may come.
    p.input_fire = 0;
    for (int i = 0; i < 60; i++) tick();
    EXPECT_EQ(p.clip_ammo, 1);
    EXPECT_EQ(p.reserve_ammo, 10);

    // Nothing to load: the first step moves nothing, ends the reload and
    // still tells the counts.
    p.reserve_ammo = 0;
    p.reload_end_time = server_clock;
    tick();
    EXPECT_EQ(p.clip_ammo, 1);
    EXPECT_EQ(p.reload_end_time, 0.0);
    EXPECT_EQ(received_by(0), std::vector<Bytes>{reload_bytes(0, 1, 0)});
}

TEST_F(PlayerUpdate, WholeClipReloadToThePlayerAlone)
{
    struct Case {
        int32_t clip, reserve, clip_after, reserve_after;
    };
    // A step moves the smaller of the free room and the reserve: 3 of 10 with 50 spare takes 7 and
    // leaves 43, but with 5 spare takes all 5. With a full clip or an empty reserve nothing moves,
    // yet the message is still sent.
    for (const Case& c : {Case{3, 5, 8, 0}, Case{3, 50, 10, 43}, Case{10, 50, 10, 50}, Case{0, 0, 0, 0}}) {
        Player& p = stand(0, 100.5f, 100.5f, WEAPON_SEMI);
        stand(1, 101.5f, 100.5f);
        p.clip_ammo = c.clip;
        p.reserve_ammo = c.reserve;
        p.reload_end_time = server_clock + 2.5f;
        for (int i = 0; i < 149; i++) tick();
        EXPECT_EQ(p.clip_ammo, c.clip) << c.clip << "/" << c.reserve << ": 2.5 s";
        tick();
        EXPECT_EQ(p.clip_ammo, c.clip_after) << c.clip << "/" << c.reserve;
        EXPECT_EQ(p.reserve_ammo, c.reserve_after) << c.clip << "/" << c.reserve;
        EXPECT_EQ(p.reload_end_time, 0.0);
        const auto got = received_by_each({0, 1});
        EXPECT_EQ(got[0], std::vector<Bytes>{reload_bytes(0, c.clip_after, c.reserve_after)});
        EXPECT_TRUE(got[1].empty());
    }
}

// Firing goes on during a whole-clip reload; a step that falls due in a
// tick with a shot waits for the next tick without one.
TEST_F(PlayerUpdate, WholeClipReloadGoesOnWhileFiringAndWaitsForATickWithoutAShot)
{
    Player& p = stand(0, 100.5f, 100.5f, WEAPON_SMG);
    p.clip_ammo = 10;
    p.reserve_ammo = 50;
    p.reload_end_time = server_clock + TICK_INTERVAL; // due in the next tick
    p.input_fire = 1;
    tick();
    EXPECT_EQ(p.clip_ammo, 9) << "the shot";
    EXPECT_NE(p.reload_end_time, 0.0) << "the reload goes on";
    EXPECT_EQ(outbox_count(), 0);
    tick();
    // The step fills up from the 9 left after the shot: 30 - 9 = 21 rounds, and 50 - 21 = 29 stay
    // in reserve.
    EXPECT_EQ(p.clip_ammo, 30) << "the step, in the tick without a shot";
    EXPECT_EQ(p.reserve_ammo, 29);
    EXPECT_EQ(received_by(0), std::vector<Bytes>{reload_bytes(0, 30, 29)});
}

TEST_F(PlayerUpdate, PositionsGoToTheOthersTwiceOnANewSecond)
{
    Player& a = stand(0, 100.5f, 100.5f);
    // 200 away on both axes, so positions, unlike shell reloads, are not limited to players
    // nearby.
    Player& b = stand(1, 300.5f, 300.5f);
    Player& dead = stand(2, 200.5f, 200.5f);
    // The dead player still receives positions but sends none, and his respawn is too far off to
    // interfere.
    dead.alive = 0;
    dead.respawn_time = NOW + 100;
    tick(0);
    EXPECT_EQ(outbox_count(), 0) << "not within a second";

    tick(1);
    // Reliable from each player's own step, then unsequenced from the broadcast.
    const Bytes pa = position_bytes(a);
    const Bytes pb = position_bytes(b);
    struct Expected {
        int32_t recipient;
        Bytes bytes;
        enet_uint32 flags;
    };
    const Expected expected[] = {
        {1, pa, ENET_PACKET_FLAG_RELIABLE},    {2, pa, ENET_PACKET_FLAG_RELIABLE},
        {0, pb, ENET_PACKET_FLAG_RELIABLE},    {2, pb, ENET_PACKET_FLAG_RELIABLE},
        {1, pa, ENET_PACKET_FLAG_UNSEQUENCED}, {2, pa, ENET_PACKET_FLAG_UNSEQUENCED},
        {0, pb, ENET_PACKET_FLAG_UNSEQUENCED}, {2, pb, ENET_PACKET_FLAG_UNSEQUENCED},
    };
    // Two living senders, two recipients each, sent twice: 8. The order counts too, as both
    // players' reliable copies come before the first unsequenced one.
    ASSERT_EQ(outbox_count(), 8);
    for (int i = 0; i < 8; i++) {
        const OutboxEntry& e = outbox_entry(i);
        EXPECT_EQ(e.recipient, expected[i].recipient) << i;
        EXPECT_EQ(e.flags, expected[i].flags) << i;
        EXPECT_EQ(Bytes(outbox_bytes(i), outbox_bytes(i) + e.length), expected[i].bytes) << i;
    }
}
