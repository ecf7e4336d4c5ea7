// The join, block-action and chat handlers through the dispatcher, on
// stand-in peers, with what they send read from the outbox.
#include "admin/lists.h"
#include "admin/removal.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "protocol/messages.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "shell/round.h"
#include "support/handler_fixture.h"
#include "support/world_fixture.h"
#include "world/queries.h"

#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Received = std::vector<Bytes>;

// True when the point is the exact centre of a column in the area, whose upper bounds are
// exclusive: for x0 40 and x1 80, 40.5 to 79.5 pass and 80.5 fails. 0.5 has an exact float form,
// so comparing with == is sound here. z is not looked at, so callers check it themselves.
bool inside(const AreaRect& area, const Vec3& point)
{
    const float fx = point.x - static_cast<float>(static_cast<int32_t>(point.x));
    const float fy = point.y - static_cast<float>(static_cast<int32_t>(point.y));
    return fx == 0.5f && fy == 0.5f && point.x >= area.x0 && point.x < area.x1 && point.y >= area.y0 &&
           point.y < area.y1;
}

// The create-player message every peer receives for a join.
Bytes create_player(int32_t id, int32_t weapon, int32_t team, Vec3 at, const char* name)
{
    CreatePlayerMsg m{};
    m.type = MSG_CREATE_PLAYER;
    m.player_id = static_cast<uint8_t>(id);
    m.weapon = static_cast<uint8_t>(weapon);
    m.team = static_cast<uint8_t>(team);
    m.position = at;
    // Nothing checks the length here, so the name and its terminator must fit the message's name
    // field.
    strcpy(m.name, name);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&m);
    // The message ends right after the name's terminator: 16 bytes before the name, its letters,
    // one zero. "ab" gives 19 bytes.
    return Bytes(p, p + 17 + strlen(name));
}

// The point a create-player message carries.
Vec3 position_in(const Bytes& create)
{
    Vec3 v{};
    // A message too short to hold a position yields the zero vector, which inside() rejects
    // because its fractions are 0 and not 0.5.
    if (create.size() >= 16) memcpy(&v, create.data() + 4, sizeof v);
    return v;
}

// The first value of the 15-bit generator after srand15(seed).
int32_t first_random(uint32_t seed)
{
    // Unsigned arithmetic wraps at 32 bits, as the generator needs. Seed 1 gives 214013 + 2531011
    // = 2745024, and shifted right by 16 that is 41.
    return static_cast<int32_t>(((seed * 214013u + 2531011u) >> 16) & 0x7fff);
}

class JoinTest : public HandlerTest {};

} // namespace

TEST_F(JoinTest, CaptureTheFlagSpawnsInTheTeamsAreaAndTellsEveryPeer)
{
    for (int32_t team : {TEAM_1, TEAM_2}) {
        // Each team joins from a slot of its own, because a slot that already has a team would
        // have its join ignored.
        const int32_t id = 3 + team;
        Player& p = admit(id);
        receive(id, join_bytes(team, WEAPON_SMG, "ab"));
        const Received sent = outbox_messages_to(OUTBOX_ALL_PEERS);
        // This has to be an ASSERT: sent[0] is read below, and a failed EXPECT would carry on into
        // an empty vector.
        ASSERT_EQ(sent.size(), 1u);
        // The spawn column is random, so the position is read back from the message and judged on
        // its own by the next two checks. It then goes into the expected message, which leaves the
        // comparison to prove the remaining bytes.
        const Vec3 at = position_in(sent[0]);
        EXPECT_TRUE(inside(spawn_areas[team], at)) << at.x << "," << at.y;
        EXPECT_EQ(at.z, static_cast<float>(GROUND_Z)) << "the column's top";
        EXPECT_EQ(sent[0], create_player(id, WEAPON_SMG, team, at, "ab"));
        EXPECT_EQ(outbox_count(), 1) << "nothing else, to nobody";
        EXPECT_TRUE(outbox_sent_only_with(ENET_PACKET_FLAG_RELIABLE));
        EXPECT_EQ(p.team, team);
        EXPECT_EQ(p.weapon, WEAPON_SMG);
        EXPECT_EQ(p.alive, 1);
        EXPECT_EQ(p.tool, TOOL_GUN);
        EXPECT_EQ(p.block_colour, 0x7f7f7fu);
        EXPECT_EQ(p.kills, 0);
        EXPECT_EQ(p.admin, 0);
        EXPECT_EQ(p.position.x, at.x);
        EXPECT_EQ(p.position.y, at.y);
        clear_outbox();
    }
}

