/*
 * Pins down player movement tick by tick, often to the exact float. The fixture builds a voxel
 * world, drops one player into players[ID] and lets him settle; a test then writes his velocity,
 * keys or position, calls tick() and compares the record with values from the helpers, which
 * repeat the gravity and friction arithmetic with its roundings. z grows downwards, so a smaller z
 * is higher and a positive velocity.z is a fall. The fixture's tests share server_clock, the map
 * and that single record, so results of one run must be copied before stand() is called again.
 */
#include "rules/physics.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "support/world_fixture.h"
#include "world/edit.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr int32_t GROUND = 40;   // top voxel of the flat ground
constexpr float CENTRE = 256.5f; // a player here stands on column (256, 256) alone
constexpr int32_t ID = 0;

// v after the tick's gravity step: the sum with dt stored, then divided by dt + 1.
float after_gravity(float v)
{
    // With ticks of 1/60 s, v = 0 becomes 0.016667 / 1.016667 = 0.016393, while v = 1 stays 1, the
    // speed a long fall tends to. The casts matter: rounding at other points could miss the
    // expected float by its last bit.
    const float sum = static_cast<float>(static_cast<double>(v) + TICK_INTERVAL);
    return static_cast<float>(sum / static_cast<double>(static_cast<float>(TICK_INTERVAL + 1.0)));
}

// The vertical speed that one tick's gravity turns into exactly s.
float speed_before_gravity(float s)
{
    // Solves after_gravity for v: s = 0.5 gives 0.508333 - 0.016667 = 0.491667. Rounding can leave
    // that slightly off, so the loop moves v one float at a time towards s, 16 steps at most. A
    // miss is not reported here; the caller has to check.
    float v = static_cast<float>(s * (TICK_INTERVAL + 1.0) - TICK_INTERVAL);
    for (int i = 0; i < 16 && after_gravity(v) != s; i++)
        v = std::nextafter(v, after_gravity(v) < s ? INFINITY : -INFINITY);
    return v;
}

// A horizontal speed after one tick's friction with divisor k dt + 1.
float after_friction(float v, double k)
{
    // For v = 0.1, k = 4 gives 0.1 / 1.066667 = 0.09375 and k = 6 gives 0.1 / 1.1 = 0.090909.
    return static_cast<float>(v / static_cast<double>(static_cast<float>(k * TICK_INTERVAL + 1.0)));
}

// Column (256, 256) at GROUND and every other column at `around`.
void lay_pit(int32_t around)
{
    // An `around` of GROUND - 1 surrounds the player with a one-block step, GROUND - 2 with a
    // two-block wall.
    lay_map([around](int32_t x, int32_t y) { return x == 256 && y == 256 ? GROUND : around; });
}

bool in_map(const Vec3& p)
{
    // A NaN x or y fails its comparisons and so counts as outside. z has only to be finite,
    // because a player may be far above the map at negative z.
    return p.x >= 0.0f && p.x < 512.0f && p.y >= 0.0f && p.y < 512.0f && std::isfinite(p.z);
}

class PhysicsTest : public ::testing::Test {
  protected:
    void SetUp() override { start_movement_world(GROUND); }
    void TearDown() override { end_movement_world(); }

