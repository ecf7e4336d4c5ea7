// Movement, input, tool and colour messages through the dispatcher, with what
// they send read from the outbox (stand-in peers, no game host).
#include "protocol/join_burst.h"
#include "protocol/messages.h"
#include "protocol/session.h"
#include "rules/player.h"
#include "rules/player_update.h"
#include "shell/clock.h"
#include "shell/config.h"
#include "shell/server_state.h"
#include "support/loopback.h"
#include "support/marker.h"
#include "support/outbox.h"
#include "support/server_reset.h"
#include "support/world_fixture.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

constexpr int SLOTS = 4; // slots with a stand-in peer

// Sets up four players with peers that have no connection behind them. A test feeds packets in
// with receive and then reads the outbox for what went out, to whom and with which flags.
class MoveHandlers : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_server_state();
        game_host = nullptr;
        // Starts each test from an empty outbox, since several tests compare its full contents or
        // expect nothing in it.
        clear_outbox();
        outbox_enabled = true;
        // Slots 0..2 joined and alive, close together; slot 3 admitted only.
        for (int i = 0; i < SLOTS; i++) {
            Player& p = players[i];
            // The slot number modulo 2 gives the team, so slots 0 and 2 share one and slot 1 is on
            // the other.
            init_player(p, i, i % 2, WEAPON_SEMI, TOOL_GUN, 0, 0x7f7f7f, "player");
            p.peer = &peers[i];
            // The peer's data points at the player's id, which ties a connection to its slot
            // whatever id a message claims.
            peers[i].data = &p.id;
            // Slots stand one block apart on x, from 100 to 103, well inside the 128-block relay
            // range.
            p.position = {100.0f + static_cast<float>(i), 100.0f, 30.0f};
            p.eye = p.position;
        }
        // Without a team he counts as not joined, and the relays expected below leave him out.
        players[3].team = TEAM_NONE;
    }
    void TearDown() override { reset_server_state(); }

    // One packet of these bytes from slot's peer, through the dispatcher.
    void receive(int slot, const Bytes& bytes)
    {
        // ENet copies the bytes into the packet with these flags, so the caller's buffer may be a
        // temporary.
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        ENetEvent event{};
        event.type = ENET_EVENT_TYPE_RECEIVE;
        event.peer = &peers[slot];
        event.packet = packet;
        on_receive(event);
    }
    template <typename Record> void receive(int slot, const Record& record)
    {
        // Wraps a struct into bytes for the overload above. An argument that is already Bytes
        // picks that overload directly, as the short and overlong packets do.
        receive(slot, record_bytes(record));
    }

    // The slots that were sent exactly `bytes` with `flags`, and whether
    // anything else went out.
    std::set<int32_t> recipients_of(const Bytes& bytes, enet_uint32 flags)
    {
        // A set tells who was reached, not how often. Stray content or flags fail inside the loop,
        // and an empty outbox gives an empty set.
        std::set<int32_t> who;
        for (int32_t i = 0; i < outbox_count(); i++) {
            const OutboxEntry& e = outbox_entry(i);
            const Bytes got(outbox_bytes(i), outbox_bytes(i) + e.length);
            EXPECT_EQ(got, bytes) << "entry " << i;
            EXPECT_EQ(e.flags, flags) << "entry " << i;
            who.insert(e.recipient);
        }
        return who;
    }

    OutboxScope outbox;
    ENetPeer peers[SLOTS] = {};
};

// The claimed id is free to differ from the sending slot, so the tests can show that the answer
// carries the slot's own id.
PositionMsg position_msg(uint8_t claimed_id, Vec3 at)
{
    PositionMsg m{};
    m.type = MSG_POSITION;
    m.player_id = claimed_id;
    m.pad[0] = 0x5a; // kept as the client sent it
    m.position = at;
    return m;
}

OrientationMsg orientation_msg(Vec3 forward)
{
    OrientationMsg m{};
    m.type = MSG_ORIENTATION;
    // 9 is none of the four slots, so a relay that passed on the claimed id would not match what
    // relayed builds.
    m.player_id = 9;
    m.forward = forward;
    return m;
}

