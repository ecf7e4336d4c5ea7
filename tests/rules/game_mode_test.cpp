/*
 * Checks how the objects of a round settle on changing ground, how close an eye must come to touch
 * one, and where a dropped intel lands. The fixtures build on each other: the first lays flat
 * ground with four objects on it, the second adds capture of the messages, the third a player who
 * carries an intel. Tests rewrite single map columns, run the rule and compare positions and sent
 * bytes exactly. z grows downward, so falling raises z, and an object at rest has the z of the
 * topmost solid voxel under it.
 */
#include "protocol/messages.h"
#include "rules/ctf.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "shell/server_state.h"
#include "support/mode_fixture.h"
#include "support/outbox.h"
#include "support/world_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t GREY = 0x7f808080u;

// Column (x, y) solid from `top` to the bottom.
void put_column_from(int32_t x, int32_t y, uint8_t top)
{
    // One span is enough: its first argument is 0, as in the last span of put_column_with_gap, and
    // a single colour word follows for the surface.
    put_column_words(x, y, {span_word(0, top, top, 0), GREY});
}

// Column (x, y) with an air gap: solid [top, gap_start), air [gap_start, gap_end), solid below.
void put_column_with_gap(int32_t x, int32_t y, uint8_t top, uint8_t gap_start, uint8_t gap_end)
{
    // The first span carries 2, the number of words up to the next span: itself and one colour.
    // The second is the last, so it carries 0, and its final argument tells where the air above it
    // begins. With 10, 20, 30 the levels 10 to 19 are solid, 20 to 29 air, and 30 on solid again.
    put_column_words(x, y,
                     {span_word(2, top, top, 0), GREY, span_word(0, gap_end, gap_end, gap_start), GREY});
}

class SettleTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        lay_flat_map(40);
        std::memset(game_objects, 0, sizeof game_objects);
        game_object_count = 4;
        for (uint32_t i = 0; i < 4; i++) {
            // 0 and 1 are the intels, carried by nobody; 2 and 3 are the bases, which have no
            // carrier.
            game_objects[i].holder = i < 2 ? -1 : 0;
            // x is 10.5, 20.5, 30.5 and 40.5, so each object has a column of its own and a test
            // can dig under one alone. z 40 is the ground level, so all start at rest.
            game_objects[i].position = {10.5f + 10 * i, 20.5f, 40.0f};
        }
    }
    void TearDown() override { game_object_count = 0; }

    // settle_object until it rests, recording each z it passes.
    std::vector<float> settle_path(int32_t index)
    {
        std::vector<float> path;
        // The limit of 100 ends the loop if the object never rests. An object already at rest
        // gives an empty path.
        for (int i = 0; i < 100 && settle_object(index); i++) path.push_back(game_objects[index].position.z);
        return path;
    }
};

TEST_F(SettleTest, FollowsTheGroundAsTheWorldChanges)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and name column (10, 20), that
        // of object 0, themselves.
        void (*edit)();
        float start_z;
        std::vector<float> path;
    };
    // An object in air falls, and one in solid with more solid above it rises. So z 32 in the cave
    // goes down to its floor at 45, not back up to the roof, while z 33 inside the roof, solid
    // from 30 to 34, climbs to 30.
    const Case cases[] = {
        {"resting on its voxel", [] {}, 40.0f, {}},
        {"ground dug away", [] { put_column_from(10, 20, 43); }, 40.0f, {41, 42, 43}},
        {"blocks built on top", [] { put_column_from(10, 20, 37); }, 40.0f, {39, 38, 37}},
        {"floating over a cave",
         [] { put_column_with_gap(10, 20, 30, 31, 45); },
         32.0f,
         {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45}},
        {"inside the roof of a cave", [] { put_column_with_gap(10, 20, 30, 35, 45); }, 33.0f, {32, 31, 30}},
        {"above the map, falling", [] {}, -3.0f, {-2, -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                  13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                                  28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}},
    };
    for (const Case& c : cases) {
        // Lays the flat map again, which undoes the previous row's edit, and resets the position
        // before start_z replaces it.
        SetUp();
        c.edit();
        game_objects[0].position.z = c.start_z;
        EXPECT_EQ(settle_path(0), c.path) << c.what;
        EXPECT_EQ(game_objects[0].position.x, 10.5f) << c.what;
        EXPECT_EQ(game_objects[0].position.y, 20.5f) << c.what;
    }
}