    static int32_t tick()
    {
        // The clock moves before the player, so a climb in this tick is stamped with the new
        // server_clock.
        server_clock += TICK_INTERVAL;
        return move_player(ID);
    }
    // A joined player spawned over (x, y), facing +x, fallen and come to rest.
    // The landing leaves his feet a little above the ground's face; feet
    // exactly on it would meet the side scan's lowest probes.
    static Player& stand(float x, float y, int32_t crouch = 0)
    {
        Player& p = players[ID];
        // A fresh record clears what an earlier case left behind, such as climb_time and held
        // keys.
        init_player(p, ID, TEAM_1, WEAPON_SEMI, TOOL_GUN, 0, 0x7f7f7f, "walker");
        spawn_player(ID, x, y);
        // Has to follow spawn_player, which clears input_crouch.
        p.input_crouch = crouch;
        // Two seconds of ticks for a short drop: spawning puts the position 2.4 above the ground
        // and standing feet are 2.25 below the position, so 0.15 remains to fall.
        for (int i = 0; i < 120; i++) tick();
        EXPECT_EQ(p.airborne, 0);
        return p;
    }
    // Looking along forward with the forward key held, already at walking speed.
    static void walk_towards(Player& p, Vec3 forward)
    {
        set_orientation(p, forward);
        p.input_forward = 1;
        // 0.25 is the terminal walking speed; starting with it lets a single tick carry him
        // against the next column.
        p.velocity.x = forward.x * 0.25f;
        p.velocity.y = forward.y * 0.25f;
    }
};

TEST_F(PhysicsTest, TerminalHorizontalSpeeds)
{
    struct Case {
        const char* name;
        int32_t ground;
        bool in_air;
        int32_t crouch;
        int32_t sneak;
        int32_t left; // with forward: a diagonal
        double speed;
    };
    // At the terminal speed a tick's acceleration a and friction k cancel, so v = a / k. Walking
    // with k = 4 and wading with k = 6 both fit a = 1, giving 0.25 and 1/6. The diagonal cases
    // must end at the same speeds as the straight ones: a second key adds nothing.
    const Case cases[] = {
        {"walking", GROUND, false, 0, 0, 0, 0.25},
        {"sneaking", GROUND, false, 0, 1, 0, 0.125},
        {"crouched", GROUND, false, 1, 0, 0, 0.075},
        {"wading", 63, false, 0, 0, 0, 1.0 / 6.0},
        {"in the air", GROUND, true, 0, 0, 0, 0.1},
        {"walking diagonally", GROUND, false, 0, 0, 1, 0.25},
        {"crouched diagonally", GROUND, false, 1, 0, 1, 0.075},
    };
    for (const Case& c : cases) {
        lay_flat_map(c.ground);
        Player& p = stand(100.5f, 256.5f, c.crouch);
        if (c.in_air) p.position.z = -2000.0f; // above the map nothing blocks
        p.input_sneak = c.sneak;
        p.input_forward = 1;
        p.input_left = c.left;
        // 20 seconds bring the speed within 1e-5 of its limit, and a fall from z -2000 is still
        // going on at the end.
        for (int i = 0; i < 1200; i++) tick();
        EXPECT_NEAR(std::hypot(p.velocity.x, p.velocity.y), c.speed, 1e-5) << c.name;
        EXPECT_EQ(p.airborne, c.in_air ? 1 : 0) << c.name;
        EXPECT_EQ(p.wading, c.ground == 63 ? 1 : 0) << c.name;
    }
}

TEST_F(PhysicsTest, LandingResultsByLandingSpeed)
{
    struct Case {
        float speed;
        int32_t result;
        float horizontal; // factor on the horizontal speed
    };
    // The results above zero agree with 4096 * (speed - 0.58) squared, truncated: 0.8 gives 0.0484
    // * 4096 = 198.2, so 198, and 0.59 gives 0.4, so 0. From 0.25 to 0.58 the result is -1, a
    // landing that hurts nobody but still halves the horizontal speed. Below that the speed is
    // kept.
    const Case cases[] = {
        {1.0f, 722, 0.5f}, {0.8f, 198, 0.5f}, {0.7f, 58, 0.5f},  {0.6f, 1, 0.5f},  {0.59f, 0, 0.5f},
        {0.58f, -1, 0.5f}, {0.5f, -1, 0.5f},  {0.25f, -1, 0.5f}, {0.24f, 0, 1.0f}, {0.1f, 0, 1.0f},
    };
    for (const Case& c : cases) {
        Player& p = stand(CENTRE, CENTRE);
        // The tick applies gravity before it judges the landing, so the player must start with the
        // speed that gravity turns into c.speed.
        const float before = speed_before_gravity(c.speed);
        ASSERT_EQ(after_gravity(before), c.speed);
        p.velocity = {0.1f, -0.05f, before};
        EXPECT_EQ(tick(), c.result) << c.speed;
        EXPECT_EQ(p.velocity.z, 0.0f) << c.speed;
        EXPECT_EQ(p.airborne, 0) << c.speed;
        // Friction acts first and the landing halves what is left: 0.1 becomes 0.09375, then
        // 0.046875. Halving a float this size is exact, so the comparison can be exact as well.
        EXPECT_EQ(p.velocity.x, after_friction(0.1f, 4.0) * c.horizontal) << c.speed;
        EXPECT_EQ(p.velocity.y, after_friction(-0.05f, 4.0) * c.horizontal) << c.speed;
    }
}

