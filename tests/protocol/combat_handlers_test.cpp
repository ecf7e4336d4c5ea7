// Hits, reloads, team and weapon changes and throws, each a packet through
// the dispatcher, with what goes out read from the outbox.
#include "platform/clock.h"
#include "protocol/messages.h"
#include "protocol/session.h"
#include "rules/game_mode.h"
#include "rules/grenade.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "support/combat_records.h"
#include "support/outbox.h"
#include "support/server_reset.h"
#include "support/world_fixture.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Wall time in whole seconds, behind respawn times and grief stamps; NOW is the server clock,
// behind reload ends and fuses.
constexpr int64_t WALL_START = 90000;
constexpr double NOW = 40.0;
constexpr int32_t FULL = 1000; // a health no single hit takes away
constexpr int SHOOTER = 0;
constexpr int MATE = 1;   // team 1, as the shooter
constexpr int TARGET = 2; // team 2
constexpr int FAR = 3;    // team 2, 60 blocks off
constexpr int UNJOINED = 4;

// Lays out a flat world with five occupied slots, feeds packets to on_receive and leaves the
// results to be read from the players and the outbox. Tests that loop over cases call SetUp again
// for each one, so it has to rebuild the whole scene, whatever the last case left.
class CombatTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_server_state();
        // Heights count downwards: the ground at level 60 lies below the players at 30.
        lay_flat_map(60);
        fake_clock_enable(1000, WALL_START);
        server_clock = NOW;
        // 0 is a valid slot, the shooter's, so a holder of 0 would make him a carrier.
        game_objects[CTF_INTEL_TEAM1].holder = -1; // nobody carries an intel
        game_objects[CTF_INTEL_TEAM2].holder = -1;
        clear_outbox();
        outbox_enabled = true;
        // The shooter looks along +x at the target 10 blocks ahead.
        join(SHOOTER, TEAM_1, {100.0f, 100.0f, 30.0f});
        join(MATE, TEAM_1, {100.0f, 110.0f, 30.0f});
        join(TARGET, TEAM_2, {110.0f, 100.0f, 30.0f});
        join(FAR, TEAM_2, {160.0f, 100.0f, 30.0f});
        // Connected but on no team and not alive, as a client that has been admitted and has not
        // yet chosen.
        join(UNJOINED, TEAM_NONE, {100.0f, 90.0f, 30.0f}).alive = 0;
        // A hit counts only while the fire button is held, so the scene starts with it down.
        players[SHOOTER].input_fire = 1;
    }
    void TearDown() override
    {
        fake_clock_disable();
        reset_server_state();
    }

    // Fills the slot directly, without any packet, so the outbox stays empty. The reference lets
    // the caller change single fields afterwards.
    Player& join(int32_t id, int32_t team, Vec3 at)
    {
        Player& p = players[id];
        p.connected = 1;
        p.alive = 1;
        p.id = id;
        p.team = team;
        p.weapon = WEAPON_SEMI;
        p.health = FULL;
        p.grenades = MAX_GRENADES;
        p.position = at;
        p.eye = at;
        p.right = {0.0f, 1.0f, 0.0f};
        p.up = {0.0f, 0.0f, 1.0f};
        p.forward = {1.0f, 0.0f, 0.0f};
        p.peer = &peers[id];
        // An event carries a peer and no slot number; data leads from the peer to the player's id.
        peers[id].data = &p.id;
        return p;
    }

    // One packet of these bytes from slot `from`, as the session hands it on.
    void receive(int32_t from, const Bytes& bytes)
    {
        ENetEvent event{};
        event.type = ENET_EVENT_TYPE_RECEIVE;
        event.peer = &peers[from];
        // ENet copies the bytes into the packet, so a temporary list from the caller is enough.
        event.packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        on_receive(event);
    }
    void hit(int32_t from, int target, int hit_type)
    {
        receive(from, {MSG_HIT, uint8_t(target), uint8_t(hit_type)});
    }

    ENetPeer peers[MAX_PLAYERS] = {};
};