TEST_F(JoinTest, TerritoryControlSpawnsAtATerritoryOfTheTeamDrawnByOneRandomValue)
{
    install_game_mode(GAME_MODE_TC);
    const int32_t holders[] = {TEAM_1, TEAM_2, TEAM_1, TEAM_NEUTRAL, TEAM_1};
    game_object_count = 5;
    for (int32_t i = 0; i < 5; i++) {
        game_objects[i].holder = holders[i];
        // The x ranges are 40 to 80, 120 to 160 and so on up to 360 to 400. The gaps of 40 columns
        // mean that a spawn point can belong to one territory only.
        game_objects[i].area = {40 + 80 * i, 200, 80 + 80 * i, 260}; // apart from each other
    }
    // The indices of the territories TEAM_1 holds, in ascending order. The order matters, since
    // the random value selects a place in this list and not a territory number.
    const std::vector<int32_t> held = {0, 2, 4};
    for (uint32_t seed = 1; seed <= 12; seed++) {
        const int32_t id = static_cast<int32_t>(seed % 8);
        admit(id);
        // Seeding comes after admit() so that the join's first draw is the first value of this
        // seed, whatever admission may do.
        srand15(seed);
        receive(id, join_bytes(TEAM_1, WEAPON_SEMI, "t"));
        const Received sent = outbox_messages_to(OUTBOX_ALL_PEERS);
        ASSERT_EQ(sent.size(), 1u);
        // For seed 1 the first value is 41, and 41 % 3 = 2 selects held[2], which is territory 4
        // with x from 360 to 400.
        const int32_t expected = held[static_cast<size_t>(first_random(seed)) % held.size()];
        EXPECT_TRUE(inside(game_objects[expected].area, position_in(sent[0])))
            << "seed " << seed << ": territory " << expected;
        EXPECT_EQ(position_in(sent[0]).z, static_cast<float>(GROUND_Z));
        // Twelve seeds share eight slots, so seed 9 is back in slot 1. Without a blank record its
        // join would be ignored as a second one.
        players[id] = Player{};
        clear_outbox();
    }

    // Team 2 holds nothing now: territory 0's area.
    game_objects[1].holder = TEAM_NEUTRAL;
    // The generator is not seeded again, so the fallback to territory 0 has to hold for whatever
    // values come next.
    for (int32_t id = 10; id < 14; id++) {
        admit(id);
        receive(id, join_bytes(TEAM_2, WEAPON_SEMI, "t"));
        const Received sent = outbox_messages_to(OUTBOX_ALL_PEERS);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(inside(game_objects[0].area, position_in(sent[0])));
        clear_outbox();
    }
}

TEST_F(JoinTest, AnyOtherModeSpawnsOnTheMiddleColumn)
{
    // The middle column gets a top of its own at 20, so the expected z shows that the height is
    // read from that column and not from the ground level around it.
    set_column_runs(256, 256, {20, 64});
    game_mode = 7;
    admit(2);
    receive(2, join_bytes(TEAM_2, WEAPON_SHOTGUN, "m"));
    EXPECT_EQ(outbox_messages_to(OUTBOX_ALL_PEERS),
              Received{create_player(2, WEAPON_SHOTGUN, TEAM_2, {256.5f, 256.5f, 20.0f}, "m")});
}

TEST_F(JoinTest, OutOfRangeTeamOrWeaponAndOversizedMessagesLeaveThePlayerUnjoined)
{
    Bytes too_long = join_bytes(TEAM_1, WEAPON_SEMI, "fifteen_letters");
    // 28 bytes is the longest join accepted: 12 before the name, fifteen letters and the
    // terminator. The check makes sure that the single byte added next is what takes it over the
    // limit.
    ASSERT_EQ(too_long.size(), 28u);
    too_long.push_back(0);
    const Bytes cases[] = {join_bytes(2, WEAPON_SEMI, "x"), join_bytes(-1, WEAPON_SEMI, "x"),
                           join_bytes(TEAM_1, 3, "x"), join_bytes(TEAM_2, 255, "x"), too_long};
    // One slot takes all the cases. A join wrongly accepted would leave its team set and so fail
    // the cases after it as well.
    Player& p = admit(6);
    for (const Bytes& bytes : cases) {
        receive(6, bytes);
        EXPECT_EQ(p.team, TEAM_NONE);
        EXPECT_EQ(p.alive, 0);
        EXPECT_STREQ(p.name, "");
        EXPECT_EQ(outbox_count(), 0);
    }
}

