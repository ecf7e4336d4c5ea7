/*
 * Drives update_grenades with records written straight into the grenade table and checks flight,
 * bounces, damage, the hole in the map, the grief stamp and the reuse of slots. Two clocks matter:
 * server_clock decides when a grenade explodes, the faked wall clock supplies the stamp. A test
 * places the players first, adds its grenades, runs one or more updates and reads the players, the
 * table, the map and the outbox. Expected flights are computed here with fixed rounding steps and
 * compared exactly. Table, clocks and players are global, so tests that loop over cases call SetUp
 * again for each.
 */
#include "platform/clock.h"
#include "protocol/messages.h"
#include "rules/damage.h"
#include "rules/grenade.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "shell/round.h"
#include "support/combat_records.h"
#include "support/outbox.h"
#include "support/server_reset.h"
#include "support/world_fixture.h"
#include "world/queries.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

constexpr int64_t WALL_START = 70000;
constexpr int32_t GROUND = 40;    // flat ground: air above level 40
constexpr int32_t FULL = 1000000; // a health no blast in these tests takes away
constexpr float TICK = 1.0f / 60.0f;
constexpr double NOW = 20.0;
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

class GrenadeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_server_state();
        prepare_edit_engine();
        lay_flat_map(GROUND);
        fake_clock_enable(1000, WALL_START);
        // The count alone empties the table. Old records stay behind it until add overwrites them
        // whole.
        thrown_grenade_count = 0;
        server_clock = NOW;
        tick_delta = TICK;
        clear_outbox();
        outbox_enabled = true;
    }
    void TearDown() override
    {
        fake_clock_disable();
        reset_send_seam();
        thrown_grenade_count = 0;
        server_clock = 0.0;
        tick_delta = 0.0f;
        reset_server_state();
    }

    // A joined live player with his eye at `eye` and a health no test blast ends.
    static Player& place(int32_t id, int32_t team, Vec3 eye)
    {
        // Position and eye are the same point, so distances in these tests can be read from
        // either. The returned reference lets a caller change one field afterwards, such as the
        // health or alive.
        Player& p = players[id];
        p.connected = 1;
        p.alive = 1;
        p.id = id;
        p.team = team;
        p.health = FULL;
        p.position = eye;
        p.eye = eye;
        return p;
    }
    // Means something only for a slot that went through place; any other does not start from FULL.
    static int32_t taken(int32_t id) { return FULL - players[id].health; }

    static Grenade& add(Vec3 position, Vec3 velocity, double explode_time, int32_t owner)
    {
        // The reference stays with the slot, not with the grenade: when a grenade explodes, the
        // last record may be moved into its place.
        Grenade& g = thrown_grenades[thrown_grenade_count++];
        g = {position, velocity, explode_time, owner};
        return g;
    }
    // Explodes at the next update.
    static Grenade& add_due(Vec3 position, int32_t owner)
    {
        // A whole second late, since a grenade whose time merely equals the clock does not explode
        // yet.
        return add(position, {0, 0, 0}, NOW - 1.0, owner);
    }
};

// Where a grenade is after one tick of free flight, by the rule: gravity on
// velocity z, then each axis moved by v * (tick * 32).
struct Flight {
    Vec3 position;
    Vec3 velocity;
};
Flight one_free_tick(Vec3 p, Vec3 v, float tick)
{
    // Adds in double and narrows once. Comparisons are exact, so each place where a value becomes
    // a float is part of the expected result.
    const float vz = static_cast<float>(static_cast<double>(v.z) + tick);
    // For a tick of 1/60 this is about 0.533, so a velocity of 0.25 moves a grenade by about 0.133
    // voxels. The factor is narrowed to float, then kept as a double for the products.
    const double f = static_cast<float>(static_cast<double>(tick) * 32.0);
    const auto move = [f](float vel, float pos) {
        // f is a double, so the product is one too, and rounding to float waits until the position
        // has been added.
        const double moved = vel * f;
        return static_cast<float>(moved + pos);
    };
    // z moves with the new velocity, gravity included, so a grenade at rest in the air already
    // sinks in its first tick.
    return {{move(v.x, p.x), move(v.y, p.y), move(vz, p.z)}, {v.x, v.y, vz}};
}

