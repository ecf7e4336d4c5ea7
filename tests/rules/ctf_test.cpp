/*
 * Drives the CTF rules one update at a time and checks both the server's state and the exact
 * messages that clients would get. A test puts players on or away from the objects, sets holders
 * and scores directly, calls ctf_update with a time of its choosing and then reads the recorded
 * messages. Where an object lands is not fixed by the tests, so they check that it lies in the
 * right area, or build the expected bytes from its position after the update. ctf_init has to run
 * before positions are read, which the fixture sees to.
 */
#include "protocol/messages.h"
#include "rules/ctf.h"
#include "rules/game_mode.h"
#include "rules/grenade.h"
#include "shell/config.h"
#include "support/mode_fixture.h"
#include "support/world_fixture.h"
#include "world/queries.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// win is 1 for the capture that ends the round and 0 for any other. The record is zeroed first, so
// that whole messages can be compared byte for byte.
Bytes intel_capture_bytes(int id, int win)
{
    IntelCaptureMsg m{};
    m.type = MSG_INTEL_CAPTURE;
    m.player_id = static_cast<uint8_t>(id);
    m.win = static_cast<uint8_t>(win);
    return record_bytes(m);
}

Bytes pickup_bytes(int id)
{
    IntelPickupMsg m{};
    m.type = MSG_INTEL_PICKUP;
    m.player_id = static_cast<uint8_t>(id);
    return record_bytes(m);
}

bool lies_in(const Vec3& p, const AreaRect& r)
{
    // The upper edges are exclusive, and a column centre ends in .5, so 60.5 passes and 60.0 does
    // not. The range checks come first, so get_column_top is asked only about columns inside the
    // area.
    return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1 &&
           p.x - static_cast<int32_t>(p.x) == 0.5f && p.y - static_cast<int32_t>(p.y) == 0.5f &&
           p.z == get_column_top(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y));
}

// Alive on a column centre of the area, as a spawn leaves him.
bool spawned_in(const Player& p, const AreaRect& r)
{
    // A player's own z is not the ground height, so the column top is put in its place. That makes
    // the height check of lies_in pass by construction, and only x and y are tested.
    const int32_t top =
        get_column_top(static_cast<int32_t>(p.position.x), static_cast<int32_t>(p.position.y));
    return p.alive == 1 && lies_in({p.position.x, p.position.y, static_cast<float>(top)}, r);
}

// With exclusive upper edges, team 1 has the columns x 0 to 127 and team 2 has 386 to 511, both
// with y 128 to 385.
const AreaRect TEAM1_AREA = {0, 128, 128, 386};
const AreaRect TEAM2_AREA = {386, 128, 512, 386};

class CtfTest : public ModeTest {
  protected:
    void SetUp() override
    {
        ModeTest::SetUp();
        ctf_init();
    }
    // Returns a reference that follows the object when it moves; a test that needs the old place
    // must copy it.
    const Vec3& at(int object) const { return game_objects[object].position; }
};

TEST_F(CtfTest, InitPlacesEachObjectOnTheGroundOfItsTeamsArea)
{
    // Heights run from 20 to 49 and differ between neighbours: (10, 5) gives 35 and (11, 5) gives
    // 42. An object set at the height of the wrong column would be noticed.
    lay_map([](int32_t x, int32_t y) { return 20 + (x * 7 + y) % 30; });
    // Holders and scores are made dirty first, so that the values below prove a reset by ctf_init.
    game_objects[CTF_INTEL_TEAM1].holder = 3;
    game_objects[CTF_INTEL_TEAM2].holder = 9;
    team_scores[0] = 2;
    team_scores[1] = 1;
    ctf_init();
    EXPECT_EQ(game_object_count, 4u);
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM1].holder, -1);
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM2].holder, -1);
    EXPECT_EQ(team_scores[0], 0);
    EXPECT_EQ(team_scores[1], 0);
    EXPECT_TRUE(lies_in(at(CTF_INTEL_TEAM1), TEAM1_AREA));
    EXPECT_TRUE(lies_in(at(CTF_BASE_TEAM1), TEAM1_AREA));
    EXPECT_TRUE(lies_in(at(CTF_INTEL_TEAM2), TEAM2_AREA));
    EXPECT_TRUE(lies_in(at(CTF_BASE_TEAM2), TEAM2_AREA));
    for (int t = 0; t < 2; t++) {
        const AreaRect& s = spawn_areas[t];
        const AreaRect& p = placement_areas[t];
        const AreaRect& want = t == 0 ? TEAM1_AREA : TEAM2_AREA;
        EXPECT_TRUE(s.x0 == want.x0 && s.y0 == want.y0 && s.x1 == want.x1 && s.y1 == want.y1) << t;
        EXPECT_TRUE(p.x0 == want.x0 && p.y0 == want.y0 && p.x1 == want.x1 && p.y1 == want.y1) << t;
    }
}