TEST_F(JoinTest, ASecondJoinIsIgnoredUntilAMapChangeResetsTheTeam)
{
    Player& p = join(4, TEAM_1, "first");
    // A new player has no kills, so a value other than 0 is needed to notice a second join that
    // starts the record afresh.
    p.kills = 3;
    receive(4, join_bytes(TEAM_2, WEAPON_SMG, "second"));
    EXPECT_EQ(p.team, TEAM_1);
    EXPECT_STREQ(p.name, "first");
    EXPECT_EQ(p.kills, 3);
    EXPECT_EQ(outbox_count(), 0);

    // The slot is not admitted again: the same connection may join once more because the reset has
    // put its team back to TEAM_NONE.
    reset_round();
    receive(4, join_bytes(TEAM_2, WEAPON_SMG, "second"));
    EXPECT_EQ(p.team, TEAM_2);
    EXPECT_STREQ(p.name, "second");
    EXPECT_EQ(outbox_messages_to(OUTBOX_ALL_PEERS).size(), 1u);
}

TEST_F(JoinTest, OnlyTheExactNameNemloGetsTheSlotNumber)
{
    struct Case {
        int32_t slot;
        const char* sent;
        const char* stored;
    };
    // The slot number is appended for one-digit and two-digit slots alike. Another case, an added
    // digit or a leading space makes it a different name, which is stored as sent.
    const Case cases[] = {{0, "Nemlo", "Nemlo0"}, {12, "Nemlo", "Nemlo12"}, {31, "Nemlo", "Nemlo31"},
                          {5, "nemlo", "nemlo"},  {6, "Nemlo1", "Nemlo1"},  {7, " Nemlo", " Nemlo"}};
    for (const Case& c : cases) {
        admit(c.slot);
        receive(c.slot, join_bytes(TEAM_1, WEAPON_SEMI, c.sent));
        EXPECT_STREQ(players[c.slot].name, c.stored);
        const Received sent = outbox_messages_to(OUTBOX_ALL_PEERS);
        ASSERT_EQ(sent.size(), 1u);
        // The name starts at byte 16 of the message. The other players must be told the stored
        // name, number included, and not the one the client sent.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data()) + 16), c.stored);
        clear_outbox();
    }
}

TEST_F(JoinTest, ANameOfSixteenLettersKeepsFifteen)
{
    Bytes bytes = join_bytes(TEAM_1, WEAPON_SEMI, "");
    // Cutting back to the start of the name also drops the terminator that join_bytes wrote, so
    // the sixteen letters that follow fill the field to its end.
    bytes.resize(offsetof(ExistingPlayerMsg, name));
    bytes.resize(28, 'n'); // the whole name field, with no terminator
    admit(1);
    receive(1, bytes);
    EXPECT_STREQ(players[1].name, "nnnnnnnnnnnnnnn");
}

TEST_F(JoinTest, AListedAddressMakesTheJoinerAnAdminAndACommentedOneDoesNot)
{
    // The first line names slot 3's address behind a comment sign. The second has leading blanks,
    // a tab and a trailing comment around slot 2's address, none of which may stop the match.
    dir.write(ADMIN_LIST_FILE, "# " + admitted_address(3) + "\n  " + admitted_address(2) + "\t# boss\n");
    Player& listed = admit(2);
    Player& commented = admit(3);
    receive(2, join_bytes(TEAM_1, WEAPON_SEMI, "boss"));
    // Everybody learns of the joiner before he is told of his rights.
    const Received joiner = received_by(2);
    // received_by() merges what went to every peer with what went to this slot alone, in sending
    // order. outbox_messages_to(2), used further down, returns the second kind only.
    ASSERT_EQ(joiner.size(), 2u);
    EXPECT_EQ(joiner[0][0], MSG_CREATE_PLAYER);
    EXPECT_EQ(joiner[1], player_notice(2, 27));
    receive(3, join_bytes(TEAM_2, WEAPON_SEMI, "other"));
    EXPECT_EQ(listed.admin, 1);
    EXPECT_EQ(commented.admin, 0);
    EXPECT_EQ(outbox_messages_to(2), Received{player_notice(2, 27)});
    EXPECT_TRUE(outbox_messages_to(3).empty());
    EXPECT_NE(console.text().find("boss is now an admin."), std::string::npos);

    // Rights last until the next join, which grants them only from the list.
    dir.write(ADMIN_LIST_FILE, "");
    // The reset lets slot 2 join again. The emptied list then counts without any reload call,
    // because the join itself consults the file.
    reset_round();
    receive(2, join_bytes(TEAM_1, WEAPON_SEMI, "boss"));
    EXPECT_EQ(listed.admin, 0);
}