InputMsg input_msg(uint32_t keys)
{
    InputMsg m{};
    m.type = MSG_INPUT;
    m.player_id = 9;
    m.keys = keys;
    return m;
}

SetToolMsg tool_msg(uint8_t tool)
{
    SetToolMsg m{};
    m.type = MSG_SET_TOOL;
    m.player_id = 9;
    m.tool = tool;
    return m;
}

// The block colour and the fog colour travel in the same record and differ only in the type byte,
// hence the type parameter.
SetColourMsg colour_msg(uint8_t type, uint8_t blue, uint8_t green, uint8_t red)
{
    SetColourMsg m{};
    m.type = type;
    m.player_id = 9;
    m.colour[0] = blue;
    m.colour[1] = green;
    m.colour[2] = red;
    return m;
}

// The record as it goes out again: the sender's id in byte 1.
template <typename Record> Bytes relayed(Record record, int32_t sender)
{
    // The record came by value, so the caller's message keeps its claimed id and can be used
    // again.
    record.player_id = static_cast<uint8_t>(sender);
    return record_bytes(record);
}

bool same_vec(const Vec3& a, const Vec3& b)
{
    // Compares bits, not numbers: -0.0 and 0.0 differ here, which shows whether a value was stored
    // exactly as sent.
    return std::memcmp(&a, &b, sizeof(Vec3)) == 0;
}

} // namespace

TEST_F(MoveHandlers, PositionWithinThreeBlocksIsTakenFartherIsAnswered)
{
    struct Case {
        const char* name;
        Vec3 offset;
        bool taken;
    };
    const float nan = NAN;
    // The limit holds for each axis by itself: 3 on all three is about 5.2 blocks away and still
    // taken. Exactly 3 passes and 3.01 does not. A NaN fails every comparison, so it has to end on
    // the refused side.
    const Case cases[] = {
        {"3.0 on x", {3.0f, 0.0f, 0.0f}, true},
        {"-3.0 on y", {0.0f, -3.0f, 0.0f}, true},
        {"3.0 on every axis", {3.0f, 3.0f, -3.0f}, true},
        {"3.01 on x", {3.01f, 0.0f, 0.0f}, false},
        {"-3.01 on z", {0.0f, 0.0f, -3.01f}, false},
        {"NaN x", {nan, 0.0f, 0.0f}, false},
        {"NaN z", {0.0f, 0.0f, nan}, false},
        {"infinite y", {0.0f, INFINITY, 0.0f}, false},
        {"huge x", {-FLT_MAX, 0.0f, 0.0f}, false},
    };
    // A copy, because accepted cases move the player; the loop puts him back before each case.
    const Vec3 own = players[1].position;
    for (const Case& c : cases) {
        players[1].position = own;
        // -FLT_MAX plus 101 is still finite, so that case is refused for its distance and not for
        // being infinite.
        const Vec3 reported = {own.x + c.offset.x, own.y + c.offset.y, own.z + c.offset.z};
        clear_outbox();
        receive(1, position_msg(7, reported));
        if (c.taken) {
            EXPECT_TRUE(same_vec(players[1].position, reported)) << c.name;
            EXPECT_EQ(outbox_count(), 0) << c.name;
        } else {
            // The answer is the client's own record with the id and position replaced: the padding
            // byte 0x5a from position_msg must come back as well.
            EXPECT_TRUE(same_vec(players[1].position, own)) << c.name;
            // The server's position, unsequenced, to the sender alone.
            EXPECT_EQ(recipients_of(relayed(position_msg(7, own), 1), ENET_PACKET_FLAG_UNSEQUENCED),
                      std::set<int32_t>{1})
                << c.name;
        }
        EXPECT_TRUE(same_vec(players[1].eye, own)) << c.name << ": nothing else changes";
    }

    // A two-byte message reads the position 0, 0, 0: far off, answered.
    clear_outbox();
    // The 14 missing bytes read as zero, padding included, so the expected answer is built from a
    // zeroed record instead of position_msg.
    receive(1, Bytes{MSG_POSITION, 1});
    PositionMsg answer{};
    answer.type = MSG_POSITION;
    answer.player_id = 1;
    answer.position = own;
    EXPECT_EQ(recipients_of(record_bytes(answer), ENET_PACKET_FLAG_UNSEQUENCED), std::set<int32_t>{1});
}