TEST_F(SettleTest, OneVoxelPerCallAndOffTheMapIsAir)
{
    // The new ground is five levels down, but one call may move the object by one only.
    put_column_from(10, 20, 45);
    EXPECT_EQ(settle_object(0), 1);
    EXPECT_EQ(game_objects[0].position.z, 41.0f);
    // Beside the map there is no ground.
    game_objects[1].position = {20.5f, -1.5f, 40.0f};
    // Map columns run from 0 to 511, so 512.5 is just past the far edge, as -1.5 is before the
    // near one.
    game_objects[2].position = {512.5f, 20.5f, 40.0f};
    for (int32_t i : {1, 2}) {
        EXPECT_EQ(settle_object(i), 1);
        EXPECT_EQ(game_objects[i].position.z, 41.0f);
    }
}

TEST(TouchBox, StrictBoundsAroundTheObject)
{
    const Vec3 object = {100.5f, 200.5f, 40.0f}; // the centre of the box is 2.25 above: z 37.75
    struct Case {
        Vec3 eye;
        int32_t touches;
    };
    // The limits use quarters and halves, which a float holds exactly, so a distance of exactly 2
    // is not blurred by rounding. The second row is 1.99 off on each axis and still touches, so
    // the axes are judged separately. The last is 40 - 37.75 = 2.25 too low.
    const Case cases[] = {
        {{100.5f, 200.5f, 37.75f}, 1},
        {{102.49f, 198.51f, 39.74f}, 1},
        {{102.5f, 200.5f, 37.75f}, 0}, // exactly 2 on x
        {{98.5f, 200.5f, 37.75f}, 0},
        {{100.5f, 202.5f, 37.75f}, 0},
        {{100.5f, 200.5f, 39.75f}, 0}, // exactly 2 below the centre
        {{100.5f, 200.5f, 35.75f}, 0}, // exactly 2 above
        {{100.5f, 200.5f, 35.76f}, 1},
        {{100.5f, 200.5f, 40.0f}, 0}, // standing in the object's voxel is too low
    };
    for (const Case& c : cases)
        EXPECT_EQ(touches_object(c.eye, object), c.touches) << c.eye.x << "," << c.eye.y << "," << c.eye.z;
}

// Adds the outbox to the settling world, so a test can compare what the mode hooks send, one phase
// at a time.
class SettleHookTest : public SettleTest {
  protected:
    void SetUp() override
    {
        SettleTest::SetUp();
        game_host = nullptr;
    }
    // What went to every peer since the last look.
    std::vector<Bytes> received()
    {
        std::vector<Bytes> got = outbox_messages_to(OUTBOX_ALL_PEERS);
        clear_outbox();
        return got;
    }
    // A member is built before SetUp runs and destroyed after TearDown, so its scope covers the
    // whole test.
    OutboxScope outbox_;
};

TEST_F(SettleHookTest, CtfAnnouncesEachStepAndSkipsACarriedIntel)
{
    // Base 3 loses its ground; intel 1 is carried while the ground under it goes.
    put_column_from(40, 20, 42);
    put_column_from(20, 20, 44);
    game_objects[1].holder = 5;

    // Four calls but two messages: base 3 moves to 41 and 42, then rests, and a call that moves
    // nothing sends nothing.
    ctf_settle_objects();
    ctf_settle_objects();
    ctf_settle_objects(); // base 3 rests at 42 from now on
    ctf_settle_objects();

    EXPECT_EQ(received(), (std::vector<Bytes>{move_object_bytes(3, 0, {40.5f, 20.5f, 41.0f}),
                                              move_object_bytes(3, 0, {40.5f, 20.5f, 42.0f})}));
    EXPECT_EQ(game_objects[1].position.z, 40.0f);

    // Once dropped, the intel settles like any other object.
    game_objects[1].holder = -1;
    ctf_settle_objects();
    // The team byte is 0 although the holder is -1, so in this mode it is not taken from the
    // holder.
    EXPECT_EQ(received(), std::vector<Bytes>{move_object_bytes(1, 0, {20.5f, 20.5f, 41.0f})});
}

TEST_F(SettleHookTest, TerritoriesAllSettleWithTheirHolderInTheTeamByte)
{
    game_object_count = 3;
    // Here a holder is a team, so no value means that somebody carries the object, and all three
    // must settle.
    const int32_t holders[3] = {TEAM_1, TEAM_2, TEAM_NEUTRAL};
    for (int i = 0; i < 3; i++) {
        game_objects[i].holder = holders[i];
        put_column_from(static_cast<int32_t>(game_objects[i].position.x), 20, 41);
    }
    game_objects[3].position.z = 10.0f; // beyond the count: never read

    tc_settle_territories();
    // All three rest at 41 after the first call, so this one must add no message.
    tc_settle_territories();

    EXPECT_EQ(received(), (std::vector<Bytes>{move_object_bytes(0, TEAM_1, {10.5f, 20.5f, 41.0f}),
                                              move_object_bytes(1, TEAM_2, {20.5f, 20.5f, 41.0f}),
                                              move_object_bytes(2, TEAM_NEUTRAL, {30.5f, 20.5f, 41.0f})}));
    EXPECT_EQ(game_objects[3].position.z, 10.0f);
}