namespace {

// A test puts slot 1 in a known state with equip(), passes a message to receive() and reads the
// result from relayed() and from builder, which points at the live record. equip() belongs before
// each case: it writes the record directly and clears the spam count, which would otherwise add up
// over the cases until the twelfth action kicked the player.
class BlockActionTest : public HandlerTest {
  protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        builder = &join(1, TEAM_1);
        join(2, TEAM_2);
        admit(3); // hears only what goes to every peer
    }
    // Slot 1 with this tool and stock, standing at `at`.
    void equip(int32_t tool, int32_t blocks = 10, Vec3 at = {100.5f, 100.5f, 37.5f})
    {
        builder->tool = tool;
        builder->blocks = blocks;
        builder->position = builder->eye = at;
        builder->spam_count = 0;
    }
    // What the action relayed: the message as slot 1 sent it, with his id.
    Received relayed() { return outbox_messages_to(OUTBOX_ALL_PEERS); }
    Player* builder = nullptr;
};

} // namespace

TEST_F(BlockActionTest, CoordinatesOutsideTheEditableMapAreRefused)
{
    struct Case {
        int32_t x, y, z;
        bool applied;
    };
    // x and y may run from 0 to 511 but z only from 0 to 62, so level 63, the lowest of the map,
    // cannot be edited. INT32_MIN stands for coordinates far outside.
    const Case cases[] = {
        {10, 10, 62, true},   {10, 10, 63, false}, {10, 10, -1, false},       {511, 10, 50, true},
        {512, 10, 50, false}, {-1, 10, 50, false}, {10, 511, 50, true},       {10, 512, 50, false},
        {10, -1, 50, false},  {0, 0, 0, true},     {INT32_MIN, 0, 50, false},
    };
    for (const Case& c : cases) {
        // Ground from level 0 down makes the target voxel solid in each accepted case, even at
        // 0,0,0, and repairs what the previous case removed.
        lay_flat_map(0);
        // The block tool suits this test because its actions count as spam, unlike the gun's, and
        // have no reach limit, unlike the spade's. The range alone decides.
        equip(TOOL_BLOCK);
        // The message claims player id 9, while the expected relay carries 1: the id is taken from
        // the connection and not from the client.
        receive(1, block_bytes(BLOCK_ACTION_DESTROY, c.x, c.y, c.z, 9));
        const Received expected =
            c.applied ? Received{block_bytes(BLOCK_ACTION_DESTROY, c.x, c.y, c.z, 1)} : Received{};
        EXPECT_EQ(relayed(), expected) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(outbox_count(), c.applied ? 1 : 0);
        // outbox_sent_only_with() is false for an empty outbox, so a refused action expects false
        // here.
        EXPECT_EQ(outbox_sent_only_with(ENET_PACKET_FLAG_RELIABLE), c.applied);
        // The range is checked before the action counts as spam.
        EXPECT_EQ(builder->spam_count, c.applied ? 1 : 0);
        if (c.applied) {
            EXPECT_EQ(is_voxel_solid(c.x, c.y, c.z), 0);
        }
        clear_outbox();
    }
}

TEST_F(BlockActionTest, TheSpadeReachesFourBlocksOnEachAxisFromTheBlocksCentre)
{
    struct Case {
        float dx, dy, dz; // block centre minus position
        bool applied;
    };
    // Exactly 4 on all three axes at once still passes, so each axis is compared alone and no
    // straight-line distance is used. Anything beyond 4 on a single axis, even by 0.0001, is
    // refused.
    const Case cases[] = {
        {4.0f, 4.0f, 4.0f, true},   {-4.0f, -4.0f, -4.0f, true}, {4.5f, 0.0f, 0.0f, false},
        {0.0f, -4.5f, 0.0f, false}, {0.0f, 0.0f, 4.5f, false},   {0.0f, 0.0f, -4.0001f, false},
    };
    const int32_t x = 100, y = 100, z = 45;
    for (const Case& c : cases) {
        lay_flat_map(GROUND_Z);
        // The position is worked back from the wanted offset: for dx = 4 the block's centre 100.5
        // puts the player at 96.5.
        equip(TOOL_SPADE, 10, {x + 0.5f - c.dx, y + 0.5f - c.dy, z + 0.5f - c.dz});
        receive(1, block_bytes(BLOCK_ACTION_DESTROY, x, y, z));
        EXPECT_EQ(relayed().size(), c.applied ? 1u : 0u) << c.dx << "," << c.dy << "," << c.dz;
        EXPECT_EQ(is_voxel_solid(x, y, z), c.applied ? 0 : 1);
        EXPECT_EQ(builder->blocks, c.applied ? 11 : 10);
        EXPECT_EQ(builder->spam_count, 1) << "counted before the reach is checked";
        clear_outbox();
    }
    // Other tools reach anywhere.
    for (int32_t tool : {TOOL_BLOCK, TOOL_GUN, TOOL_GRENADE}) {
        equip(tool, 10, {400.5f, 400.5f, 10.0f});
        // The map is not laid again between the tools, so the second and third destroys hit a
        // voxel that is already gone and are relayed all the same.
        receive(1, block_bytes(BLOCK_ACTION_DESTROY, x, y, z + 1));
        EXPECT_EQ(relayed().size(), 1u) << "tool " << tool;
        clear_outbox();
    }
}