TEST_F(MoveHandlers, OrientationIsSetAndRelayedWithin128Blocks)
{
    // Only the eye moves while the position stays two blocks from the sender, so the range is
    // measured to the receiver's eye: 128 * 128 + 1 * 1 = 16385.
    players[2].eye = {100.0f + 128.0f, 101.0f, 30.0f}; // 16385 > 16384: too far
    const OrientationMsg m = orientation_msg({0.0f, -1.0f, 0.5f});
    receive(0, m);
    EXPECT_TRUE(same_vec(players[0].forward, m.forward));
    // Right is the horizontal part of the forward turned by a quarter: 0, -1 becomes 1, 0. Up fits
    // the cross product of forward and right, here 0, 0.5, 1.
    EXPECT_EQ(players[0].right.x, 1.0f);
    EXPECT_EQ(players[0].right.y, 0.0f);
    EXPECT_EQ(players[0].up.z, 1.0f);
    EXPECT_EQ(players[0].up.y, 0.5f);
    EXPECT_EQ(recipients_of(relayed(m, 0), ENET_PACKET_FLAG_UNSEQUENCED), std::set<int32_t>{1});
}

TEST_F(MoveHandlers, NonFiniteForwardIsIgnoredAndReachesNobody)
{
    const float nan = NAN;
    // Puts a NaN or an infinity on each axis in turn, some beside ordinary values, so testing a
    // single component would not be enough.
    const Vec3 forwards[] = {{nan, 0.0f, 0.0f},   {INFINITY, 0.0f, 0.0f}, {0.0f, -INFINITY, 0.0f},
                             {0.0f, 1.0f, nan},   {1.0f, 0.0f, INFINITY}, {-nan, -nan, -nan},
                             {FLT_MAX, nan, 0.0f}};
    for (const Vec3& f : forwards) {
        // The whole player is compared, so a forward stored before the check, or a right and up
        // worked out from it, would show.
        const Player before = players[0];
        receive(0, orientation_msg(f));
        EXPECT_EQ(std::memcmp(&before, &players[0], sizeof before), 0) << f.x << " " << f.y << " " << f.z;
    }
    // The outbox was not cleared between cases, so this one check covers them all.
    EXPECT_EQ(outbox_count(), 0);
}

// Straight up or down: the forward is stored, right and up stay as they were.
TEST_F(MoveHandlers, ZeroHorizontalForwardIsStoredAndKeepsRightAndUp)
{
    // Gives right and up known, non-zero values first; otherwise keeping them could not be told
    // from zeroing them.
    receive(0, orientation_msg({1.0f, 0.0f, 0.0f}));
    const Vec3 right = players[0].right;
    const Vec3 up = players[0].up;
    ASSERT_EQ(right.y, 1.0f);
    ASSERT_EQ(up.z, 1.0f);
    // In all three the horizontal length is zero, so dividing by it would give NaN. The last
    // vector has no direction at all and is treated alike. The -0.0 must be stored bit for bit.
    for (Vec3 vertical : {Vec3{0.0f, 0.0f, 1.0f}, Vec3{-0.0f, 0.0f, -1.0f}, Vec3{0.0f, 0.0f, 0.0f}}) {
        clear_outbox();
        const OrientationMsg m = orientation_msg(vertical);
        receive(0, m);
        EXPECT_TRUE(same_vec(players[0].forward, vertical)) << vertical.z;
        EXPECT_TRUE(same_vec(players[0].right, right)) << vertical.z;
        EXPECT_TRUE(same_vec(players[0].up, up)) << vertical.z;
        EXPECT_EQ(recipients_of(relayed(m, 0), ENET_PACKET_FLAG_UNSEQUENCED), (std::set<int32_t>{1, 2}))
            << vertical.z;
    }
}