TEST_F(PhysicsTest, StandingPlayerIsRelandedEveryTickWithoutDrift)
{
    Player& p = stand(CENTRE, CENTRE);
    const Vec3 rest = p.position;
    const float feet = rest.z + 2.25f;
    EXPECT_LT(feet, 40.0f);
    EXPECT_GT(feet, 39.99f);
    // Gravity gives him a little fall speed each tick, the ground blocks the move and the landing
    // sets the speed back to zero. A rounding error in that cycle would add up, so a minute of
    // ticks is compared bit by bit.
    for (int i = 0; i < 60 * 60; i++) {
        ASSERT_EQ(tick(), 0) << i;
        ASSERT_EQ(p.airborne, 0) << i;
        ASSERT_EQ(p.velocity.z, 0.0f) << i;
        ASSERT_EQ(std::memcmp(&p.position, &rest, sizeof rest), 0) << i;
        ASSERT_EQ(std::memcmp(&p.eye, &rest, sizeof rest), 0) << i;
    }
}

TEST_F(PhysicsTest, JumpIsHonouredInTheAir)
{
    Player& p = stand(CENTRE, CENTRE);
    p.position.z = -100.0f;
    p.airborne = 1;
    p.velocity.z = 0.5f;
    p.input_jump = 1;
    tick();
    EXPECT_EQ(p.input_jump, 0);
    // The jump replaces the fall speed and does not add to it: (-0.36 + 0.016667) / 1.016667 =
    // -0.3377, with nothing left of the 0.5.
    EXPECT_EQ(p.velocity.z, after_gravity(-0.36f));
}

TEST_F(PhysicsTest, OneBlockStepUpInEachDirection)
{
    struct Direction {
        const char* name;
        Vec3 forward;
    };
    const Direction directions[] = {{"+x", {1.0f, 0.0f, 0.0f}},
                                    {"-x", {-1.0f, 0.0f, 0.0f}},
                                    {"+y", {0.0f, 1.0f, 0.0f}},
                                    {"-y", {0.0f, -1.0f, 0.0f}}};
    for (const Direction& d : directions) {
        // The same tick on open ground: where he gets to and how fast.
        lay_flat_map(GROUND);
        Player& open = stand(CENTRE, CENTRE);
        walk_towards(open, d.forward);
        tick();
        // Copies, not references: open and the p below are the same players[ID], which stand()
        // resets.
        const Vec3 open_position = open.position;
        const Vec3 open_velocity = open.velocity;

        lay_pit(GROUND - 1);
        Player& p = stand(CENTRE, CENTRE);
        const float z0 = p.position.z;
        walk_towards(p, d.forward);
        EXPECT_EQ(tick(), 0) << d.name;
        EXPECT_NEAR(p.position.z, z0 - 1.0f, 1e-4) << d.name;
        // The climb costs no distance: he ends the tick as far along as on open ground, and only
        // the speed he carries on is halved.
        EXPECT_EQ(p.position.x, open_position.x) << d.name;
        EXPECT_EQ(p.position.y, open_position.y) << d.name;
        EXPECT_EQ(p.velocity.x, open_velocity.x * 0.5f) << d.name;
        EXPECT_EQ(p.velocity.y, open_velocity.y * 0.5f) << d.name;
        EXPECT_EQ(p.climb_time, server_clock) << d.name;
        EXPECT_NEAR(p.eye.z, z0, 1e-4) << d.name; // the eye stays at the old height

        // ... and catches up linearly within 0.25 s.
        p.input_forward = 0;
        // The eye is below its final height by the share of the 0.25 s still to run: after k = 3
        // ticks, or 0.05 s, that is 0.2 / 0.25 = 0.8 blocks. From k = 15 on, 15 / 60 = 0.25, it
        // must equal the position exactly.
        for (int k = 1; k <= 20; k++) {
            tick();
            if (k < 15) {
                EXPECT_NEAR(p.eye.z - p.position.z, (0.25 - k / 60.0) / 0.25, 1e-4) << d.name << k;
            } else {
                EXPECT_EQ(p.eye.z, p.position.z) << d.name << k;
            }
        }
        EXPECT_EQ(p.airborne, 0) << d.name;
    }
}