TEST_F(BlockActionTest, OnlyTheSpadesSingleDestroyGainsABlockUpToFifty)
{
    struct Case {
        int32_t tool;
        uint8_t action;
        int32_t before, after;
    };
    const Case cases[] = {
        {TOOL_SPADE, BLOCK_ACTION_DESTROY, 49, 50}, {TOOL_SPADE, BLOCK_ACTION_DESTROY, 50, 50},
        {TOOL_SPADE, BLOCK_ACTION_DESTROY, 0, 1},   {TOOL_GUN, BLOCK_ACTION_DESTROY, 40, 40},
        {TOOL_BLOCK, BLOCK_ACTION_DESTROY, 40, 40}, {TOOL_SPADE, BLOCK_ACTION_DESTROY_VERTICAL, 49, 49},
        {TOOL_SPADE, BLOCK_ACTION_BUILD, 49, 48},   {TOOL_BLOCK, BLOCK_ACTION_BUILD, 1, 0},
    };
    for (const Case& c : cases) {
        lay_flat_map(GROUND_Z);
        equip(c.tool, c.before);
        // equip() stands the player in this column at z 37.5, and the block's centre is at 41.5.
        // That is exactly 4 away, the last distance the spade can reach.
        receive(1, block_bytes(c.action, 100, 100, 41));
        EXPECT_EQ(builder->blocks, c.after) << "tool " << c.tool << " action " << int(c.action);
        // Every case is relayed, also the destroy at 50 blocks: a full stock stops the gain and
        // not the action.
        EXPECT_EQ(relayed().size(), 1u);
        clear_outbox();
    }
}

TEST_F(BlockActionTest, ABuildWithoutStockOrAnUnknownActionChangesNothingAndReachesNobody)
{
    equip(TOOL_BLOCK, 0);
    // z grows downwards, so GROUND_Z - 1 is the air just above the surface, and a build that went
    // through would show as a solid voxel.
    receive(1, block_bytes(BLOCK_ACTION_BUILD, 100, 100, GROUND_Z - 1));
    EXPECT_EQ(is_voxel_solid(100, 100, GROUND_Z - 1), 0);
    EXPECT_EQ(builder->blocks, 0);
    EXPECT_EQ(outbox_count(), 0);
    EXPECT_EQ(builder->spam_count, 1) << "counted all the same";

    // The grenade action has a constant of its own, yet it is turned away like the undefined
    // values when it arrives in a block-action message.
    for (uint8_t action : {BLOCK_ACTION_GRENADE, uint8_t{4}, uint8_t{255}}) {
        equip(TOOL_BLOCK, 10);
        receive(1, block_bytes(action, 100, 100, GROUND_Z));
        EXPECT_EQ(is_voxel_solid(100, 100, GROUND_Z), 1);
        EXPECT_EQ(builder->blocks, 10);
        EXPECT_EQ(outbox_count(), 0) << "action " << int(action);
    }

    // A build into a solid voxel costs a block and is relayed.
    equip(TOOL_BLOCK, 5);
    receive(1, block_bytes(BLOCK_ACTION_BUILD, 100, 100, GROUND_Z));
    EXPECT_EQ(builder->blocks, 4);
    EXPECT_EQ(relayed(), Received{block_bytes(BLOCK_ACTION_BUILD, 100, 100, GROUND_Z, 1)});
}