TEST_F(MoveHandlers, InputSetsTheKeysAndRelaysThemAsReceived)
{
    // Bits 8 and up mean nothing here and still go out.
    const uint32_t all = 0xff | 0xabcd0000u;
    // The keys are 0xabcd00ff: the low eight bits set the eight inputs below, and the upper half
    // must come out of the relay untouched.
    const InputMsg m = input_msg(all);
    receive(0, m);
    const Player& p = players[0];
    EXPECT_EQ(p.input_forward, 1);
    EXPECT_EQ(p.input_back, 1);
    EXPECT_EQ(p.input_left, 1);
    EXPECT_EQ(p.input_right, 1);
    // The gun in hand has rounds after init_player; with an empty clip this flag would be 0.
    EXPECT_EQ(p.input_fire, 1);
    EXPECT_EQ(p.input_jump, 1);
    EXPECT_EQ(p.input_crouch, 1);
    EXPECT_EQ(p.input_sneak, 1);
    // Keys go out reliably, unlike orientations: a lost key change would not be made good by a
    // next message until the keys change again.
    EXPECT_EQ(recipients_of(relayed(m, 0), ENET_PACKET_FLAG_RELIABLE), (std::set<int32_t>{1, 2}));

    clear_outbox();
    receive(0, input_msg(INPUT_LEFT));
    // The flags are replaced by each message, not added to, so the seven left out of this one must
    // have fallen back to 0.
    EXPECT_EQ(p.input_forward + p.input_back + p.input_right + p.input_fire + p.input_jump + p.input_crouch +
                  p.input_sneak,
              0);
    EXPECT_EQ(p.input_left, 1);
}

TEST_F(MoveHandlers, AnEmptyGunDoesNotKeepFiring)
{
    struct Case {
        const char* name;
        int32_t tool;
        int32_t clip;
        int32_t fire;
    };
    // Fire is dropped only when both hold: the gun is in hand and its clip is empty. The spade and
    // the grenade fire with the same empty clip.
    const Case cases[] = {
        {"empty gun", TOOL_GUN, 0, 0},
        {"gun with rounds", TOOL_GUN, 3, 1},
        {"empty clip, spade", TOOL_SPADE, 0, 1},
        {"empty clip, grenade", TOOL_GRENADE, 0, 1},
    };
    for (const Case& c : cases) {
        clear_outbox();
        players[0].tool = c.tool;
        players[0].clip_ammo = c.clip;
        // Forward is pressed along with fire to show that clearing fire leaves the other keys
        // alone.
        const InputMsg m = input_msg(INPUT_FIRE | INPUT_FORWARD);
        receive(0, m);
        EXPECT_EQ(players[0].input_fire, c.fire) << c.name;
        EXPECT_EQ(players[0].input_forward, 1) << c.name;
        // The relayed keys keep bit 4 in every case.
        EXPECT_EQ(recipients_of(relayed(m, 0), ENET_PACKET_FLAG_RELIABLE), (std::set<int32_t>{1, 2}))
            << c.name;
    }
}

TEST_F(MoveHandlers, CrouchShiftsTheReferencePointOnTheGroundOnly)
{
    Player& p = players[0];
    // A copy of the standing height, 30, against which each step below is measured. Larger z is
    // lower.
    const float z = p.position.z;

    // On the ground: down 0.9 when crouching, back up when standing.
    receive(0, input_msg(INPUT_CROUCH));
    EXPECT_EQ(p.input_crouch, 1);
    // The sum is made in double and rounded to float once, as the exact comparison requires: 30
    // becomes about 30.9.
    EXPECT_EQ(p.position.z, static_cast<float>(static_cast<double>(z) + 0.9f));
    receive(0, input_msg(INPUT_CROUCH)); // held: nothing more
    EXPECT_EQ(p.position.z, static_cast<float>(static_cast<double>(z) + 0.9f));
    receive(0, input_msg(0));
    EXPECT_EQ(p.input_crouch, 0);
    // Only near, because 30.9 was rounded to a float on the way and taking 0.9 off again need not
    // give exactly 30.
    EXPECT_NEAR(p.position.z, z, 1e-5f);

    // Pressed in the air, released on the ground: 0.9 higher than before.
    p.position.z = z;
    p.airborne = 1;
    receive(0, input_msg(INPUT_CROUCH));
    EXPECT_EQ(p.input_crouch, 1);
    // Pressing crouch in the air sets the flag but leaves the height alone.
    EXPECT_EQ(p.position.z, z);
    p.airborne = 0;
    receive(0, input_msg(0));
    EXPECT_EQ(p.input_crouch, 0);
    // The press added nothing, yet the release still takes 0.9 off: 30 becomes about 29.1.
    EXPECT_EQ(p.position.z, static_cast<float>(static_cast<double>(z) - 0.9f));

    // Released in the air: standing up needs neither ground nor head room.
    p.position.z = z;
    p.airborne = 0;
    receive(0, input_msg(INPUT_CROUCH));
    // He crouched on the ground, 30 to 30.9, and lets go in the air; standing up takes 0.9 off
    // there too and ends near 30.
    p.airborne = 1;
    receive(0, input_msg(0));
    EXPECT_EQ(p.input_crouch, 0);
    EXPECT_NEAR(p.position.z, z, 1e-5f);
}