TEST_F(PhysicsTest, StepUpRefusals)
{
    struct Case {
        const char* name;
        int32_t around;
        int32_t crouch;
        float forward_z;
        bool steps;
    };
    // Positive forward.z looks down, and 0.5 itself already refuses the step. In the first three
    // cases the step is one block, so only the stance or the view decides.
    const Case cases[] = {
        {"crouched", GROUND - 1, 1, 0.0f, false},
        {"looking down at 0.5", GROUND - 1, 0, 0.5f, false},
        {"looking down at 0.49", GROUND - 1, 0, 0.49f, true},
        {"a two-block wall", GROUND - 2, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        for (int axis = 0; axis < 2; axis++) {
            lay_pit(c.around);
            Player& p = stand(CENTRE, CENTRE, c.crouch);
            const Vec3 start = p.position;
            // Keeps forward at unit length: for 0.49 the horizontal part is sqrt(1 - 0.2401) =
            // 0.8717.
            const float along = std::sqrt(1.0f - c.forward_z * c.forward_z);
            walk_towards(p, axis == 0 ? Vec3{along, 0.0f, c.forward_z} : Vec3{0.0f, along, c.forward_z});
            tick();
            const float moved = axis == 0 ? p.position.x - start.x : p.position.y - start.y;
            const float speed = axis == 0 ? p.velocity.x : p.velocity.y;
            if (c.steps) {
                EXPECT_NEAR(p.position.z, start.z - 1.0f, 1e-4) << c.name << axis;
                EXPECT_GT(moved, 0.0f) << c.name << axis;
                EXPECT_GT(speed, 0.0f) << c.name << axis;
            } else {
                // A refused step leaves the position untouched to the bit and stops that axis;
                // climb_time stays at the 0 that init_player gave it.
                EXPECT_EQ(p.position.z, start.z) << c.name << axis;
                EXPECT_EQ(moved, 0.0f) << c.name << axis;
                EXPECT_EQ(speed, 0.0f) << c.name << axis;
                EXPECT_EQ(p.climb_time, 0.0) << c.name << axis;
            }
        }
    }
}

TEST_F(PhysicsTest, XStepsUpWhileYIsBlocked)
{
    lay_flat_map(GROUND);
    Player& open = stand(CENTRE, CENTRE);
    // The speed is set directly with no key held, so friction is all that changes it on open
    // ground.
    open.velocity.x = open.velocity.y = 0.2f;
    tick();
    const Vec3 open_position = open.position;
    const Vec3 open_velocity = open.velocity;

    // One block up towards +x, two towards +y.
    lay_map([](int32_t x, int32_t y) { return y > 256 ? GROUND - 2 : x > 256 ? GROUND - 1 : GROUND; });
    Player& p = stand(CENTRE, CENTRE);
    const Vec3 start = p.position;
    p.velocity.x = p.velocity.y = 0.2f;
    tick();
    // The axes are resolved separately: the wall in y must not cancel the climb in x.
    EXPECT_EQ(p.position.x, open_position.x);
    EXPECT_EQ(p.position.y, start.y);
    EXPECT_NEAR(p.position.z, start.z - 1.0f, 1e-4);
    // y keeps its speed through the blocked move; the step-up halves both.
    EXPECT_EQ(p.velocity.x, open_velocity.x * 0.5f);
    EXPECT_EQ(p.velocity.y, open_velocity.y * 0.5f);
}

TEST_F(PhysicsTest, LandingInTheWaterLayerAndItsFriction)
{
    lay_flat_map(63); // nothing but the bottom layer
    Player& p = stand(CENTRE, CENTRE);
    EXPECT_EQ(p.wading, 1);
    // The feet sink into the bottom layer, and no further.
    const float feet = p.position.z + 2.25f;
    EXPECT_GT(feet, 63.0f);
    EXPECT_LT(feet, 64.0f);

    p.velocity.x = 0.1f;
    tick();
    EXPECT_EQ(p.velocity.x, after_friction(0.1f, 6.0));

    // Wading holds through the jump that follows, with its friction.
    p.input_jump = 1;
    tick();
    EXPECT_EQ(p.airborne, 1);
    p.velocity.x = 0.1f;
    tick();
    EXPECT_EQ(p.airborne, 1);
    EXPECT_EQ(p.wading, 1);
    // He is off the ground and still slowed by 1.1, not by the 1.066667 of dry ground, because
    // wading stays set until a landing changes it.
    EXPECT_EQ(p.velocity.x, after_friction(0.1f, 6.0));

    // A landing on dry ground ends it.
    lay_flat_map(GROUND);
    stand(CENTRE, CENTRE);
    EXPECT_EQ(p.wading, 0);
}

TEST_F(PhysicsTest, CeilingStopsARiseWithResultZero)
{
    Player& p = stand(CENTRE, CENTRE);
    const float rest_z = p.position.z;
    // Runs are pairs of the first solid z and the z after the last one. Standing at about 37.75
    // his head is at 37.75 - 0.45 = 37.3, and the ceiling's lower face is at 37.
    set_column_runs(256, 256, {36, 37, GROUND, 64}); // a ceiling voxel at z 36, 0.3 over the head
    p.input_jump = 1;
    int bumps = 0;
    for (int i = 0; i < 60; i++) {
        const float z_before = p.position.z;
        // 0 for the landing as well: the drop from the ceiling is too short to reach 0.25, where
        // the result turns into -1.
        ASSERT_EQ(tick(), 0) << i;
        EXPECT_GE(p.position.z - 0.45f, 37.0f) << i; // the head never enters the ceiling
        // Zero vertical speed while airborne marks the blocked tick, since gravity makes it
        // positive again on the next. The blocked rise is dropped whole, so the position must not
        // move.
        if (p.velocity.z == 0.0f && p.airborne) {
            bumps++;
            EXPECT_EQ(p.position.z, z_before) << i;
        }
    }
    EXPECT_EQ(bumps, 1);
    EXPECT_EQ(p.airborne, 0); // back on the ground
    EXPECT_NEAR(p.position.z, rest_z, 0.01);
}

TEST_F(PhysicsTest, SetOrientationDerivesRightAndUp)
{
    struct Case {
        Vec3 forward;
        Vec3 right;
        Vec3 up;
    };
    // The expected values are right = (-y, x, 0) of forward over its horizontal length, and up =
    // forward cross right. For {0, 2, 1} that is right = {-2 / 2, 0, 0} and up = {0, 1 * -1, 2 *
    // 1}.
    const Case cases[] = {
        {{0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        // Not normalised: right has unit length, up carries forward's.
        {{0.0f, 2.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        Player p{};
        p.right = {5.0f, 5.0f, 0.0f};
        p.up = {5.0f, 5.0f, 5.0f};
        set_orientation(p, c.forward);
        EXPECT_EQ(std::memcmp(&p.forward, &c.forward, sizeof(Vec3)), 0);
        EXPECT_EQ(p.right.x, c.right.x) << c.forward.y;
        EXPECT_EQ(p.right.y, c.right.y) << c.forward.y;
        EXPECT_EQ(p.right.z, 0.0f) << c.forward.y;
        EXPECT_EQ(p.up.x, c.up.x) << c.forward.y;
        EXPECT_EQ(p.up.y, c.up.y) << c.forward.y;
        EXPECT_EQ(p.up.z, c.up.z) << c.forward.y;
    }
}

TEST_F(PhysicsTest, StraightUpOrDownKeepsThePreviousBasis)
{
    // Without a horizontal part there is no length to divide by, and 0 / 0 would put NaN into
    // right. The third vector is zero altogether, and the minus signs check that -0.0 counts as
    // zero too.
    for (Vec3 vertical : {Vec3{0.0f, 0.0f, 1.0f}, Vec3{-0.0f, 0.0f, -1.0f}, Vec3{0.0f, -0.0f, 0.0f}}) {
        Player p{};
        set_orientation(p, {1.0f, 0.0f, 0.0f});
        set_orientation(p, vertical);
        EXPECT_EQ(p.forward.z, vertical.z);
        EXPECT_EQ(p.right.x, 0.0f);
        EXPECT_EQ(p.right.y, 1.0f);
        EXPECT_EQ(p.up.x, 0.0f);
        EXPECT_EQ(p.up.y, 0.0f);
        EXPECT_EQ(p.up.z, 1.0f);
    }
}

TEST_F(PhysicsTest, TryUncrouch)
{
    struct Case {
        const char* name;
        int32_t airborne;
        int32_t ceiling; // one solid voxel over the player
        int32_t ground;
        int32_t result;
        float rise;
    };
    // The crouched position 38.6: the standing head would be at 37.25, the
    // standing feet at 40.85.
    const Case cases[] = {
        {"under a ceiling 1.35 up", 0, 37, GROUND, 0, 0.0f},
        {"with room", 0, 36, GROUND, 1, 0.9f},
        {"in the air, room for the legs", 1, 37, 50, 1, 0.0f},
        {"in the air near the ground, under a ceiling", 1, 37, GROUND, 0, 0.0f},
        {"in the air near the ground, with room", 1, 36, GROUND, 1, 0.9f},
    };
    for (const Case& c : cases) {
        // On the ground, standing up lifts the position by 0.9 to 37.7, with the feet at 39.95 and
        // the head at 37.25. A ceiling voxel 37 fills 37 to 38 and blocks that head; voxel 36 does
        // not. In the air the legs stretch down without a rise if 40.85 is free, as over ground
        // 50; over ground 40 he needs the rise and thus the headroom.
        set_column_runs(256, 256, {c.ceiling, c.ceiling + 1, c.ground, 64});
        Player& p = players[ID];
        p.position = {CENTRE, CENTRE, 38.6f};
        p.airborne = c.airborne;
        p.input_crouch = 1;
        EXPECT_EQ(try_uncrouch(p), c.result) << c.name;
        EXPECT_NEAR(p.position.z, 38.6f - c.rise, 1e-5) << c.name;
        // The crouch key is left as it was, even when standing up succeeds.
        EXPECT_EQ(p.input_crouch, 1) << c.name;
    }
}

TEST_F(PhysicsTest, HugeAndNonFiniteForwardKeepsThePlayerInTheMap)
{
    const float big = FLT_MAX;
    const float inf = INFINITY;
    const float nan = NAN;
    // Squaring FLT_MAX or 1e30 overflows a float, and squaring 1e-45 vanishes to zero, so a length
    // taken from these vectors can come out infinite, zero or NaN.
    const Vec3 forwards[] = {{big, big, big},       {-big, big, -big},       {inf, 0.0f, 0.0f},
                             {0.0f, -inf, inf},     {nan, 0.0f, 0.0f},       {0.0f, nan, nan},
                             {1e30f, -1e30f, 0.0f}, {1e-45f, 0.0f, -1e-45f}, {400.0f, 0.0f, 0.0f}};
    for (const Vec3& f : forwards) {
        Player& p = stand(CENTRE, CENTRE);
        set_orientation(p, f);
        for (int i = 0; i < 120; i++) {
            // Forward and left on even ticks, back and right on odd ones, so huge pushes of
            // opposite sign follow each other.
            const int32_t even = (i & 1) == 0;
            p.input_forward = p.input_left = even;
            p.input_back = p.input_right = !even;
            p.input_jump = i % 30 == 0;
            tick();
            ASSERT_TRUE(in_map(p.position)) << f.x << " " << f.y << " " << i;
        }
        try_uncrouch(p);
        EXPECT_TRUE(in_map(p.position)) << f.x << " " << f.y;
    }
}

TEST_F(PhysicsTest, PositionOutsideTheMapHoldsThePlayer)
{
    // 600 is an ordinary number, yet past the map's 512 in x and y and below its bottom at 64 in
    // z.
    const float values[] = {NAN, INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, 1e30f, -1e30f, 600.0f};
    for (int axis = 0; axis < 3; axis++) {
        for (float value : values) {
            Player& p = stand(CENTRE, CENTRE);
            float* coordinate = axis == 0 ? &p.position.x : axis == 1 ? &p.position.y : &p.position.z;
            *coordinate = value;
            // Taken after the bad coordinate is written, because that very value has to survive
            // the tick. It is compared with memcmp since a NaN is unequal to itself.
            const Vec3 start = p.position;
            p.velocity = {0.1f, 0.1f, 0.1f};
            p.input_forward = 1;
            const int32_t result = tick();
            try_uncrouch(p);
            // Above the map (z < 0) nothing blocks; everything else outside does.
            if (axis == 2 && value < 0.0f) {
                EXPECT_TRUE(p.position.x >= 0.0f && p.position.x < 512.0f) << value;
                EXPECT_TRUE(p.position.y >= 0.0f && p.position.y < 512.0f) << value;
                continue;
            }
            EXPECT_EQ(result, 0) << axis << " " << value;
            EXPECT_EQ(std::memcmp(&p.position, &start, sizeof start), 0) << axis << " " << value;
            EXPECT_EQ(p.velocity.x, 0.0f) << axis << " " << value;
            EXPECT_EQ(p.velocity.y, 0.0f) << axis << " " << value;
            EXPECT_EQ(p.velocity.z, 0.0f) << axis << " " << value;
        }
    }
}

TEST_F(PhysicsTest, AbsurdLandingSpeedSaturatesTheFallDamage)
{
    // Damage grows with the square of the speed, so these speeds exceed the int32_t range by far
    // and must stop at its maximum.
    for (float speed : {1e30f, FLT_MAX, INFINITY}) {
        Player& p = stand(CENTRE, CENTRE);
        p.velocity.z = speed;
        EXPECT_EQ(tick(), INT32_MAX) << speed;
    }
}

TEST(TruncateToInt32, TruncatesAndSaturates)
{
    struct Case {
        double value;
        int32_t result;
    };
    // The fraction is dropped before the range counts: 2147483647.9 still fits, 2147483648.0 does
    // not. A plain C++ cast of a double beyond the range, or of NaN, is undefined behaviour, so
    // each gets a fixed answer, INT32_MIN for NaN.
    const Case cases[] = {
        {1.9, 1},
        {-1.9, -1},
        {2147483647.9, INT32_MAX},
        {-2147483648.9, INT32_MIN},
        {2147483648.0, INT32_MAX},
        {-2147483649.0, INT32_MIN},
        {1e300, INT32_MAX},
        {-1e300, INT32_MIN},
        {INFINITY, INT32_MAX},
        {-INFINITY, INT32_MIN},
        {NAN, INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(truncate_to_int32(c.value), c.result) << c.value;
}

} // namespace
