/*
 * Checks territory control by placing players around flags, running tc_update or
 * tc_check_captures, and comparing the shared players, game_objects and team_scores, and the
 * messages sent, with expected values. The fixture calls tc_init before each test, which lays out
 * the territories and scores from the map, so the map must be there first. In an update the lead
 * of one team over the other sets a capture rate, a change of rate or team is announced, and then
 * the bar moves. A full bar with a positive rate changes the holder and the score, and taking the
 * last territory starts a new round.
 */
#include "protocol/messages.h"
#include "rules/game_mode.h"
#include "rules/grenade.h"
#include "rules/tc.h"
#include "shell/clock.h"
#include "support/mode_fixture.h"
#include "support/world_fixture.h"
#include "world/queries.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// The rate is stored as a signed byte because it goes negative while defenders drain the bar.
Bytes progress_bytes(int territory, int team, int rate, float progress)
{
    ProgressBarMsg m{};
    m.type = MSG_PROGRESS_BAR;
    m.territory = static_cast<uint8_t>(territory);
    m.capturing_team = static_cast<uint8_t>(team);
    m.capture_rate = static_cast<int8_t>(rate);
    m.capture_progress = progress;
    return record_bytes(m);
}

// The win byte is 1 only for the capture that ends the round, and 0 otherwise.
Bytes territory_capture_bytes(int territory, int win, int team)
{
    TerritoryCaptureMsg m{};
    m.type = MSG_TERRITORY_CAPTURE;
    m.territory = static_cast<uint8_t>(territory);
    m.win = static_cast<uint8_t>(win);
    m.team = static_cast<uint8_t>(team);
    return record_bytes(m);
}

// All land flat at GROUND_Z: seven territories, 0-2 team 1's, 3 neutral, 4-6 team 2's.
constexpr int NEUTRAL_TERRITORY = 3;
constexpr int64_t NOW = 1000;

class TcTest : public ModeTest {
  protected:
    void SetUp() override
    {
        // The base set-up must run before tc_init, which measures the land and reads column
        // heights.
        ModeTest::SetUp();
        // The bar grows in proportion to this, so with the zero left by the tear-down no capture
        // would advance.
        tick_delta = TICK_INTERVAL;
        tc_init();
    }
    void TearDown() override
    {
        tick_delta = 0.0f;
        ModeTest::TearDown();
    }
    GameObject& territory(int i) { return game_objects[i]; }
    // Within the presence square of territory i but outside its touch box.
    Vec3 near(int i, float dx = 10.0f) const
    {
        const Vec3& p = game_objects[i].position;
        // The square reaches less than 16 on each axis, so 15.5 on y is just inside. It ignores
        // height: 30 above the flag still counts as near, but is far too high to touch it. Keep dx
        // between -16 and 16 for a player who should count.
        return {p.x + dx, p.y - 15.5f, p.z - 30.0f};
    }
    // Runs ticks until territory i changes hands or `limit` ticks have passed;
    // returns the ticks run.
    int ticks_until_captured(int i, int limit)
    {
        const int32_t holder = game_objects[i].holder;
        // A capture in the last tick and no capture at all both return limit, so pass a limit well
        // above the expected count.
        for (int t = 1; t <= limit; t++) {
            tc_update(NOW);
            if (game_objects[i].holder != holder) return t;
        }
        return limit;
    }
    void run_ticks(int count)
    {
        for (int t = 0; t < count; t++) tc_update(NOW);
    }
};

// Land columns first fill the rows the strips cover (y 128..383), then the rest.
int32_t top_for_land(int32_t x, int32_t y, uint32_t land)
{
    // Turns the rows so that y = 128 ranks first. Adding MAP_WIDTH keeps the value positive for
    // the rows above: y = 0 becomes row 384 and ranks from 196608 on. With 131072 land columns
    // exactly the 256 rows 128 to 383 are land.
    const uint32_t rank = static_cast<uint32_t>((y - 128 + MAP_WIDTH) % MAP_WIDTH) * MAP_WIDTH + x;
    // Heights vary from 30 to 36 with x, so that a flag given the height of a wrong column is
    // likely to be noticed.
    return rank < land ? 30 + x % 7 : MAP_BOTTOM_Z;
}