TEST_F(MoveHandlers, ToolChangeCancelsAReloadAndIsStoredAsItComes)
{
    // Choosing the gun again while it is in hand also ends the reload, and 7 and 255 are stored
    // without a range check.
    for (uint8_t tool : {uint8_t{TOOL_GUN}, uint8_t{TOOL_SPADE}, uint8_t{7}, uint8_t{255}}) {
        clear_outbox();
        players[0].tool = TOOL_GUN;
        // Any non-zero time stands for a reload under way; 0 afterwards means there is none.
        players[0].reload_end_time = 12.5;
        const SetToolMsg m = tool_msg(tool);
        receive(0, m);
        EXPECT_EQ(players[0].reload_end_time, 0.0) << int(tool);
        EXPECT_EQ(players[0].tool, tool);
        EXPECT_EQ(recipients_of(relayed(m, 0), ENET_PACKET_FLAG_RELIABLE), (std::set<int32_t>{1, 2}))
            << int(tool);
    }
}

TEST_F(MoveHandlers, BlockColourIsStoredAndRelayed)
{
    const SetColourMsg m = colour_msg(MSG_SET_COLOUR, 0x33, 0x22, 0x11);
    receive(2, m);
    // The first colour byte lands in the lowest bits: 0x33, 0x22, 0x11 becomes 0x112233.
    EXPECT_EQ(players[2].block_colour, 0x112233u);
    EXPECT_EQ(recipients_of(relayed(m, 2), ENET_PACKET_FLAG_RELIABLE), (std::set<int32_t>{0, 1}));
    const uint8_t fog[3] = {fog_colour[0], fog_colour[1], fog_colour[2]};
    EXPECT_TRUE(fog[0] == 127 && fog[1] == 127 && fog[2] == 127) << "the block colour is not the fog";
}

TEST_F(MoveHandlers, FogColourFromALiveAdminOnly)
{
    const SetColourMsg m = colour_msg(MSG_FOG_COLOUR, 0x10, 0x20, 0x30);
    struct Case {
        const char* name;
        int32_t admin;
        int32_t alive;
    };
    // Each case fails one of the two conditions while the other holds, so neither can hide behind
    // the other.
    for (const Case& c : {Case{"not an admin", 0, 1}, Case{"a dead admin", 1, 0}}) {
        players[1].admin = c.admin;
        players[1].alive = c.alive;
        receive(1, m);
        EXPECT_EQ(outbox_count(), 0) << c.name;
        EXPECT_TRUE(fog_colour[0] == 127 && fog_colour[1] == 127 && fog_colour[2] == 127) << c.name;
    }

    players[1].admin = 1;
    players[1].alive = 1;
    receive(1, m);
    EXPECT_EQ(fog_colour[0], 0x10);
    EXPECT_EQ(fog_colour[1], 0x20);
    EXPECT_EQ(fog_colour[2], 0x30);
    // The fog goes out under the all-peers recipient and not slot by slot, so neither the admin
    // himself nor the unjoined slot 3 is left out, as they are in the other relays.
    EXPECT_EQ(recipients_of(relayed(m, 1), ENET_PACKET_FLAG_RELIABLE), std::set<int32_t>{OUTBOX_ALL_PEERS});

    // The next state data carries it, blue, green, red.
    clear_outbox();
    send_state_data(&players[3]);
    const std::vector<Bytes> state = outbox_messages_to(3);
    // Stops the test before state[0] is read if nothing, or more than one message, was sent.
    ASSERT_EQ(state.size(), 1u);
    ASSERT_EQ(state[0][0], MSG_STATE_DATA);
    // The fog colour follows the type and one further byte, in bytes 2 to 4.
    EXPECT_EQ(state[0][2], 0x10);
    EXPECT_EQ(state[0][3], 0x20);
    EXPECT_EQ(state[0][4], 0x30);
}