class DropIntelTest : public SettleHookTest {
  protected:
    void SetUp() override
    {
        SettleHookTest::SetUp();
        std::memset(players, 0, sizeof players);
        // Slot 4 is on team 2, so the intel of team 1 is the enemy's and his to drop.
        players[4].team = TEAM_2;
        game_objects[CTF_INTEL_TEAM1].holder = 4;
    }
    void TearDown() override
    {
        std::memset(players, 0, sizeof players);
        SettleHookTest::TearDown();
    }
    Bytes drop_message(Vec3 position)
    {
        // Zeroed first, so that bytes not set here have a fixed value when the record is compared.
        IntelDropMsg m{};
        m.type = MSG_INTEL_DROP;
        m.player_id = 4;
        m.position = position;
        return record_bytes(m);
    }
};

TEST_F(DropIntelTest, FallsWhereTheCarrierStandsOntoTheGroundBelow)
{
    // Column (77, 88): solid 10..19, air 20..29, solid from 30 on.
    put_column_with_gap(77, 88, 10, 20, 30);
    struct Case {
        Vec3 carrier;
        Vec3 dropped;
    };
    // On the map x and y stay as they are, not moved to the middle of the column, and only z
    // changes. Off the map they become the centre of the nearest column: -1.5 gives 0.5 and 600
    // gives 511.5, where the flat ground lies at 40.
    const Case cases[] = {
        {{77.9f, 88.1f, 5.5f}, {77.9f, 88.1f, 10.0f}},  // above the column: its top
        {{77.9f, 88.1f, 12.7f}, {77.9f, 88.1f, 12.0f}}, // inside the upper run: there
        {{77.9f, 88.1f, 25.0f}, {77.9f, 88.1f, 30.0f}}, // in the cave: its floor
        {{77.9f, 88.1f, -4.0f}, {77.9f, 88.1f, 10.0f}}, // above the map
        {{77.9f, 88.1f, 70.0f}, {77.9f, 88.1f, 63.0f}}, // below the map: the bottom
        {{-1.5f, 88.1f, 5.5f}, {0.5f, 88.1f, 40.0f}},   // beside the map: the nearest edge column
        {{600.0f, 1e9f, 5.5f}, {511.5f, 511.5f, 40.0f}},
    };
    for (const Case& c : cases) {
        // Each drop sets the holder to -1, so the intel has to be handed back before the next row.
        game_objects[CTF_INTEL_TEAM1].holder = 4;
        players[4].position = c.carrier;
        drop_intel(4);
        const Vec3& p = game_objects[CTF_INTEL_TEAM1].position;
        EXPECT_EQ(p.x, c.dropped.x) << c.carrier.x << "," << c.carrier.y << "," << c.carrier.z;
        EXPECT_EQ(p.y, c.dropped.y) << c.carrier.x << "," << c.carrier.y << "," << c.carrier.z;
        EXPECT_EQ(p.z, c.dropped.z) << c.carrier.x << "," << c.carrier.y << "," << c.carrier.z;
        EXPECT_EQ(game_objects[CTF_INTEL_TEAM1].holder, -1);
        EXPECT_EQ(received(), std::vector<Bytes>{drop_message(c.dropped)});
    }
}

TEST_F(DropIntelTest, NothingWithoutTheEnemyIntel)
{
    players[4].position = {77.5f, 88.5f, 5.0f};
    game_objects[CTF_INTEL_TEAM1].holder = 3; // somebody else carries it
    game_objects[CTF_INTEL_TEAM2].holder = 4; // his own team's intel is not his to drop
    drop_intel(4);
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM1].holder, 3);
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM2].holder, 4);
    // 20.5 is where SetUp put this intel; a drop would have moved it to the carrier's 77.5.
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM2].position.x, 20.5f);
    EXPECT_TRUE(received().empty());
}

} // namespace

TEST_F(DropIntelTest, AGonePlayerDropsTheIntelInCaptureTheFlagOnly)
{
    put_column_with_gap(77, 88, 10, 20, 30);
    players[4].position = {77.5f, 88.5f, 5.0f};
    game_mode = GAME_MODE_TC;
    on_player_gone(4);
    // He must still hold it here, as the second call needs something to drop.
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM1].holder, 4);
    EXPECT_TRUE(received().empty());
    game_mode = GAME_MODE_CTF;
    on_player_gone(4);
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM1].holder, -1);
    EXPECT_EQ(received(), std::vector<Bytes>{drop_message({77.5f, 88.5f, 10.0f})});
}