// The scene from SetUp is one in which the hit would count, as the next test shows, so a refusal
// here comes from the one thing the case spoils. The distance cases move only the target's
// position: his eye stays 10 blocks ahead of the shooter, which keeps the aim test out of the
// matter.
TEST_F(CombatTest, AHitFailingAnyOneCheckDoesNothing)
{
    const struct {
        const char* what;
        void (*spoil)(); // makes one check fail
        int target;
        int hit_type;
        size_t length;
    } cases[] = {
        {"fire not held", [] { players[SHOOTER].input_fire = 0; }, TARGET, HIT_TORSO, 3},
        {"dead shooter", [] { players[SHOOTER].alive = 0; }, TARGET, HIT_TORSO, 3},
        {"longer than a hit", [] {}, TARGET, HIT_TORSO, 4},
        {"target 32", [] {}, 32, HIT_TORSO, 3},
        {"dead target", [] { players[TARGET].alive = 0; }, TARGET, HIT_TORSO, 3},
        {"team mate two seconds after griefing",
         [] {
             players[TARGET].team = TEAM_1;
             // One second further back than the oldest stamp that still lets a team mate be hurt:
             // 89998 is refused here, 89999 is taken in the next test.
             players[TARGET].grief_time = WALL_START - 2;
         },
         TARGET, HIT_TORSO, 3},
        {"128.5 apart on x", [] { players[TARGET].position.x = 228.5f; }, TARGET, HIT_TORSO, 3},
        {"128.5 apart on y", [] { players[TARGET].position.y = -28.5f; }, TARGET, HIT_TORSO, 3},
        {"hit type 4", [] {}, TARGET, 4, 3},
        {"aim test refusing", [] { players[TARGET].eye.y = 103.0f; }, TARGET, HIT_TORSO, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.spoil();
        // The whole array is copied and compared as raw bytes, so a change to any field of any
        // player shows, not only to the target's health.
        Player before[MAX_PLAYERS];
        std::memcpy(before, players, sizeof players);
        Bytes bytes = {MSG_HIT, uint8_t(c.target), uint8_t(c.hit_type)};
        // A length of 3 leaves the message as it is; 4 adds a zero byte, which makes it too long
        // for a hit.
        bytes.resize(c.length);
        receive(SHOOTER, bytes);
        EXPECT_EQ(std::memcmp(before, players, sizeof players), 0);
        EXPECT_EQ(outbox_count(), 0);
    }
}

// Holds the accepted side of the limits in the test before. From 100, x = 228.0 is exactly 128
// away and passes where 228.5 did not, and likewise y = -28.0. Height does not count towards the
// distance, so a target at 230, 200 levels off, is still hurt.
TEST_F(CombatTest, AHitPassingEveryCheckHurtsTheTarget)
{
    const struct {
        const char* what;
        void (*arrange)();
    } cases[] = {
        {"an enemy", [] {}},
        {"a team mate in the second of his grief stamp",
         [] {
             players[TARGET].team = TEAM_1;
             players[TARGET].grief_time = WALL_START;
         }},
        {"a team mate in the second after it",
         [] {
             players[TARGET].team = TEAM_1;
             players[TARGET].grief_time = WALL_START - 1;
         }},
        {"128.0 apart on x", [] { players[TARGET].position.x = 228.0f; }},
        {"128.0 apart on y", [] { players[TARGET].position.y = -28.0f; }},
        {"200 apart vertically", [] { players[TARGET].position.z = 230.0f; }},
        // The source is where the shooter stands, not his eye.
        {"the shooter's eye above his position", [] { players[SHOOTER].position.z = 31.5f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.arrange();
        hit(SHOOTER, TARGET, HIT_TORSO);
        // 49 is the torso damage of the semi, the weapon join hands out.
        EXPECT_EQ(players[TARGET].health, FULL - 49);
        EXPECT_EQ(outbox_sends(), std::vector<Sent>{hit_to(TARGET, FULL - 49, 1, players[SHOOTER].position)})
            << "the target alone is told";
        EXPECT_TRUE(outbox_sent_only_with(ENET_PACKET_FLAG_RELIABLE));
    }
}

TEST_F(CombatTest, AHitDealsTheDamageOfTheShootersWeaponForTheBodyPart)
{
    // Torso, head, arms, legs.
    const int32_t damage[WEAPON_COUNT][HIT_TYPE_COUNT] = {
        {49, 100, 33, 33}, {24, 75, 16, 16}, {19, 33, 14, 14}};
    for (int32_t weapon = 0; weapon < WEAPON_COUNT; weapon++)
        for (int hit_type = 0; hit_type < HIT_TYPE_COUNT; hit_type++) {
            // Restores the target's health to 1000 before each shot, so the damage can be read
            // straight off: a head hit of 100 leaves 900, where a usual life of 100 would have
            // ended in a kill.
            SetUp();
            players[SHOOTER].weapon = weapon;
            players[TARGET].eye.z = 29.0f; // every part within the aim tube
            hit(SHOOTER, TARGET, hit_type);
            EXPECT_EQ(players[TARGET].health, FULL - damage[weapon][hit_type]) << weapon << " " << hit_type;
        }
}

// The mate and the target stand 10 blocks from the shooter and hear the reload; the far player, 60
// blocks off, and the shooter himself do not.
TEST_F(CombatTest, AWholeClipReloadIsToldToThePlayersNearItAndAShellReloadToNobody)
{
    const WeaponReloadMsg sent = {MSG_WEAPON_RELOAD, 17, 3, 40}; // the client's own id byte is replaced
    WeaponReloadMsg relayed = sent;
    relayed.player_id = SHOOTER;
    const struct {
        int32_t weapon;
        double wait;
        std::vector<Sent> told;
    } cases[] = {
        {WEAPON_SEMI, 2.5, {{MATE, bytes_of(relayed)}, {TARGET, bytes_of(relayed)}}},
        {WEAPON_SMG, 2.5, {{MATE, bytes_of(relayed)}, {TARGET, bytes_of(relayed)}}},
        {WEAPON_SHOTGUN, 0.5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weapon);
        SetUp();
        players[SHOOTER].weapon = c.weapon;
        players[SHOOTER].reload_end_time = NOW - 1.0; // a reload under way restarts
        receive(SHOOTER, bytes_of(sent));
        // The wait counts from the server clock and not from the old end: 40 + 2.5 = 42.5 for a
        // clip, 40.5 for a shell. Both waits are exact as floats, so the comparison can be exact
        // too.
        EXPECT_EQ(players[SHOOTER].reload_end_time, NOW + static_cast<double>(static_cast<float>(c.wait)));
        EXPECT_EQ(outbox_sends(), c.told);
        // With nothing sent the helper gives false, so the expected value depends on whether the
        // case tells anyone.
        EXPECT_EQ(outbox_sent_only_with(ENET_PACKET_FLAG_RELIABLE), !c.told.empty());
    }
    // Puts the end time back to 0, so that a 0 after the packet means the dead shooter's reload
    // was never written.
    SetUp();
    players[SHOOTER].alive = 0;
    receive(SHOOTER, bytes_of(sent));
    EXPECT_EQ(players[SHOOTER].reload_end_time, 0.0) << "the dead do not reload";
    EXPECT_EQ(outbox_count(), 0);
}

// Byte 1 of each message claims slot 9, yet the kill must fall on the shooter: the sender is known
// by his peer. Choosing the team or weapon he already has costs him his life just the same.
TEST_F(CombatTest, ATeamOrWeaponChangeKillsThenChanges)
{
    const struct {
        const char* what;
        Bytes message;
        int kill_type;
    } cases[] = {
        {"to the other team", {MSG_CHANGE_TEAM, 9, TEAM_2}, KILL_TEAM_CHANGE},
        {"to his own team", {MSG_CHANGE_TEAM, 9, TEAM_1}, KILL_TEAM_CHANGE},
        {"to the shotgun", {MSG_CHANGE_WEAPON, 9, WEAPON_SHOTGUN}, KILL_WEAPON_CHANGE},
        {"to his own weapon", {MSG_CHANGE_WEAPON, 9, WEAPON_SEMI}, KILL_WEAPON_CHANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Every slot starts at 4, so a credit given to anyone at all would show, the victim
        // included.
        for (Player& p : players) p.kills = 4;
        players[SHOOTER].health = MAX_HEALTH; // 100 takes a whole life
        receive(SHOOTER, c.message);
        const Player& p = players[SHOOTER];
        EXPECT_EQ(p.alive, 0);
        // 90000 + 5 = 90005 in wall time; the kill message carries the same 5 seconds.
        EXPECT_EQ(p.respawn_time, WALL_START + 5);
        // Byte 2 holds the team or weapon asked for, and he must have it already while he waits to
        // respawn.
        EXPECT_EQ(c.message[0] == MSG_CHANGE_TEAM ? p.team : p.weapon, c.message[2]);
        for (const Player& q : players) EXPECT_EQ(q.kills, 4) << "nobody is credited";
        EXPECT_EQ(outbox_sends(), std::vector<Sent>{kill_to_all(SHOOTER, SHOOTER, c.kill_type, 5)});
        EXPECT_TRUE(outbox_sent_only_with(ENET_PACKET_FLAG_RELIABLE));
    }
}

TEST_F(CombatTest, ACarriersTeamChangeDropsTheIntelBeforeTheKillAndThenChangesTeam)
{
    // He dies in his old team, which decides the intel he carries.
    game_objects[CTF_INTEL_TEAM2].holder = SHOOTER;
    // SetUp gives 1000, more than the 100 of a change takes, and he would live and keep the intel.
    players[SHOOTER].health = MAX_HEALTH;
    receive(SHOOTER, {MSG_CHANGE_TEAM, 0, TEAM_2});
    EXPECT_EQ(game_objects[CTF_INTEL_TEAM2].holder, -1);
    EXPECT_EQ(players[SHOOTER].team, TEAM_2);
    IntelDropMsg drop{};
    drop.type = MSG_INTEL_DROP;
    drop.player_id = SHOOTER;
    // His own x and y, with the height taken from the ground: 60 instead of the 30 he stands at.
    drop.position = {100.0f, 100.0f, 60.0f}; // on the ground below him
    // The sends are compared as an ordered list, so a kill told before the drop would fail.
    EXPECT_EQ(outbox_sends(), (std::vector<Sent>{{OUTBOX_ALL_PEERS, bytes_of(drop)},
                                                 kill_to_all(SHOOTER, SHOOTER, KILL_TEAM_CHANGE, 5)}));
}

TEST_F(CombatTest, FromTheDeadOrUnjoinedAChangeOnlyChanges)
{
    // The weapon change below relies on this too: he must still be dead after the first packet.
    players[SHOOTER].alive = 0;
    receive(SHOOTER, {MSG_CHANGE_TEAM, 0, TEAM_2});
    receive(SHOOTER, {MSG_CHANGE_WEAPON, 0, WEAPON_SMG});
    EXPECT_EQ(players[SHOOTER].team, TEAM_2);
    EXPECT_EQ(players[SHOOTER].weapon, WEAPON_SMG);
    receive(UNJOINED, {MSG_CHANGE_TEAM, 0, TEAM_1});
    EXPECT_EQ(players[UNJOINED].team, TEAM_1) << "the tick spawns him from here";
    EXPECT_EQ(players[UNJOINED].alive, 0);
    EXPECT_EQ(outbox_count(), 0);
}

TEST_F(CombatTest, AChangeOutsideTheTeamsOrWeaponsDoesNothing)
{
    // 2 and 3 are the first values past the last team and the last weapon. 0xff would be -1 if the
    // byte were read as signed, which a check for too large values alone would let through. The
    // third entry names a valid team but is one byte too long.
    const Bytes refused[] = {
        {MSG_CHANGE_TEAM, 0, 2},   {MSG_CHANGE_TEAM, 0, 0xff},   {MSG_CHANGE_TEAM, 0, TEAM_2, 0},
        {MSG_CHANGE_WEAPON, 0, 3}, {MSG_CHANGE_WEAPON, 0, 0xff},
    };
    for (const Bytes& b : refused) {
        // The scene is not rebuilt between messages, since a refused one must leave nothing
        // behind.
        receive(SHOOTER, b);
        EXPECT_EQ(players[SHOOTER].alive, 1) << int(b[0]) << " " << int(b[2]);
    }
    EXPECT_EQ(players[SHOOTER].team, TEAM_1);
    EXPECT_EQ(players[SHOOTER].weapon, WEAPON_SEMI);
    EXPECT_EQ(outbox_count(), 0);
}

// A throw as a client might send it. The id, position and velocity are values no player in the
// scene has, so any of them turning up in the server's grenade or its relay would show.
GrenadeMsg throw_of(float fuse)
{
    GrenadeMsg m{};
    m.type = MSG_GRENADE;
    m.player_id = 23;
    m.fuse = fuse;
    m.position = {1.0f, 2.0f, 3.0f}; // not used: the server holds the thrower's eye
    // Not used either: the grenade's velocity comes from the thrower's own velocity and view.
    m.velocity = {4.0f, 5.0f, 6.0f};
    return m;
}

TEST_F(CombatTest, AThrowStartsAtTheEyeWithTheVelocityPlusTheViewAndIsToldToTheOthers)
{
    for (const int32_t alive : {1, 0}) {
        SCOPED_TRACE(alive ? "alive" : "dead");
        SetUp();
        Player& p = players[SHOOTER];
        p.alive = alive; // a dead player with grenades left still throws
        p.eye = {100.25f, 100.5f, 29.75f};
        p.velocity = {0.5f, -0.25f, 0.125f};
        p.forward = {0.6f, 0.0f, -0.8f};
        // With five in flight the new grenade has to land at index 5 and leave those before it
        // alone.
        thrown_grenade_count = 5;
        receive(SHOOTER, bytes_of(throw_of(2.5f)));

        ASSERT_EQ(thrown_grenade_count, 6);
        const Grenade& g = thrown_grenades[5];
        // About 1.1, -0.25 and -0.675. The sums are made in double and rounded to float once,
        // since the checks below are exact and a different rounding could miss by the last bit.
        const Vec3 v = {static_cast<float>(0.5 + static_cast<double>(0.6f)), -0.25f,
                        static_cast<float>(0.125 - static_cast<double>(0.8f))};
        EXPECT_EQ(g.position.x, p.eye.x);
        EXPECT_EQ(g.position.y, p.eye.y);
        EXPECT_EQ(g.position.z, p.eye.z);
        EXPECT_EQ(g.velocity.x, v.x);
        EXPECT_EQ(g.velocity.y, v.y);
        EXPECT_EQ(g.velocity.z, v.z);
        // 40 + 2.5 = 42.5 on the server clock.
        EXPECT_EQ(g.explode_time, NOW + 2.5);
        EXPECT_EQ(g.owner, SHOOTER);
        EXPECT_EQ(p.grenades, MAX_GRENADES - 1);

        // Of what the client sent, only the type and the fuse survive in the relay.
        GrenadeMsg relayed = throw_of(2.5f);
        relayed.player_id = SHOOTER;
        relayed.position = p.eye;
        relayed.velocity = v;
        const Bytes b = bytes_of(relayed);
        // Distance does not matter here: the far player is told too, unlike for a reload. The
        // thrower and the unjoined client are left out.
        EXPECT_EQ(outbox_sends(), (std::vector<Sent>{{MATE, b}, {TARGET, b}, {FAR, b}}));
        EXPECT_TRUE(outbox_sent_only_with(ENET_PACKET_FLAG_RELIABLE));
    }
}

TEST_F(CombatTest, AFuseOfZeroOrLessOrUpToTheBoundIsTaken)
{
    // A fuse of -3 gives an explosion time of 37, already past at 40, and the throw is accepted
    // all the same.
    for (const float fuse : {0.0f, -3.0f, MAX_GRENADE_FUSE}) {
        SetUp();
        receive(SHOOTER, bytes_of(throw_of(fuse)));
        ASSERT_EQ(thrown_grenade_count, 1) << fuse;
        EXPECT_EQ(thrown_grenades[0].explode_time, NOW + fuse);
    }
}

TEST_F(CombatTest, ARefusedThrowKeepsTheStockAndTellsNobody)
{
    const float inf = std::numeric_limits<float>::infinity();
    // nextafter gives the smallest float above the bound, so together with the test before, which
    // takes the bound itself, it pins the limit to a single step. The cases with a bad message
    // have 3 grenades and none in flight, so neither the stock nor the count can be what refuses
    // them.
    const struct {
        const char* what;
        int32_t grenades;
        int32_t in_flight;
        Bytes message;
    } cases[] = {
        {"no grenade left", 0, 0, bytes_of(throw_of(2.0f))},
        {"64 in flight", 3, MAX_THROWN_GRENADES, bytes_of(throw_of(2.0f))},
        {"a fuse that is not a number", 3, 0, bytes_of(throw_of(std::nanf("")))},
        {"an infinite fuse", 3, 0, bytes_of(throw_of(inf))},
        {"a fuse beyond the bound", 3, 0, bytes_of(throw_of(std::nextafter(MAX_GRENADE_FUSE, inf)))},
        {"an hour's fuse", 3, 0, bytes_of(throw_of(3600.0f))},
        {"longer than a throw", 3, 0,
         [] {
             // A valid throw with one zero byte more, so that only its length is wrong.
             Bytes b = bytes_of(throw_of(2.0f));
             b.push_back(0);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        players[SHOOTER].grenades = c.grenades;
        // Only the count is set; no grenades are laid out behind it, as a refusal depends on the
        // number alone.
        thrown_grenade_count = c.in_flight;
        receive(SHOOTER, c.message);
        EXPECT_EQ(thrown_grenade_count, c.in_flight);
        // A refused throw must not cost a grenade.
        EXPECT_EQ(players[SHOOTER].grenades, c.grenades);
        EXPECT_EQ(outbox_count(), 0);
    }
}

} // namespace