TEST_F(MoveHandlers, DeadOrUnjoinedSendersAndOversizedMessagesChangeNothing)
{
    players[0].alive = 0;
    players[3].alive = 0; // admitted, not joined: as his slot's flag says
    // Both are admins, so the fog message has to be turned away because they are dead and not for
    // lack of rights.
    players[0].admin = players[3].admin = 1;
    // The first position is 10 blocks from slot 0 and 7 from slot 3, so a live sender would get an
    // answer; the second is within 3 of both and would be taken. Both ways out must stay silent.
    std::vector<Bytes> messages = {
        record_bytes(position_msg(0, {110.0f, 100.0f, 30.0f})),
        record_bytes(position_msg(0, {100.5f, 100.0f, 30.0f})),
        record_bytes(orientation_msg({0.0f, 1.0f, 0.0f})),
        record_bytes(input_msg(0xff)),
        record_bytes(tool_msg(TOOL_SPADE)),
        record_bytes(colour_msg(MSG_SET_COLOUR, 1, 2, 3)),
        record_bytes(colour_msg(MSG_FOG_COLOUR, 1, 2, 3)),
    };
    // Gives a tool change something to cancel: if one got through, this time would drop to 0.
    players[0].reload_end_time = players[3].reload_end_time = 5.0;
    Player before[MAX_PLAYERS];
    // A snapshot of the full table, so a change to a player who sent nothing would be seen as
    // well.
    std::memcpy(before, players, sizeof players);
    for (const Bytes& bytes : messages) {
        receive(0, bytes);
        receive(3, bytes);
        // One byte too long, from a live player.
        Bytes longer = bytes;
        // The unpackers refuse a packet one byte longer than its record, so even a live sender's
        // message has no effect.
        longer.push_back(0);
        receive(1, longer);
    }
    EXPECT_EQ(std::memcmp(before, players, sizeof players), 0);
    EXPECT_TRUE(fog_colour[0] == 127 && fog_colour[1] == 127 && fog_colour[2] == 127);
    EXPECT_EQ(outbox_count(), 0);
}

// No client float leads to undefined behaviour (the sanitizer build checks
// every float-to-integer conversion) or leaves a non-finite value in the
// player's movement state.
TEST_F(MoveHandlers, HugeAndNonFiniteNumbersThroughTheHandlersAndTheTick)
{
    lay_flat_map(40);
    server_clock = 100.0;
    tick_delta = TICK_INTERVAL;
    const float nan = NAN;
    const float inf = INFINITY;
    // Covers what is not finite, finite values whose squares overflow a float, such as 1e30, the
    // smallest positive float and zero.
    const float values[] = {nan, -nan, inf, -inf, FLT_MAX, -FLT_MAX, 1e30f, -1e30f, 1e-45f, 0.0f};
    Player& p = players[0];
    int ticks = 0;
    // 10 by 10 values make 100 pairs with three ticks each, 300 ticks in a row on the same player,
    // so harm from an early pair can still surface later.
    for (float a : values) {
        for (float b : values) {
            receive(0, orientation_msg({a, b, a}));
            // The fixed 0.25 keeps the third component finite, so with finite a and b this tests
            // huge or tiny horizontal parts on their own.
            receive(0, orientation_msg({b, a, 0.25f}));
            // The other two axes come from the current position, so only x can cause a refusal
            // here.
            receive(0, position_msg(0, {a, p.position.y, p.position.z}));
            receive(0, position_msg(0, {p.position.x, b, a}));
            // Each pair adds three ticks, so the parity flips and the keys alternate between
            // forward, left and jump and all eight at once.
            receive(0, input_msg(ticks % 2 ? 0xffu : INPUT_FORWARD | INPUT_LEFT | INPUT_JUMP));
            for (int i = 0; i < 3; i++) {
                // The clock moves before the update, by the same step as tick_delta, so both agree
                // within a tick.
                server_clock += TICK_INTERVAL;
                // The second argument is true on tick 0 and on each sixtieth tick after it, five
                // times in this run.
                update_players(1700000000, ticks++ % 60 == 0);
            }
            for (const Vec3& v : {p.forward, p.right, p.up, p.position, p.eye, p.velocity})
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << a << " " << b;
            // Finite is not enough: x and y must also stay from 0 up to, but not including, 512.
            ASSERT_TRUE(p.position.x >= 0.0f && p.position.x < 512.0f) << a << " " << b;
            ASSERT_TRUE(p.position.y >= 0.0f && p.position.y < 512.0f) << a << " " << b;
        }
    }
    EXPECT_EQ(p.alive, 1);
    EXPECT_EQ(outbox_dropped(), 0);
    // The clock and the step are globals shared with later tests in the same process, so they go
    // back to 0.
    server_clock = 0.0;
    tick_delta = 0.0f;
}