TEST_F(CtfTest, CaptureThatDoesNotWinSendsTheIntelHome)
{
    // One capture brings the score from 1 to 2, still below the limit of 3, so the round goes on.
    cap_limit = 3;
    team_scores[TEAM_1] = 1;
    Player& carrier = place(0, TEAM_1, standing_on(at(CTF_BASE_TEAM1)));
    carrier.kills = 5;
    carrier.blocks = 10; // short, but a capture is no restock
    // Making him the holder directly skips the pickup, so the first update already sees a carrier
    // at his own base.
    game_objects[CTF_INTEL_TEAM2].holder = 0;

    ctf_update(100);

    // A capture is worth ten kills: 5 becomes 15.
    EXPECT_EQ(carrier.kills, 15);
    EXPECT_EQ(team_scores[TEAM_1], 2);
    EXPECT_EQ(team_scores[TEAM_2], 0);
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM2].holder, -1);
    EXPECT_TRUE(lies_in(at(CTF_INTEL_TEAM2), TEAM2_AREA));
    EXPECT_EQ(carrier.blocks, 10);
    // The capture is announced before the intel moves. The new position is known only after the
    // update, so the expected bytes are built here.
    const std::vector<Bytes> expected = {intel_capture_bytes(0, 0),
                                         move_object_bytes(CTF_INTEL_TEAM2, 0, at(CTF_INTEL_TEAM2))};
    EXPECT_EQ(received_by(0), expected); // the carrier too, and no restock
    ctf_update(101);                     // the intel is home: nothing more to do
    EXPECT_TRUE(broadcast().empty());
}

TEST_F(CtfTest, WinningCaptureStartsANewRoundAndRespawnsTheLive)
{
    cap_limit = 1;
    Player& capturer = place(2, TEAM_2, standing_on(at(CTF_BASE_TEAM2)));
    game_objects[CTF_INTEL_TEAM1].holder = 2;
    // x = 200 lies outside team 1's area, so finding him inside it afterwards proves the respawn.
    place(1, TEAM_1, {200.0f, 300.0f, 20.0f});
    Player& dead = place(0, TEAM_1, {60.0f, 200.0f, 20.0f});
    dead.alive = 0;
    dead.respawn_time = 99;
    // Slot 3 has not joined and slot 5 is not connected; their unchanged positions below show that
    // the new round passes them over.
    place(3, TEAM_NONE, {60.0f, 200.0f, 20.0f});
    place(5, TEAM_2, {100.0f, 100.0f, 20.0f}).connected = 0;
    // A copy, since at() would already show the new place after the update.
    const Vec3 old_base = at(CTF_BASE_TEAM1);
    thrown_grenade_count = 2; // the grenades in flight outlive the win

    ctf_update(100);

    // The winning point is not left standing: both scores are back at 0, and only the win byte of
    // the message tells of it.
    EXPECT_EQ(team_scores[TEAM_1], 0);
    EXPECT_EQ(team_scores[TEAM_2], 0);
    EXPECT_EQ(capturer.kills, 10);
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM1].holder, -1);
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM2].holder, -1);
    EXPECT_FALSE(old_base.x == at(CTF_BASE_TEAM1).x && old_base.y == at(CTF_BASE_TEAM1).y);
    EXPECT_TRUE(spawned_in(capturer, TEAM2_AREA));
    EXPECT_TRUE(spawned_in(players[1], TEAM1_AREA));
    EXPECT_EQ(dead.alive, 0);
    EXPECT_EQ(dead.respawn_time, 99);
    EXPECT_EQ(thrown_grenade_count, 2);
    // The count is global and no grenades were made to match it, so it is taken back before other
    // code can rely on it.
    thrown_grenade_count = 0;
    EXPECT_EQ(players[3].position.x, 60.0f);
    EXPECT_EQ(players[5].position.x, 100.0f);

    // The order is fixed: the capture, then all four objects, then one create message for each
    // respawned player by rising slot. Slots 0, 3 and 5 add nothing.
    std::vector<Bytes> expected = {intel_capture_bytes(2, 1)};
    for (int i = 0; i < 4; i++) expected.push_back(move_object_bytes(i, 0, at(i)));
    for (int id : {1, 2}) {
        const Player& p = players[id];
        // The message gives the ground height in place of the player's own z.
        expected.push_back(
            create_player_bytes(p, {p.position.x, p.position.y, static_cast<float>(GROUND_Z)}));
    }
    EXPECT_EQ(broadcast(), expected);
}