float damped(float v)
{
    // The constant is the float nearest to 0.36 written out as a double. A plain 0.36 differs in
    // the later digits and could change the last bit of the result.
    return static_cast<float>(static_cast<double>(v) * 0.36000001430511475);
}

void expect_vec(const Vec3& got, const Vec3& want, const char* what)
{
    // Exact equality, with no tolerance: a result that is off by one rounding step fails.
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
    EXPECT_EQ(got.z, want.z) << what;
}

TEST_F(GrenadeTest, DamageIsTheQuotientOfTheSquaredDistanceTruncated)
{
    const Vec3 g = {200.5f, 200.5f, 20.5f};
    // The damage is 4096 over the squared distance, cut to a whole number: 4096 / 0.75 = 5461.3
    // gives 5461, and 15.9 away 4096 / 252.81 = 16.2 gives 16. At exactly 16 the quotient would
    // still be 16, so the expected 0 comes from the range limit, which leaves 16 itself out.
    const struct {
        Vec3 offset;
        int32_t team; // the owner, slot 0, is on team 1
        int32_t expected;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, TEAM_1, 5461}, // the thrower himself: 4096 / 0.75
        {{3.0f, 4.0f, 0.0f}, TEAM_2, 163},  // 4096 / 25
        {{15.9f, 0.0f, 0.0f}, TEAM_2, 16},  {{-15.9f, 0.0f, 0.0f}, TEAM_2, 16},
        {{0.0f, 0.0f, 15.9f}, TEAM_2, 16},  {{0.0f, 15.9f, 0.0f}, TEAM_2, 16},
        {{16.0f, 0.0f, 0.0f}, TEAM_2, 0},   {{0.0f, -16.0f, 0.0f}, TEAM_2, 0},
        {{0.0f, 0.0f, -16.0f}, TEAM_2, 0},  {{6.4f, 0.0f, 0.0f}, TEAM_2, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset.x << " " << c.offset.y << " " << c.offset.z);
        SetUp();
        // A row with team 1 measures the thrower himself. In the others slot 1 is the victim, and
        // the thrower, placed first at the same point, is moved out of range.
        const int32_t victim = c.team == TEAM_1 ? 0 : 1;
        place(0, TEAM_1, {g.x + c.offset.x, g.y + c.offset.y, g.z + c.offset.z});
        if (victim == 1) {
            place(0, TEAM_1, {400.0f, 400.0f, 20.0f}); // the thrower stands far off
            place(1, TEAM_2, {g.x + c.offset.x, g.y + c.offset.y, g.z + c.offset.z});
        }
        add_due(g, 0);
        update_grenades();
        EXPECT_EQ(taken(victim), c.expected);
        EXPECT_EQ(thrown_grenade_count, 0);
    }
}

TEST_F(GrenadeTest, AnEyeOnTheGrenadeTakesTheLargestDamageAndDies)
{
    // The first distance is zero, the second is 2^-10. Results too large for an int32_t are
    // expected to stop at the maximum; cut to 32 bits, 2^32 would become 0 and spare the player.
    // The third, 2^-9, gives 2^30, which still fits.
    EXPECT_EQ(grenade_damage(0.0f, 0.0f, 0.0f), INT32_MAX);
    EXPECT_EQ(grenade_damage(0.0009765625f, 0.0f, 0.0f), INT32_MAX); // 4096 * 2^20 = 2^32
    EXPECT_EQ(grenade_damage(0.0f, 0.001953125f, 0.0f), 1073741824); // 4096 * 2^18 = 2^30
    const Vec3 g = {200.5f, 200.5f, 20.5f};
    // Ordinary health instead of FULL, because this player is meant to die.
    place(0, TEAM_1, g).health = MAX_HEALTH;
    add_due(g, 0);
    update_grenades();
    EXPECT_EQ(players[0].alive, 0);
    // 100 - 2147483647 = -2147483547 still fits an int32_t, so the subtraction from a positive
    // health does not overflow.
    EXPECT_EQ(players[0].health, MAX_HEALTH - INT32_MAX);
}