TEST_F(BlockActionTest, ADeadPlayerOrAnOversizedMessageDoesNothing)
{
    equip(TOOL_BLOCK);
    builder->alive = 0;
    receive(1, block_bytes(BLOCK_ACTION_DESTROY, 100, 100, GROUND_Z));
    // He is alive again before the second message, so that only its extra byte can be the reason
    // for ignoring it.
    builder->alive = 1;
    Bytes long_one = block_bytes(BLOCK_ACTION_DESTROY, 100, 100, GROUND_Z);
    long_one.push_back(0);
    receive(1, long_one);
    EXPECT_EQ(is_voxel_solid(100, 100, GROUND_Z), 1);
    // Neither message counts as spam. Chat differs: an oversized chat message is ignored but still
    // counted.
    EXPECT_EQ(builder->spam_count, 0);
    EXPECT_EQ(outbox_count(), 0);
}

TEST_F(BlockActionTest, ADestroyOnTheOwnHalfStampsTheGriefTime)
{
    struct Case {
        int32_t team, x;
        bool stamped;
    };
    // The halves meet between x 255 and 256: team 1 owns 0 to 255, team 2 owns 256 to 511. The
    // cases take both sides of that line and the two outer edges.
    const Case cases[] = {
        {TEAM_1, 255, true}, {TEAM_1, 256, false}, {TEAM_2, 255, false},
        {TEAM_2, 256, true}, {TEAM_1, 0, true},    {TEAM_2, 511, true},
    };
    set_wall_clock(START + 5);
    for (uint8_t action : {BLOCK_ACTION_DESTROY, BLOCK_ACTION_DESTROY_VERTICAL, BLOCK_ACTION_BUILD}) {
        for (const Case& c : cases) {
            equip(TOOL_BLOCK);
            builder->team = c.team;
            builder->grief_time = 0;
            // The map is not restored between cases, so team 2's destroy at x 256 finds the voxel
            // team 1 has just removed. The stamp depends on the action, the team and x, not on a
            // block being there.
            receive(1, block_bytes(action, c.x, 100, 50));
            const bool stamped = c.stamped && action != BLOCK_ACTION_BUILD;
            EXPECT_EQ(builder->grief_time, stamped ? START + 5 : 0)
                << "team " << c.team << " x " << c.x << " action " << int(action);
        }
    }
}

TEST_F(BlockActionTest, AVerticalDestroyRemovesTheLevelsAroundZ)
{
    struct Case {
        int32_t z;
        std::vector<int32_t> removed;
    };
    // The levels are z - 1, z and z + 1, kept within 0 to 61. At z 62 only 61 goes, although a
    // single destroy can remove level 62.
    const Case cases[] = {{30, {29, 30, 31}}, {0, {0, 1}}, {62, {61}}};
    for (const Case& c : cases) {
        // With every level solid beforehand, the air found in the scan below is exactly what this
        // action removed.
        lay_flat_map(0);
        equip(TOOL_BLOCK);
        receive(1, block_bytes(BLOCK_ACTION_DESTROY_VERTICAL, 300, 20, c.z));
        std::vector<int32_t> air;
        for (int32_t z = 0; z < 64; z++)
            if (!is_voxel_solid(300, 20, z)) air.push_back(z);
        EXPECT_EQ(air, c.removed) << "z " << c.z;
        EXPECT_EQ(relayed(), Received{block_bytes(BLOCK_ACTION_DESTROY_VERTICAL, 300, 20, c.z, 1)});
        clear_outbox();
    }
}

namespace {

class SpamTest : public HandlerTest {};

} // namespace