TEST_F(CtfTest, OfTheLivePlayersTouchingTheIntelTheLowestEnemySlotTakesIt)
{
    const Vec3 spot = standing_on(at(CTF_INTEL_TEAM1));
    // Slot 1 is the lowest enemy slot on the spot, so he would win if the dead were counted. Slot
    // 3 then comes before slot 5.
    place(1, TEAM_2, spot).alive = 0; // the dead take no part
    place(2, TEAM_1, spot);           // nobody picks up his own team's intel
    place(3, TEAM_2, spot);
    place(5, TEAM_2, spot);

    ctf_update(100);
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM1].holder, 3);
    EXPECT_EQ(broadcast(), std::vector<Bytes>{pickup_bytes(3)});

    ctf_update(101); // carried: nobody else can take it
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM1].holder, 3);
    EXPECT_TRUE(broadcast().empty());
}

TEST_F(CtfTest, TheDeadNeitherCaptureNorRestock)
{
    cap_limit = 3;
    Player& p = place(0, TEAM_1, standing_on(at(CTF_BASE_TEAM1)));
    p.alive = 0;
    p.blocks = 10;
    // With holder 0 a living player would capture, and with -1 he would be restocked, since he has
    // only 10 blocks. Both must fail because he is dead.
    for (int32_t holder : {0, -1}) { // carrying the enemy intel, or not
        game_objects[CTF_INTEL_TEAM2].holder = holder;
        ctf_update(100);
        EXPECT_EQ(game_objects[CTF_INTEL_TEAM2].holder, holder);
        EXPECT_EQ(team_scores[TEAM_1], 0);
        EXPECT_EQ(p.kills, 0);
        EXPECT_EQ(p.blocks, 10);
        EXPECT_TRUE(received_by(0).empty()) << holder;
    }
}

TEST_F(CtfTest, PickupAtOnesOwnBaseCapturesOnTheNextTick)
{
    game_objects[CTF_INTEL_TEAM2].position = at(CTF_BASE_TEAM1); // dropped beside the base
    place(0, TEAM_1, standing_on(at(CTF_BASE_TEAM1)));

    ctf_update(100);
    EXPECT_EQ(broadcast(), std::vector<Bytes>{pickup_bytes(0)});
    EXPECT_EQ(team_scores[TEAM_1], 0);

    // The same time is passed again: what the capture needs is another update after the pickup,
    // not a later clock.
    ctf_update(100);
    EXPECT_EQ(team_scores[TEAM_1], 1);
    EXPECT_EQ(broadcast(), (std::vector<Bytes>{intel_capture_bytes(0, 0),
                                               move_object_bytes(CTF_INTEL_TEAM2, 0, at(CTF_INTEL_TEAM2))}));
}