namespace {

// The game host's events handed to the session code, as the loop does.
void dispatch_game_host()
{
    ENetEvent event;
    // A timeout of 0 takes what is waiting and returns without blocking. Events other than
    // received packets are passed over.
    while (enet_host_service(game_host, &event, 0) > 0)
        if (event.type == ENET_EVENT_TYPE_RECEIVE) on_receive(event);
}

} // namespace

TEST(MoveHandlersOnTheWire, CorrectionGoesUnsequencedToTheSenderAlone)
{
    reset_server_state();
    {
        // The inner block ends the life of the network, and with it the peers the players point
        // to, before the last reset runs.
        LoopbackNet net;
        ASSERT_TRUE(net.connect_clients(3));
        for (int k = 0; k < 3; k++) {
            init_player(players[k], k, TEAM_1, WEAPON_SEMI, TOOL_GUN, 0, 0x7f7f7f, "player");
            players[k].peer = net.server_peer(k);
            players[k].peer->data = &players[k].id;
            players[k].position = {50.0f + static_cast<float>(k), 60.0f, 20.0f};
        }
        // Handles the server's side while the test pumps; without it the clients' packets would
        // not reach on_receive.
        net.set_server_service(dispatch_game_host);

        // z is 3.01 away from 20, just over the limit, while x is within it. The claimed id 3 is
        // not the sender's.
        net.send(0, record_bytes(position_msg(3, {50.5f, 60.0f, 23.01f})));
        ASSERT_TRUE(net.pump_until([&] { return !net.received(0).empty(); }));
        EXPECT_EQ(net.received_flags(0).front(), ENET_PACKET_FLAG_UNSEQUENCED);
        PositionMsg answer = position_msg(0, {50.0f, 60.0f, 20.0f});
        // Collects what each client got up to a marker, which bounds the wait for clients that
        // should receive nothing. The answer awaited above is still in the first list.
        const std::vector<std::vector<Bytes>> got = received_before_marker(net, {0, 1, 2});
        EXPECT_EQ(got[0], std::vector<Bytes>{record_bytes(answer)});
        EXPECT_TRUE(got[1].empty());
        EXPECT_TRUE(got[2].empty());

        // An accepted report goes nowhere.
        net.send(0, record_bytes(position_msg(0, {50.5f, 60.0f, 22.0f})));
        // z is 2 away and so accepted. No reply will come, so the test waits for the server's own
        // state to change.
        ASSERT_TRUE(net.pump_until([&] { return players[0].position.z == 22.0f; }));
        // Three empty lists: the first call has already used up the correction, so client 0 has
        // nothing left either.
        EXPECT_EQ(received_before_marker(net, {0, 1, 2}), std::vector<std::vector<Bytes>>(3));
    }
    reset_server_state();
}