TEST_F(SpamTest, TheTwelfthCountedMessageInOneSecondKicksItsSender)
{
    struct Case {
        const char* what;
        int32_t tool;
        Bytes message;
    };
    // The four kinds share one counter. The spade's target has its centre at 41.5, 3.5 below the
    // sender's 38.0, so its destroys are within reach and end up counted like the rest.
    const Case cases[] = {
        {"chat", TOOL_GUN, chat_bytes(CHAT_ALL, "hi")},
        {"slash command", TOOL_GUN, chat_bytes(CHAT_ALL, "/nothing")},
        {"block action with the block tool", TOOL_BLOCK, block_bytes(BLOCK_ACTION_DESTROY, 10, 10, 50)},
        {"block action with the spade", TOOL_SPADE, block_bytes(BLOCK_ACTION_DESTROY, 10, 10, 41)},
    };
    for (const Case& c : cases) {
        join(6, TEAM_2, "ear"); // would hear a chat line the kick let through
        Player& sender = join(5, TEAM_2, "loud");
        sender.tool = c.tool;
        sender.position = {10.5f, 10.5f, 38.0f};
        // No tick runs during these messages, so nothing is taken off the counter and it stands at
        // exactly 11 afterwards.
        for (int i = 0; i < 11; i++) receive(5, c.message);
        EXPECT_EQ(sender.connected, 1) << c.what;
        EXPECT_EQ(sender.spam_count, 11);
        EXPECT_TRUE(outbox_resets().empty());
        clear_outbox();
        // Noted after the eleven accepted messages, so that a block gained or spent by the twelfth
        // would make a difference.
        const int32_t blocks = sender.blocks;

        receive(5, c.message);
        EXPECT_EQ(sender.connected, 0) << c.what;
        EXPECT_EQ(outbox_resets(), std::vector<int32_t>{5});
        EXPECT_EQ(outbox_messages_to(OUTBOX_ALL_PEERS), (Received{player_notice(5, 39), player_left(5)}))
            << "the kick, and nothing of the message";
        // Chat is sent to each listener separately and would not appear among the messages to all
        // peers, so the listener's own messages are checked too.
        EXPECT_TRUE(outbox_messages_to(6).empty()) << c.what;
        EXPECT_EQ(sender.blocks, blocks);
        EXPECT_EQ(peers[5].data, nullptr);
        EXPECT_EQ(last_kicked_ip, peers[5].address.host);
        EXPECT_NE(console.text().find("loud was kicked."), std::string::npos);
        // The destroys have left holes, and the next case needs whole ground again.
        lay_flat_map(GROUND_Z);
        clear_outbox();
    }
}

TEST_F(SpamTest, ANewcomerInTheSlotOfAKickedSpammerStartsWithNothingCounted)
{
    join(5, TEAM_1, "loud");
    for (int i = 0; i < 12; i++) receive(5, chat_bytes(CHAT_ALL, "hi"));
    ASSERT_EQ(players[5].connected, 0);
    clear_outbox();

    // Admission in the same second writes only these fields of the record.
    Player& newcomer = players[5];
    newcomer.connected = 1;
    newcomer.team = TEAM_NONE;
    newcomer.id = 5;
    newcomer.peer = &peers[5];
    peers[5].data = &newcomer.id;
    // Had the kick left its twelve messages in the counter, this greeting would be the thirteenth
    // and would kick the newcomer at once.
    receive(5, chat_bytes(CHAT_ALL, "hello"));
    EXPECT_EQ(newcomer.connected, 1) << "kicked for the previous player's lines";
    EXPECT_EQ(newcomer.spam_count, 1);
    EXPECT_TRUE(outbox_resets().empty());
}

TEST_F(SpamTest, GunActionsNeverCount)
{
    Player& p = join(5, TEAM_1);
    // Forty actions are far past the twelve that kick. The tool is not set here because a join
    // already leaves the player with the gun.
    for (int i = 0; i < 40; i++) receive(5, block_bytes(BLOCK_ACTION_DESTROY, 10 + i, 10, 50));
    EXPECT_EQ(p.spam_count, 0);
    EXPECT_EQ(p.connected, 1);
    EXPECT_EQ(outbox_messages_to(OUTBOX_ALL_PEERS).size(), 40u);
}

TEST_F(SpamTest, ThreeASecondNeverKicksAndFourASecondDoes)
{
    // At three a second each tick clears what the second before added, so the count stays at 3 or
    // below. At four a second one is left over each time: 4 after the first second, 5 after the
    // second, 11 after the eighth, and the twelfth is reached in the ninth.
    for (int32_t rate : {3, 4}) {
        Player& p = join(7, TEAM_1);
        int64_t kicked_in = 0;
        for (int64_t s = 1; s <= 60 && p.connected; s++) {
            tick_at(START + s);
            for (int i = 0; i < rate && p.connected; i++) receive(7, chat_bytes(CHAT_ALL, "spam"));
            if (!p.connected) kicked_in = s;
        }
        if (rate == 3) {
            EXPECT_EQ(p.connected, 1);
            EXPECT_LE(p.spam_count, 3);
        } else {
            EXPECT_EQ(p.connected, 0) << "the counter climbs by one a second";
            EXPECT_GT(kicked_in, 5);
        }
        // The next rate needs the clock back at START and no player or count left from this one.
        restart();
    }
}

namespace {

// Slots 0 and 1 are team 1, slot 2 is team 2, and slot 3 is connected without having joined, so
// one line shows who counts as everybody, as a team mate and as neither. take_received() returns
// one list per slot and empties the outbox, which lets several lines follow each other in a test.
class ChatTest : public HandlerTest {
  protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        join(0, TEAM_1);
        join(1, TEAM_1);
        join(2, TEAM_2);
        admit(3);
    }
    Received no_one;
};

} // namespace