// The count is 3 plus the land area divided by 65536, rounded down: 65535 gives 3, 65536 gives 4,
// and the full 262144 gives 7. Cases on both sides of a step pin the rounding. Only an odd count
// has a neutral territory, in the middle.
TEST_F(TcTest, TerritoryLayoutGrowsWithTheLandArea)
{
    struct Case {
        uint32_t land;
        std::vector<int32_t> holders;
    };
    const int32_t N = TEAM_NEUTRAL;
    const Case cases[] = {
        {0, {0, N, 1}},
        {65535, {0, N, 1}},
        {65536, {0, 0, 1, 1}},
        {131072, {0, 0, N, 1, 1}},
        {196608, {0, 0, 0, 1, 1, 1}},
        {262143, {0, 0, 0, 1, 1, 1}},
        {262144, {0, 0, 0, N, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        lay_map([&](int32_t x, int32_t y) { return top_for_land(x, y, c.land); });
        // Fills the objects with leftovers of a capture, so that the zeros checked below must come
        // from tc_init.
        for (GameObject& o : game_objects) {
            o.capture_rate = 5;
            o.capture_progress = 0.5f;
            o.capturing_team = 0;
            o.players_near[0] = o.players_near[1] = 3;
        }
        tc_init();
        const uint32_t n = static_cast<uint32_t>(c.holders.size());
        ASSERT_EQ(game_object_count, n) << c.land;
        // Rounded down, so a few columns at the right edge belong to no strip: 7 strips of 73
        // cover 511 of 512.
        const int32_t width = static_cast<int32_t>(512 / n);
        int32_t scores[2] = {0, 0};
        for (uint32_t i = 0; i < n; i++) {
            const GameObject& t = game_objects[i];
            const AreaRect& strip = placement_areas[i];
            const int32_t x0 = static_cast<int32_t>(i) * width;
            EXPECT_TRUE(strip.x0 == x0 && strip.x1 == x0 + width && strip.y0 == 128 && strip.y1 == 384)
                << c.land << " strip " << i;
            // Flags stand at the centre of a column, so cutting off the .5 gives back the column.
            const int32_t cx = static_cast<int32_t>(t.position.x);
            const int32_t cy = static_cast<int32_t>(t.position.y);
            EXPECT_TRUE(cx >= strip.x0 && cx < strip.x1 && cy >= 128 && cy < 384) << c.land << " " << i;
            EXPECT_EQ(t.position.x, cx + 0.5f);
            EXPECT_EQ(t.position.y, cy + 0.5f);
            EXPECT_EQ(t.position.z, get_column_top(cx, cy)) << c.land << " " << i;
            // The spawn area: columns c - 32 .. c + 31, kept inside 0..510.
            EXPECT_EQ(t.area.x0, std::max(cx - 32, 0)) << c.land << " " << i;
            EXPECT_EQ(t.area.y0, std::max(cy - 32, 0)) << c.land << " " << i;
            EXPECT_EQ(t.area.x1, std::min(cx + 32, 511)) << c.land << " " << i;
            EXPECT_EQ(t.area.y1, std::min(cy + 32, 511)) << c.land << " " << i;
            EXPECT_EQ(t.holder, c.holders[i]) << c.land << " " << i;
            // Recounts the score from the holders; a neutral territory counts for neither team.
            if (t.holder != N) scores[t.holder]++;
            EXPECT_TRUE(t.capture_rate == 0 && t.capture_progress == 0.0f && t.capturing_team == N &&
                        t.players_near[0] == 0 && t.players_near[1] == 0)
                << c.land << " " << i;
        }
        EXPECT_EQ(team_scores[0], scores[0]) << c.land;
        EXPECT_EQ(team_scores[1], scores[1]) << c.land;
    }
    // On a map of which only the strip rows are land, each flag stands on land.
    lay_map([](int32_t x, int32_t y) { return top_for_land(x, y, 131072); });
    tc_init();
    for (uint32_t i = 0; i < game_object_count; i++) EXPECT_LT(game_objects[i].position.z, MAP_BOTTOM_Z) << i;
}

// Two against one gives a rate of 1, which fills the bar in 20 s, or 1200 ticks. Were the player
// at exactly 16.0 counted, it would be a two-all tie and nothing would be captured.
TEST_F(TcTest, TwoAgainstOneTakeANeutralTerritoryInTwentySeconds)
{
    place(0, TEAM_1, near(NEUTRAL_TERRITORY));
    place(1, TEAM_1, near(NEUTRAL_TERRITORY, -10.0f));
    place(2, TEAM_2, near(NEUTRAL_TERRITORY, 15.9f));
    place(3, TEAM_2, near(NEUTRAL_TERRITORY, 16.0f)); // on the edge of the square: not counted

    // The limit of 1300 ticks is about 21.7 s, so running into it fails the time check.
    const int ticks = ticks_until_captured(NEUTRAL_TERRITORY, 1300);
    EXPECT_NEAR(ticks * static_cast<double>(tick_delta), 20.0, 0.05);
    EXPECT_EQ(territory(NEUTRAL_TERRITORY).holder, TEAM_1);
    // Each team starts with 3. The territory was nobody's, so team 1 gains one and team 2 loses
    // none.
    EXPECT_EQ(team_scores[TEAM_1], 4);
    EXPECT_EQ(team_scores[TEAM_2], 3);
    EXPECT_EQ(territory(NEUTRAL_TERRITORY).capture_progress, 0.0f);
    EXPECT_EQ(territory(NEUTRAL_TERRITORY).capture_rate, 0);
    // The bar is announced once, when the rate changes, and not on each tick. The reset after the
    // capture sends no progress message of its own.
    EXPECT_EQ(broadcast(), (std::vector<Bytes>{progress_bytes(NEUTRAL_TERRITORY, TEAM_1, 1, 0.0f),
                                               territory_capture_bytes(NEUTRAL_TERRITORY, 0, TEAM_1)}));
}

TEST_F(TcTest, ATieFreezesTheBarAndANewMajorityRestartsIt)
{
    const int i = NEUTRAL_TERRITORY;
    place(0, TEAM_1, near(i));
    // 600 ticks are 10 s, half of the 20 s a lead of one needs.
    run_ticks(600);
    const float half = territory(i).capture_progress;
    EXPECT_NEAR(half, 0.5, 0.01);

    place(1, TEAM_2, near(i, -5.0f));
    run_ticks(300);
    // Compared exactly, since a rate of zero must leave the value untouched and not merely close.
    EXPECT_EQ(territory(i).capture_progress, half);
    EXPECT_EQ(territory(i).capturing_team, TEAM_1);

    place(2, TEAM_2, near(i, 5.0f));
    tc_update(NOW);
    EXPECT_EQ(territory(i).capturing_team, TEAM_2);
    // The old half is thrown away and the same tick already adds one step: 1/60 s out of 20 s is
    // 1/1200. The message still shows 0.0, because it goes out before that step.
    EXPECT_NEAR(territory(i).capture_progress, 1.0 / 1200, 1e-6);
    EXPECT_EQ(broadcast(),
              (std::vector<Bytes>{progress_bytes(i, TEAM_1, 1, 0.0f), progress_bytes(i, TEAM_1, 0, half),
                                  progress_bytes(i, TEAM_2, 1, 0.0f)}));
}

TEST_F(TcTest, ANewMajorityAtTheSameRateIsAnnouncedToo)
{
    const int i = NEUTRAL_TERRITORY;
    place(0, TEAM_1, near(i));
    run_ticks(300);
    // The rate is 1 before and after, so comparing rates alone would miss the change; the
    // capturing team has to be compared as well.
    players[0].team = TEAM_2; // in one tick team 1's lead of one becomes team 2's
    tc_update(NOW);
    EXPECT_EQ(territory(i).capturing_team, TEAM_2);
    EXPECT_EQ(territory(i).capture_rate, 1);
    EXPECT_EQ(broadcast(),
              (std::vector<Bytes>{progress_bytes(i, TEAM_1, 1, 0.0f), progress_bytes(i, TEAM_2, 1, 0.0f)}));
}

TEST_F(TcTest, DefendersDrainTheBarAndAnEmptyBarStaysQuiet)
{
    const int i = 1; // team 1's
    place(0, TEAM_2, near(i));
    run_ticks(300);
    // Kept because the message about the drain carries the value the bar had when the defenders
    // came.
    const float quarter = territory(i).capture_progress;
    EXPECT_NEAR(quarter, 0.25, 0.01);
    EXPECT_EQ(territory(i).capturing_team, TEAM_2);

    place(1, TEAM_1, near(i, 3.0f));
    place(2, TEAM_1, near(i, -3.0f));
    // Two defenders against one attacker give -1, which drains at the speed the bar was filled, so
    // 300 ticks undo 300. Stopping one short and then running two more leaves room for rounding,
    // and the bar must stop at zero and not go below.
    run_ticks(299);
    EXPECT_GT(territory(i).capture_progress, 0.0f);
    run_ticks(2);
    EXPECT_EQ(territory(i).capture_progress, 0.0f);

    players[0].alive = 0; // rate -2 on an empty bar: no news
    run_ticks(5);
    players[1].alive = 0;
    players[2].connected = 0; // nobody left: rate 0, still no news
    run_ticks(5);
    // The rates -2 and 0 were neither sent nor stored, so the last announced value stands.
    EXPECT_EQ(territory(i).capture_rate, -1);
    EXPECT_EQ(territory(i).holder, TEAM_1);
    EXPECT_EQ(broadcast(), (std::vector<Bytes>{progress_bytes(i, TEAM_2, 1, 0.0f),
                                               progress_bytes(i, TEAM_2, -1, quarter)}));
}

// A new rate that is not sent is not stored either. In the case with a stored 2 and nobody near,
// the new rate of 0 is dropped and 2 stays. With a stored 3 and two against one, the new rate of 1
// is positive and replaces it.
TEST_F(TcTest, OnAnEmptyBarOnlyAPositiveNewRateIsSent)
{
    struct Case {
        int32_t stored_rate;
        int attackers;
        int defenders;
        bool sent;
        int32_t rate_after;
    };
    const Case cases[] = {
        {0, 0, 1, false, 0},   {0, 1, 1, false, 0}, {0, 0, 3, false, 0}, {2, 0, 0, false, 2},
        {-1, 0, 1, false, -1}, {0, 1, 0, true, 1},  {3, 2, 1, true, 1},  {-2, 3, 0, true, 3},
    };
    const int i = 5; // team 2's
    for (const Case& c : cases) {
        // Removes the players of the case before, who would otherwise still be counted near the
        // territory.
        std::memset(players, 0, sizeof players);
        territory(i).capture_rate = c.stored_rate;
        territory(i).capture_progress = 0.0f;
        for (int k = 0; k < c.attackers; k++) place(k, TEAM_1, near(i, static_cast<float>(k)));
        // Defenders take slots from 10 up, so they never overwrite the attackers, who start at 0.
        for (int k = 0; k < c.defenders; k++) place(10 + k, TEAM_2, near(i, static_cast<float>(-k)));
        tc_update(NOW);
        EXPECT_EQ(territory(i).capture_rate, c.rate_after)
            << c.stored_rate << " " << c.attackers << "-" << c.defenders;
        // Collecting the messages also empties the outbox, so each case sees just its own.
        const std::vector<Bytes> sent = broadcast();
        if (c.sent)
            EXPECT_EQ(sent, std::vector<Bytes>{progress_bytes(i, TEAM_1, c.rate_after, 0.0f)});
        else
            EXPECT_TRUE(sent.empty()) << c.stored_rate << " " << c.attackers << "-" << c.defenders;
    }
}

TEST_F(TcTest, ACaptureMovesTheScore)
{
    struct Case {
        int territory;
        int32_t capturer;
        int32_t scores_after[2];
    };
    // Taking territory 1 from team 1 moves a point across, from 3-3 to 2-4. Taking the neutral one
    // only adds, giving 4-3.
    const Case cases[] = {{1, TEAM_2, {2, 4}}, {NEUTRAL_TERRITORY, TEAM_1, {4, 3}}};
    for (const Case& c : cases) {
        // Restores holders and scores, which the case before has changed.
        tc_init();
        GameObject& t = territory(c.territory);
        t.capturing_team = c.capturer;
        t.capture_rate = 2;
        // A bar of exactly 1.0 is already full. The state is set by hand so that the capture check
        // runs without any players or ticks.
        t.capture_progress = 1.0f;
        tc_check_captures();
        EXPECT_EQ(t.holder, c.capturer);
        EXPECT_TRUE(t.capture_rate == 0 && t.capture_progress == 0.0f);
        EXPECT_EQ(team_scores[0], c.scores_after[0]) << c.territory;
        EXPECT_EQ(team_scores[1], c.scores_after[1]) << c.territory;
        EXPECT_EQ(broadcast(), std::vector<Bytes>{territory_capture_bytes(c.territory, 0, c.capturer)});
    }
    // A full bar whose rate went negative waits for a positive rate.
    territory(4).capturing_team = TEAM_1;
    territory(4).capture_rate = -1;
    territory(4).capture_progress = 1.0f;
    tc_check_captures();
    EXPECT_EQ(territory(4).holder, TEAM_2);
}

TEST_F(TcTest, HoldingEveryTerritoryWinsAndStartsTheNextRound)
{
    for (int i = 0; i < 6; i++) territory(i).holder = TEAM_1;
    // The scores are kept apart from the holders, so both have to be set to agree. The capture
    // then makes it 7 to 0, which is the win.
    team_scores[TEAM_1] = 6;
    team_scores[TEAM_2] = 1;
    GameObject& last = territory(6);
    last.capturing_team = TEAM_1;
    last.capture_rate = 1;
    last.capture_progress = 1.0f;
    place(0, TEAM_2, near(6));
    place(1, TEAM_1, near(6, -4.0f));
    // Of the four players only the two living team members are spawned again. The dead one keeps
    // waiting for his own respawn time, and the one without a team is left alone.
    Player& dead = place(2, TEAM_1, near(6));
    dead.alive = 0;
    dead.respawn_time = NOW + 3;
    place(3, TEAM_NONE, near(6));
    const Vec3 unjoined_at = players[3].position;
    // A copy, as the new round writes fresh positions into the same object.
    const Vec3 old_flag = last.position;
    thrown_grenade_count = 2; // the grenades in flight outlive the win

    tc_check_captures();

    // Three all is the score of a fresh layout; the 7 to 0 is gone by the time the call returns.
    EXPECT_EQ(team_scores[TEAM_1], 3);
    EXPECT_EQ(team_scores[TEAM_2], 3);
    EXPECT_EQ(territory(NEUTRAL_TERRITORY).holder, TEAM_NEUTRAL);
    EXPECT_EQ(territory(6).holder, TEAM_2);
    EXPECT_FALSE(old_flag.x == territory(6).position.x && old_flag.y == territory(6).position.y);
    // The order is fixed: the winning capture first, then every territory of the new layout in
    // index order, then the spawned players by id.
    std::vector<Bytes> expected = {territory_capture_bytes(6, 1, TEAM_1)};
    for (int i = 0; i < 7; i++)
        expected.push_back(move_object_bytes(i, territory(i).holder, territory(i).position));
    for (int id : {0, 1}) {
        const Player& p = players[id];
        expected.push_back(
            create_player_bytes(p, {p.position.x, p.position.y, static_cast<float>(GROUND_Z)}));
    }
    EXPECT_EQ(broadcast(), expected);
    // Each back in the spawn area of a territory his team holds in the new round.
    for (int id : {0, 1}) {
        const Vec3& p = players[id].position;
        // The team holds several territories and the spawn may be at any of them, so one match is
        // enough. Areas include their lower bounds and exclude their upper ones.
        bool at_own = false;
        for (uint32_t i = 0; i < game_object_count; i++) {
            const AreaRect& a = territory(static_cast<int>(i)).area;
            at_own = at_own || (territory(static_cast<int>(i)).holder == players[id].team && p.x >= a.x0 &&
                                p.x < a.x1 && p.y >= a.y0 && p.y < a.y1);
        }
        EXPECT_TRUE(at_own) << id;
    }
    EXPECT_EQ(dead.alive, 0);
    EXPECT_EQ(dead.respawn_time, NOW + 3);
    EXPECT_EQ(thrown_grenade_count, 2);
    // The win leaves the count as it was, so it is put back by hand: no grenades were set up
    // behind it.
    thrown_grenade_count = 0;
    EXPECT_EQ(players[3].position.x, unjoined_at.x);
}

TEST_F(TcTest, SpawnAtTheNearestHeldTerritoryOrAtTerritoryZero)
{
    // Seven disjoint spawn areas, flags on one row.
    for (int i = 0; i < 7; i++) {
        // Flags stand 60 apart at x = 50.5, 110.5 and so on to 410.5, and the areas are 50 wide
        // with gaps of 20. The x where he spawns therefore tells which territory was chosen.
        territory(i).position = {50.5f + 60 * i, 200.5f, static_cast<float>(GROUND_Z)};
        territory(i).area = {10 + 70 * i, 20, 60 + 70 * i, 40};
    }
    struct Case {
        std::vector<int32_t> holders;
        float x; // where the player died
        int expected;
    };
    const int32_t N = TEAM_NEUTRAL;
    // Only flags his team holds compete. From x = 400 the flag of 6 at 410.5 is closest, but it is
    // the enemy's, so 2 at 170.5 wins. From 290.5 the flags of 3 and 5 are both 60 away, and the
    // lower index is taken.
    const Case cases[] = {
        {{0, 0, 0, N, 1, 1, 1}, 400.0f, 2}, {{1, 0, 1, 1, 0, 1, 1}, 300.0f, 4},
        {{1, 0, 1, 1, 0, 1, 1}, 50.0f, 1},  {{1, 0, 1, 0, 1, 1, 1}, 260.5f, 3}, // nearer to 3 than to 1
        {{1, 0, 1, 0, 1, 0, 1}, 290.5f, 3}, // 3 and 5 equally near: the lower index
        {{1, 1, 1, N, 1, 1, 1}, 400.0f, 0}, // holds nothing: territory 0, whoever holds it
        {{N, N, N, N, N, N, N}, 100.0f, 0},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 7; i++) territory(i).holder = c.holders[i];
        // The spawn measures from the position the player still has, so it must be the place of
        // death when tc_spawn_player is called. His y is equally far from all flags, which leaves
        // x to decide.
        Player& p = place(0, TEAM_1, {c.x, 210.0f, 10.0f});
        p.alive = 0;
        tc_spawn_player(p);
        const AreaRect& a = territory(c.expected).area;
        EXPECT_EQ(p.alive, 1);
        EXPECT_TRUE(p.position.x >= a.x0 && p.position.x < a.x1 && p.position.y >= a.y0 &&
                    p.position.y < a.y1)
            << c.x << " -> " << p.position.x;
        EXPECT_EQ(broadcast(),
                  std::vector<Bytes>{create_player_bytes(p, {p.position.x, p.position.y, GROUND_Z})});
    }
}

TEST_F(TcTest, RestockAtTheFlagOfAnyTerritory)
{
    struct Case {
        int territory;
        float dz; // eye height over the flag's voxel: touching when 0.25 < dz < 4.25
        bool restocked;
    };
    const Case cases[] = {
        {0, 2.4f, true},  // his team's
        {6, 2.4f, true},  // the enemy's
        {3, 2.4f, true},  // nobody's
        {3, 4.3f, false}, // above the touch box, though in the square
        {0, 0.2f, false},
    };
    for (const Case& c : cases) {
        tc_init();
        const Vec3& flag = territory(c.territory).position;
        Player& p = place(0, TEAM_1, {flag.x + 1.5f, flag.y - 1.5f, flag.z - c.dz});
        // Emptied so that a restock shows in the count, which it brings back to 3.
        p.grenades = 0;
        tc_update(NOW);
        // Holds in each case, even without a restock: nearness ignores height, while touching the
        // flag does not.
        EXPECT_EQ(territory(c.territory).players_near[TEAM_1], 1) << c.territory;
        std::vector<Bytes> restocks; // he may be capturing too
        // A lone player at a neutral or enemy flag also starts a capture, whose progress message
        // has to be filtered out.
        for (const Bytes& m : received_by(0))
            if (m[0] == MSG_RESTOCK) restocks.push_back(m);
        EXPECT_EQ(restocks, c.restocked ? std::vector<Bytes>{restock_bytes(0)} : std::vector<Bytes>{})
            << c.territory << " " << c.dz;
        EXPECT_EQ(p.grenades, c.restocked ? 3 : 0) << c.territory << " " << c.dz;
    }
}

TEST_F(TcTest, StateDataListsTheTerritoriesAndTheirCount)
{
    lay_map([](int32_t x, int32_t y) { return top_for_land(x, y, 131072); });
    tc_init(); // five territories
    // Was neutral after tc_init, so the message must report the current holder and not the first
    // layout.
    territory(2).holder = TEAM_2;
    // Non-zero leftovers in the unused slots would show up in the message if more than the five
    // territories in play were copied.
    for (int i = 5; i < MAX_GAME_OBJECTS; i++) territory(i).position = {1.0f, 2.0f, 3.0f}; // stale
    StateDataMsg msg{};
    tc_fill_state(msg);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&msg);
    EXPECT_EQ(b[11], 1);
    const uint8_t holders[5] = {0, 0, 1, 1, 1};
    for (int i = 0; i < 5; i++) {
        Vec3 v;
        // Records of 16 bytes start at offset 12: the position in the first 12, the holder in the
        // next, then three zero bytes. Territory 1, for example, has its position at 28 and its
        // holder at 40.
        std::memcpy(&v, b + 12 + 16 * i, sizeof v);
        EXPECT_TRUE(v.x == territory(i).position.x && v.y == territory(i).position.y &&
                    v.z == territory(i).position.z)
            << i;
        EXPECT_EQ(b[24 + 16 * i], holders[i]) << i;
        for (int k = 25; k < 28; k++) EXPECT_EQ(b[k + 16 * i], 0) << i;
    }
    // The unused records, from 92 up to the count at 268, must stay zero.
    for (int k = 12 + 16 * 5; k < 268; k++) ASSERT_EQ(b[k], 0) << k;
    uint32_t count;
    std::memcpy(&count, b + 268, 4);
    EXPECT_EQ(count, 5u);
    // tc_fill_state leaves the bytes before its own part as they were, zero from the initialiser.
    for (int k = 0; k < 11; k++) ASSERT_EQ(b[k], 0) << k;
}

} // namespace