TEST_F(GrenadeTest, TheThrowersTeamAtTheBlastIsSpared)
{
    const Vec3 g = {200.5f, 200.5f, 20.5f};
    // The owner's team counts as it is when the grenade explodes, not when it was thrown. Once he
    // is on team 2, his former mate is hurt and the team 2 player is spared. The owner is hurt by
    // his own grenade while he lives, and his death does not lift the protection of his team.
    const struct {
        const char* what;
        int32_t owner_team;
        int32_t owner_alive;
        bool hurt[3]; // the owner, a team 1 mate, a team 2 player
    } cases[] = {
        {"as thrown", TEAM_1, 1, {true, false, true}},
        {"thrower dead", TEAM_1, 0, {false, false, true}},
        {"thrower changed team", TEAM_2, 1, {true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        place(0, c.owner_team, {g.x + 3.0f, g.y, g.z}).alive = c.owner_alive;
        place(1, TEAM_1, {g.x, g.y + 3.0f, g.z});
        place(2, TEAM_2, {g.x - 3.0f, g.y, g.z});
        add_due(g, 0);
        update_grenades();
        for (int32_t id = 0; id < 3; id++) EXPECT_EQ(taken(id), c.hurt[id] ? 455 : 0) << id; // 4096 / 9
    }
}

TEST_F(GrenadeTest, AWallBetweenEyeAndGrenadeSpares)
{
    const Vec3 g = {200.5f, 200.5f, 30.5f};
    set_column_runs(202, 200, {0, 64}); // solid from the sky down, between g and slot 1
    place(0, TEAM_1, {400.0f, 400.0f, 20.0f});
    // Both enemies stand 4 away, on opposite sides, so the wall at x 202 is the one difference
    // between them. The open side takes 4096 / 16 = 256.
    place(1, TEAM_2, {g.x + 4.0f, g.y, g.z});
    place(2, TEAM_2, {g.x - 4.0f, g.y, g.z});
    add_due(g, 0);
    update_grenades();
    EXPECT_EQ(taken(1), 0);
    EXPECT_EQ(taken(2), 256);
}

// The columns of the 5 x 5 square around (x, y), clamped to the map.
std::vector<std::vector<uint32_t>> columns_around(int32_t x, int32_t y)
{
    // A blast cuts 3 x 3 columns, so the wider square also catches one that reaches a column too
    // far. At a corner of the map the clamping leaves 9 columns.
    std::vector<std::vector<uint32_t>> out;
    for (int32_t cy = std::max(y - 2, 0); cy <= std::min(y + 2, 511); cy++)
        for (int32_t cx = std::max(x - 2, 0); cx <= std::min(x + 2, 511); cx++)
            out.push_back(column_words(cx, cy));
    return out;
}

TEST_F(GrenadeTest, OnlyAGrenadeInsideTheBlastBoxBlasts)
{
    // A blast needs a voxel with x and y from 0 to 511 and z from -1 to 62: 62.5 still blasts,
    // 63.5 does not, and -1.5 lies in voxel -2. Most rows use z 41.5, just inside the ground,
    // where a wrongly allowed blast would change the columns.
    const struct {
        Vec3 at;
        bool blasts;
    } cases[] = {
        {{100.5f, 100.5f, 63.5f}, false}, {{100.5f, 100.5f, -1.5f}, false},
        {{-0.75f, 100.5f, 41.5f}, false}, {{512.25f, 100.5f, 41.5f}, false},
        {{100.5f, -0.75f, 41.5f}, false}, {{300.5f, 512.25f, 41.5f}, false},
        {{100.5f, 100.5f, 62.5f}, true},  {{0.25f, 511.5f, 41.5f}, true},
        {{511.5f, 0.25f, 41.5f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y << " " << c.at.z);
        SetUp();
        // Rounds down, where a plain cast would turn -0.75 into 0 and put a grenade beside the map
        // inside it.
        const int32_t vx = static_cast<int32_t>(std::floor(c.at.x));
        const int32_t vy = static_cast<int32_t>(std::floor(c.at.y));
        // The owner's team is the one a blast at this x stamps; a victim shares the grenade's voxel.
        Player& owner = place(0, vx < 256 ? TEAM_1 : TEAM_2, {256.0f, 256.0f, 10.0f});
        // 0.125 away the squared distance is 1/64, so he takes 4096 * 64 = 262144, which is below
        // FULL: he survives and no kill is announced.
        place(1, vx < 256 ? TEAM_2 : TEAM_1, {c.at.x + 0.125f, c.at.y, c.at.z});
        // Taken after SetUp has laid a fresh map and before the update. For a grenade beside the
        // map the clamping picks the nearest edge columns, which must stay whole.
        const auto before = columns_around(std::clamp(vx, 0, 511), std::clamp(vy, 0, 511));
        add_due(c.at, 0);
        update_grenades();
        EXPECT_EQ(taken(1), 262144) << "hurt wherever it explodes"; // 4096 / (1/64)
        EXPECT_EQ(owner.grief_time, c.blasts ? WALL_START : 0);
        std::vector<Sent> told;
        if (c.blasts) {
            BlockActionMsg m{};
            m.type = MSG_BLOCK_ACTION;
            m.player_id = 0;
            m.action = BLOCK_ACTION_GRENADE;
            m.block = {vx, vy, static_cast<int32_t>(std::floor(c.at.z))};
            told.push_back({OUTBOX_ALL_PEERS, bytes_of(m)});
        }
        EXPECT_EQ(outbox_sends(), told) << "every peer is told of a blast, of nothing else";
        EXPECT_EQ(columns_around(std::clamp(vx, 0, 511), std::clamp(vy, 0, 511)) != before, c.blasts);
    }
}

TEST_F(GrenadeTest, ABlastCutsTheBoxAroundItsVoxelAndAtMinusOneLayerZeroOnly)
{
    // The box reaches one level up and down from the grenade's voxel. For 40.5 that is 39 to 41,
    // of which 40 and 41 were solid. For -0.5 the voxel is -1 and the box -2 to 0, so only level 0
    // exists to be cut.
    const struct {
        int32_t ground;
        float z;
        int32_t cut_top, cut_end; // the levels [top, end) that go
    } cases[] = {
        {GROUND, 40.5f, 40, 42}, // the box 39..41, level 39 was air
        {0, -0.5f, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        SetUp();
        lay_flat_map(c.ground);
        place(0, TEAM_1, {400.0f, 400.0f, -10.0f});
        add_due({100.5f, 100.5f, c.z}, 0);
        update_grenades();
        // One column wider on each side than the 99 to 101 that are cut, so a blast that reaches
        // too far is found.
        for (int32_t y = 98; y <= 102; y++)
            for (int32_t x = 98; x <= 102; x++)
                for (int32_t z = c.ground; z < 63; z++) {
                    const bool inside = x >= 99 && x <= 101 && y >= 99 && y <= 101;
                    const bool cut = inside && z >= c.cut_top && z < c.cut_end;
                    // ASSERT ends the test at the first wrong voxel, where EXPECT could report
                    // hundreds.
                    ASSERT_EQ(is_voxel_solid(x, y, z), cut ? 0 : 1) << x << " " << y << " " << z;
                }
    }
}

TEST_F(GrenadeTest, TheGriefStampGoesToABlastOnTheThrowersOwnHalf)
{
    // The halves meet at x 256: voxel 255 belongs to team 1 and 256 to team 2.
    const struct {
        float x;
        int32_t team;
        bool stamped;
    } cases[] = {
        {255.5f, TEAM_1, true},
        {255.5f, TEAM_2, false},
        {256.5f, TEAM_1, false},
        {256.5f, TEAM_2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " team " << c.team);
        SetUp();
        // Milliseconds go in and the stamp is in seconds, so 3000 shows as WALL_START + 3.
        fake_clock_advance(3000); // the stamp is the wall clock of the blast
        // The thrower stands at x 100 in every row, so the last row, team 2 at 256.5, shows that
        // the place of the grenade decides, not his own.
        place(0, c.team, {100.0f, 400.0f, 10.0f});
        add_due({c.x, 100.5f, 20.5f}, 0); // in the air: the stamp does not need a removed voxel
        update_grenades();
        EXPECT_EQ(players[0].grief_time, c.stamped ? WALL_START + 3 : 0);
    }
}

TEST_F(GrenadeTest, AtItsExplosionTimeAGrenadeFliesOneMoreTick)
{
    const Vec3 p = {100.5f, 100.5f, 20.5f};
    const Vec3 v = {0.25f, -0.5f, 0.125f};
    // The time equals server_clock exactly. An explosion needs the clock to be past it, so this
    // update only moves the grenade.
    add(p, v, NOW, 0);
    // Close enough to be hurt, so that no damage after the first update proves that nothing went
    // off.
    place(0, TEAM_1, {101.0f, 101.0f, 21.0f});
    update_grenades();
    ASSERT_EQ(thrown_grenade_count, 1);
    const Flight want = one_free_tick(p, v, TICK);
    expect_vec(thrown_grenades[0].position, want.position, "position");
    expect_vec(thrown_grenades[0].velocity, want.velocity, "velocity");
    EXPECT_EQ(taken(0), 0);

    // One tick later the clock is past the time, and the same grenade explodes instead of flying
    // on.
    server_clock = NOW + TICK;
    update_grenades();
    EXPECT_EQ(thrown_grenade_count, 0);
    EXPECT_GT(taken(0), 0);
}

TEST_F(GrenadeTest, FallingOntoTheGroundReversesVelocityZAndKeepsAThirdOfTheSpeed)
{
    // With gravity the step is about 1.017 * 0.533 = 0.54, from 39.9 to 40.44, which is inside the
    // solid level 40.
    const Vec3 p = {100.5f, 100.5f, 39.9f};
    const Vec3 v = {0.25f, 0.125f, 1.0f};
    add(p, v, NOW + 5.0, 0);
    update_grenades();
    const float vz = static_cast<float>(1.0 + static_cast<double>(TICK));
    // x and y return to the start as well, although only z ran into something.
    expect_vec(thrown_grenades[0].position, p, "the step undone whole");
    // Gravity is added before the bounce, so the speed turned around is 1 + 1/60, not 1. All three
    // components are then damped, about -0.366 for z.
    expect_vec(thrown_grenades[0].velocity, {damped(0.25f), damped(0.125f), damped(-vz)}, "velocity");
}

TEST_F(GrenadeTest, EnteringASolidVoxelAcrossXAndZReversesTheFirstComponentThatExplainsIt)
{
    // From voxel (100, 100, 30) into (101, 100, 31); level 60 down is the ground.
    const Vec3 p = {100.9f, 100.5f, 30.9f};
    const Vec3 v = {0.5f, 0.0f, 0.5f};
    const float vz = static_cast<float>(0.5 + static_cast<double>(TICK));
    // The step ends near (101.17, 100.5, 31.18), in a solid voxel in every row. First z is tried:
    // if the voxel at the new x and old z is free, the change of level must be to blame. Only then
    // is x tried, with the old x and new z. In the first row both are free and z wins. When both
    // are solid the velocity keeps its direction but is still damped and the step undone.
    const struct {
        const char* what;
        std::initializer_list<int32_t> new_x_column; // runs of column (101, 100)
        std::initializer_list<int32_t> old_x_column; // runs of column (100, 100)
        Vec3 velocity;
    } cases[] = {
        {"new x, old z free: z reverses", {31, 32, 60, 64}, {60, 64}, {damped(0.5f), 0.0f, damped(-vz)}},
        {"old x, new z free: x reverses", {30, 32, 60, 64}, {60, 64}, {damped(-0.5f), 0.0f, damped(vz)}},
        {"both blocking: none reverses",
         {30, 32, 60, 64},
         {31, 32, 60, 64},
         {damped(0.5f), 0.0f, damped(vz)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Ground at 60 keeps levels 30 and 31 clear, apart from the runs set next, each a pair of
        // first solid level and end.
        lay_flat_map(60);
        set_column_runs(101, 100, c.new_x_column);
        set_column_runs(100, 100, c.old_x_column);
        add(p, v, NOW + 5.0, 0);
        update_grenades();
        expect_vec(thrown_grenades[0].position, p, "position");
        expect_vec(thrown_grenades[0].velocity, c.velocity, "velocity");
    }
}

TEST_F(GrenadeTest, TheLastRecordTakesAnExplodedSlotAndIsHandledInTheSameTick)
{
    const Vec3 v = {0.25f, 0.0f, 0.0f};
    const Vec3 p1 = {150.5f, 100.5f, 10.5f};
    const Vec3 p2 = {200.5f, 100.5f, 10.5f};
    const Vec3 p3 = {250.5f, 100.5f, 10.5f};
    place(0, TEAM_1, {400.0f, 400.0f, 10.0f});

    add({100.5f, 100.5f, 10.5f}, v, NOW - 1.0, 0);
    add(p1, v, NOW + 5.0, 0);
    add(p2, v, NOW + 5.0, 0);
    update_grenades();
    ASSERT_EQ(thrown_grenade_count, 2);
    // Exactly one tick of flight: skipping the record moved into slot 0 would leave it at p2, and
    // handling it twice would move it two ticks.
    expect_vec(thrown_grenades[0].position, one_free_tick(p2, v, TICK).position, "grenade 2, now in slot 0");
    expect_vec(thrown_grenades[1].position, one_free_tick(p1, v, TICK).position, "grenade 1");

    // The record moved in explodes too, and the one after it still flies.
    SetUp();
    place(0, TEAM_1, {400.0f, 400.0f, 10.0f});
    // Slot 0 explodes and p3, the last, moves in; it explodes and p2 follows; that explodes too
    // and p1 takes the slot and flies. Slot 0 is thus handled four times in one update, and the
    // index may advance only past a grenade that stays.
    add({100.5f, 100.5f, 10.5f}, v, NOW - 1.0, 0);
    add(p1, v, NOW + 5.0, 0);
    add(p2, v, NOW - 1.0, 0);
    add(p3, v, NOW - 1.0, 0);
    update_grenades();
    ASSERT_EQ(thrown_grenade_count, 1);
    expect_vec(thrown_grenades[0].position, one_free_tick(p1, v, TICK).position, "grenade 1, now in slot 0");
}

TEST_F(GrenadeTest, TheRoundResetEmptiesTheTable)
{
    place(0, TEAM_1, {100.0f, 100.0f, 20.0f});
    // Due and right beside the thrower, so if it outlived the reset, the update below would hurt
    // him.
    add_due({100.5f, 100.5f, 20.5f}, 0);
    reset_round();
    EXPECT_EQ(thrown_grenade_count, 0);
    update_grenades();
    EXPECT_EQ(taken(0), 0);
}

TEST_F(GrenadeTest, AGrenadeThatIsNotFiniteNeitherHurtsNorBlasts)
{
    // Huge or non-finite vectors, as a client's view vector can make them.
    const Vec3 start = {100.5f, 100.5f, 20.5f};
    // 1e30, -3e9 and 3e38 are finite floats but fit no int32_t voxel index. With velocity 3e38 the
    // first tick already puts x near 1.6e38, so a check for NaN and infinity alone would let these
    // rows through.
    const struct {
        const char* what;
        Vec3 position;
        Vec3 velocity;
    } cases[] = {
        {"position NaN", {NaN, 100.5f, 20.5f}, {0, 0, 0}},
        {"position +inf", {100.5f, INF, 20.5f}, {0, 0, 0}},
        {"position -inf", {100.5f, 100.5f, -INF}, {0, 0, 0}},
        {"position 1e30", {1e30f, 100.5f, 20.5f}, {0, 0, 0}},
        {"position -3e9", {100.5f, -3e9f, 20.5f}, {0, 0, 0}},
        {"velocity NaN", start, {NaN, 0, 0}},
        {"velocity +inf", start, {0, INF, 0}},
        {"velocity down +inf", start, {0, 0, INF}},
        {"velocity up -inf", start, {0, 0, -INF}},
        {"velocity 3e38", start, {3e38f, 3e38f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Player& owner = place(0, TEAM_1, {start.x + 1.0f, start.y, start.z}); // would be hurt and stamped
        const auto before = columns_around(100, 100);
        // At tick 2 the clock equals this time exactly, so a grenade still in the table is due at
        // tick 3. Four ticks therefore cover both its flight and its end.
        add(c.position, c.velocity, NOW + 2.0 * TICK, 0);
        for (int tick = 1; tick <= 4; tick++) {
            server_clock = NOW + tick * static_cast<double>(TICK);
            update_grenades();
        }
        // The record must be gone in every row, so a grenade that does no harm still may not stay
        // in the table.
        EXPECT_EQ(thrown_grenade_count, 0);
        EXPECT_EQ(taken(0), 0);
        EXPECT_EQ(owner.grief_time, 0);
        EXPECT_EQ(columns_around(100, 100), before);
        EXPECT_EQ(outbox_count(), 0);
    }
}

} // namespace