TEST_F(ChatTest, AllReachesTheJoinedAndTeamReachesTheTeam)
{
    receive(1, chat_bytes(CHAT_ALL, "hello", 30));
    EXPECT_TRUE(outbox_sent_only_with(ENET_PACKET_FLAG_RELIABLE));
    const Bytes all = chat_bytes(CHAT_ALL, "hello", 1);
    // The speaker hears his own line as well, with his real id 1 in place of the 30 he sent.
    EXPECT_EQ(take_received({0, 1, 2, 3}), (std::vector<Received>{{all}, {all}, {all}, no_one}));

    receive(1, chat_bytes(CHAT_TEAM, "ours"));
    const Bytes team = chat_bytes(CHAT_TEAM, "ours", 1);
    EXPECT_EQ(take_received({0, 1, 2, 3}), (std::vector<Received>{{team}, {team}, no_one, no_one}));

    // A player who has not joined reaches the joined with CHAT_ALL, nobody with CHAT_TEAM.
    receive(3, chat_bytes(CHAT_ALL, "lobby"));
    const Bytes lobby = chat_bytes(CHAT_ALL, "lobby", 3);
    EXPECT_EQ(take_received({0, 1, 2, 3}), (std::vector<Received>{{lobby}, {lobby}, {lobby}, no_one}));
    receive(3, chat_bytes(CHAT_TEAM, "lobby"));
    EXPECT_EQ(outbox_count(), 0);

    // Dead players talk too.
    players[2].alive = 0;
    receive(2, chat_bytes(CHAT_TEAM, "dead"));
    EXPECT_EQ(take_received({0, 2}), (std::vector<Received>{no_one, {chat_bytes(CHAT_TEAM, "dead", 2)}}));
}

TEST_F(ChatTest, TheTextIsCutAfter109CharactersAndLongerMessagesAreIgnoredButCounted)
{
    // 113 bytes is the longest chat message accepted: three header bytes, 109 characters and a
    // terminator. This one carries 110 letters, so the last one gives way to the terminator and
    // the relayed copy has the same size.
    Bytes full(113, 'a'); // no terminator anywhere
    full[0] = MSG_CHAT;
    full[2] = CHAT_ALL;
    receive(0, full);
    const Bytes cut = chat_bytes(CHAT_ALL, std::string(109, 'a'), 0);
    ASSERT_EQ(cut.size(), 113u);
    EXPECT_EQ(cut.back(), 0);
    EXPECT_EQ(outbox_messages_to(2), Received{cut});
    clear_outbox();

    Bytes early = chat_bytes(CHAT_ALL, "hi");
    early.insert(early.end(), {'x', 'y', 'z'}); // bytes after the terminator go nowhere
    receive(0, early);
    EXPECT_EQ(outbox_messages_to(2), Received{chat_bytes(CHAT_ALL, "hi", 0)});
    clear_outbox();

    // The two lines above have already been counted, so the check is for one more and not for a
    // fixed number.
    const int32_t counted = players[0].spam_count;
    full.push_back('a');
    receive(0, full);
    EXPECT_EQ(outbox_count(), 0);
    EXPECT_EQ(players[0].spam_count, counted + 1);
}

TEST_F(ChatTest, OtherChatTypesAreDroppedButCounted)
{
    // CHAT_SYSTEM is the type the server's own lines use, so a client may not have it relayed. The
    // four tries and the command after them make five counted messages, well short of a kick.
    for (uint8_t type : {CHAT_SYSTEM, uint8_t{0}, uint8_t{4}, uint8_t{255}}) {
        const int32_t counted = players[1].spam_count;
        receive(1, chat_bytes(type, "fake server line"));
        EXPECT_EQ(outbox_count(), 0) << int(type);
        EXPECT_EQ(players[1].spam_count, counted + 1);
    }
    // A slash line is a command whatever chat type it carries.
    receive(1, chat_bytes(CHAT_SYSTEM, "/help"));
    // The answer goes to the sender alone, as a system line, and the command text itself reaches
    // nobody.
    EXPECT_EQ(take_received({0, 1, 2, 3}),
              (std::vector<Received>{
                  no_one,
                  {system_line("'/help' 'ping #' 'votekick #' ADMIN CMDS:'/kick #' '/ban #' 'admin #'")},
                  no_one,
                  no_one}));
}