TEST_F(CtfTest, RestockAtOnesOwnBaseAtMostEveryFourSeconds)
{
    Player& p = place(0, TEAM_1, standing_on(at(CTF_BASE_TEAM1)));
    // Slot 1 stays at 5 health through all the steps, so a restock at the wrong base would show at
    // the end.
    place(1, TEAM_1, standing_on(at(CTF_BASE_TEAM2))); // at the enemy base: no restock
    players[1].health = 5;
    // Each step makes the player short of one thing, or leaves him full.
    void (*const short_of[])(Player&) = {
        [](Player& q) { q.blocks = 49; },       [](Player& q) { q.clip_ammo = 9; },
        [](Player& q) { q.reserve_ammo = 49; }, [](Player& q) { q.grenades = 2; },
        [](Player& q) { q.health = 99; },
    };
    struct Step {
        int64_t now;
        int shortfall; // index into short_of, -1: full
        bool restocked;
        int64_t next_restock_time;
    };
    // A restock at 100 sets the next time to 103, and the clock must be past it: 103 is refused,
    // 104 is served. At 112 and 115 the player is full, so nothing is sent and the time stays at
    // 111; being full starts no new wait.
    const Step steps[] = {
        {100, 0, true, 103},   {101, 1, false, 103},  {103, 1, false, 103},
        {104, 2, true, 107},   {106, 3, false, 107},  {108, 3, true, 111},
        {112, -1, false, 111}, {115, -1, false, 111}, {116, 4, true, 119},
    };
    for (const Step& s : steps) {
        // Shortages add up until they are served: the clip emptied by one at 101 is still short at
        // 104, when one restock fills everything.
        if (s.shortfall >= 0) short_of[s.shortfall](p);
        ctf_update(s.now);
        // Both players' messages are read in every step, so nothing is left over for the next one.
        std::vector<std::vector<Bytes>> got = received_by_each({0, 1});
        EXPECT_EQ(got[0], s.restocked ? std::vector<Bytes>{restock_bytes(0)} : std::vector<Bytes>{}) << s.now;
        EXPECT_TRUE(got[1].empty()) << s.now; // nothing to the others, nor to everybody
        EXPECT_EQ(p.next_restock_time, s.next_restock_time) << s.now;
        if (s.restocked) {
            EXPECT_TRUE(p.blocks == 50 && p.clip_ammo == 10 && p.reserve_ammo == 50 && p.grenades == 3 &&
                        p.health == 100)
                << s.now;
        }
    }
    EXPECT_EQ(players[1].health, 5);
}

uint32_t u32_at(const uint8_t* bytes, int offset)
{
    // Copying the bytes avoids reading the buffer through a pointer of another type, which
    // alignment and aliasing rules may forbid.
    uint32_t v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
}

Vec3 vec_at(const uint8_t* bytes, int offset)
{
    Vec3 v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

TEST_F(CtfTest, StateDataCarriesTheCarrierInPlaceOfACarriedIntel)
{
    cap_limit = 5;
    team_scores[TEAM_1] = 2;
    team_scores[TEAM_2] = 4;
    struct Case {
        int32_t team1_intel_holder;
        int32_t team2_intel_holder;
        uint32_t flags;
    };
    // Value 1 means that team 2's intel is carried and value 2 that team 1's is, so both together
    // give 3. The last case has slot 0 as a carrier, which must not be taken for "nobody", written
    // as -1.
    const Case cases[] = {{-1, -1, 0}, {7, -1, 2}, {-1, 31, 1}, {12, 0, 3}};
    for (const Case& c : cases) {
        game_objects[CTF_INTEL_TEAM1].holder = c.team1_intel_holder;
        game_objects[CTF_INTEL_TEAM2].holder = c.team2_intel_holder;
        StateDataMsg msg{};
        ctf_fill_state(msg);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&msg);
        EXPECT_EQ(b[11], 0);
        EXPECT_EQ(u32_at(b, 12), 2u);
        EXPECT_EQ(u32_at(b, 16), 4u);
        EXPECT_EQ(u32_at(b, 20), 5u);
        EXPECT_EQ(u32_at(b, 24), c.flags);
        const int32_t holders[2] = {c.team1_intel_holder, c.team2_intel_holder};
        for (int i = 0; i < 2; i++) {
            // The two intel places are 12 bytes each, at 28 and 40; the bases follow at 52 and 64
            // and end at byte 76.
            const int offset = 28 + 12 * i;
            if (holders[i] == -1) {
                const Vec3 v = vec_at(b, offset);
                EXPECT_TRUE(v.x == at(i).x && v.y == at(i).y && v.z == at(i).z) << i;
            } else {
                // For a carried intel the first byte is the carrier's slot, and the other eleven
                // must be zero, with no trace of the old position.
                EXPECT_EQ(b[offset], holders[i]) << i;
                for (int k = 1; k < 12; k++) EXPECT_EQ(b[offset + k], 0) << i << " byte " << k;
            }
        }
        for (int i = 2; i < 4; i++) {
            const Vec3 v = vec_at(b, 52 + 12 * (i - 2));
            EXPECT_TRUE(v.x == at(i).x && v.y == at(i).y && v.z == at(i).z) << i;
        }
        // The message was zeroed before the call, so these loops show that ctf_fill_state puts
        // nothing other than zeros behind the bases or in the first eleven bytes.
        for (int k = 76; k < 272; k++) ASSERT_EQ(b[k], 0) << k;
        for (int k = 0; k < 11; k++) ASSERT_EQ(b[k], 0) << k;
    }
}

} // namespace
