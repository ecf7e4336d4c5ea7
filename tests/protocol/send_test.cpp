/*
 * Sends packets over a loopback ENet connection to five real clients and checks which of them
 * receive what. The tests shape the global players table, call a send function, then read each
 * client's traffic up to a marker, so that a message that must not arrive is checked without
 * guessing a waiting time. The selection tests give each packet its own tag byte to tell the cases
 * apart. A free callback counts destroyed packets, which shows who owned a packet at each point.
 */
#include "protocol/messages.h"
#include "protocol/send.h"
#include "rules/player.h"
#include "shell/server_state.h"
#include "support/loopback.h"
#include "support/marker.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// receivers_of and the position test list the slots 0 to 4 literally, so another count needs those
// lists changed as well.
constexpr int CLIENTS = 5; // client k holds slot k

int destroyed_packets = 0;
// ENet calls this when the packet is really freed, which for a queued packet can be long after the
// send call.
void count_destroy(ENetPacket*)
{
    destroyed_packets++;
}

class AudienceTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (Player& p : players) p = Player{};
        // The connections come first, because server_peer has peers to give only afterwards. A
        // failed assertion in SetUp also keeps the test body from running.
        ASSERT_TRUE(net.connect_clients(CLIENTS));
        for (int k = 0; k < CLIENTS; k++) {
            players[k].connected = 1;
            players[k].team = TEAM_1;
            players[k].id = k;
            players[k].alive = 1;
            players[k].peer = net.server_peer(k);
        }
    }
    void TearDown() override
    {
        // The players point at peers of net, which is destroyed after TearDown, so those pointers
        // are dropped first.
        for (Player& p : players) p = Player{};
    }

    ENetPacket* tagged_packet(uint8_t tag, enet_uint32 flags = ENET_PACKET_FLAG_RELIABLE)
    {
        uint8_t bytes[2] = {tag, 0};
        ENetPacket* packet = create_packet(bytes, sizeof bytes, flags);
        packet->freeCallback = count_destroy;
        return packet;
    }

    // The clients that received a message of type `tag`, once everything
    // queued before has arrived.
    std::set<int> receivers_of(uint8_t tag)
    {
        std::vector<std::vector<Bytes>> got = received_before_marker(net, {0, 1, 2, 3, 4});
        // Being a set, it records whether a client got the tag, not how often.
        std::set<int> who;
        for (int k = 0; k < CLIENTS; k++)
            for (const Bytes& m : got[k])
                if (m[0] == tag) who.insert(k);
        return who;
    }

    LoopbackNet net;
};

} // namespace

TEST_F(AudienceTest, SelectionsByJoinAndTeam)
{
    players[1].team = TEAM_2;
    players[2].team = TEAM_NONE; // admitted, not joined
    players[3].connected = 0;    // a free slot whose peer is still there
    players[4].alive = 0;        // dead players are still in every audience

    struct Case {
        const char* name;
        // The lambdas in the table adapt functions that take no sender, or take the arguments in
        // another order, to this one signature.
        void (*send)(ENetPacket*, const Player&);
        std::set<int> expected;
    };
    // The sender is slot 0 on TEAM_1. "all" goes by connection and so reaches slots 2 and 3 too;
    // "joined" drops both. Slot 3 is still marked TEAM_1, yet the team cases leave it out because
    // it is not connected.
    const Case cases[] = {
        {"all", [](ENetPacket* p, const Player&) { send_to_all(p); }, {0, 1, 2, 3, 4}},
        {"joined", [](ENetPacket* p, const Player&) { send_to_joined(p); }, {0, 1, 4}},
        {"others", send_to_others, {1, 4}},
        {"team", send_to_team, {0, 4}},
        {"team others", send_to_team_others, {4}},
        {"one player", [](ENetPacket* p, const Player& s) { send_to_player(s, p); }, {0}},
    };
    // A fresh tag for each case keeps a message of one case from being counted in another.
    uint8_t tag = 1;
    for (const Case& c : cases) {
        c.send(tagged_packet(tag), players[0]);
        EXPECT_EQ(receivers_of(tag), c.expected) << c.name;
        tag++;
    }
}

TEST_F(AudienceTest, DistanceSelectionsUseEyeXAndYWithEdgesIncluded)
{
    struct Case {
        const char* name;
        void (*send)(ENetPacket*, const Player&);
        Vec3 eyes[4]; // of slots 1..4; the sender's eye is (100, 100, 10)
        std::set<int> expected;
    };
    // The near32 test is a square: (132, 132) is about 45 away but only 32 on each axis, so it is
    // in, while 132.01 is out. The near128 test is a disc: 90² + 90² = 16200 is within 128² =
    // 16384, (228, 101) gives 16385 and is out, and (228, 100) lies exactly on the edge and is in.
    const Case cases[] = {
        {"near32 square",
         send_to_near32,
         {{132, 132, 10}, {132.01f, 100, 10}, {68, 68, 10}, {100, 67.99f, 10}},
         {1, 3}},
        {"near32 height ignored",
         send_to_near32,
         {{100, 100, 70}, {99, 101, 0}, {200, 100, 10}, {100, 200, 10}},
         {1, 2}},
        {"near128 disc",
         send_to_near128,
         {{190, 190, 10}, {228, 101, 10}, {228, 100, 10}, {100, -28, 10}},
         {1, 3, 4}},
        {"near128 height ignored",
         send_to_near128,
         {{100, 100, 70}, {10, 10, 10}, {0, 0, 0}, {500, 500, 0}},
         {1, 2}},
    };
    uint8_t tag = 1;
    for (const Case& c : cases) {
        players[0].eye = {100, 100, 10};
        players[0].position = {0, 0, 0}; // position never counts
        for (int k = 1; k < CLIENTS; k++) {
            players[k].eye = c.eyes[k - 1];
            // The others' positions all coincide with the sender's eye, so a selection that
            // compared them with it would take everyone and fail.
            players[k].position = players[0].eye;
        }
        c.send(tagged_packet(tag), players[0]);
        EXPECT_EQ(receivers_of(tag), c.expected) << c.name;
        tag++;
    }
}

TEST_F(AudienceTest, APacketNobodyTakesIsDestroyedOnce)
{
    // With nobody else joined the audience is empty. ENet never gets the packet, so the send
    // function has to destroy it itself.
    for (int k = 1; k < CLIENTS; k++) players[k].team = TEAM_NONE;
    destroyed_packets = 0;
    send_to_others(tagged_packet(1), players[0]);
    EXPECT_EQ(destroyed_packets, 1);

    // A packet that was taken is left to ENet, which destroys it once every
    // recipient has acknowledged it.
    destroyed_packets = 0;
    send_to_team(tagged_packet(2), players[0]);
    // Still zero, because ENet holds the reliable packet until slot 0 has acknowledged it.
    EXPECT_EQ(destroyed_packets, 0);
    EXPECT_EQ(receivers_of(2), std::set<int>{0});
    EXPECT_TRUE(net.pump_until([] { return destroyed_packets == 1; }));
    // Servicing goes on a little longer, so that a second destruction would show.
    net.pump_for(20);
    EXPECT_EQ(destroyed_packets, 1);

    // A peer that refuses (not connected any more) leaves the packet to its sender.
    destroyed_packets = 0;
    Player gone = players[0];
    // The reset marks the peer as disconnected, which makes enet_peer_send fail and take no
    // reference to the packet.
    enet_peer_reset(gone.peer);
    send_to_player(gone, tagged_packet(3));
    EXPECT_EQ(destroyed_packets, 1);
}

TEST_F(AudienceTest, PositionsOfLiveJoinedPlayersGoToTheOthers)
{
    players[0].position = {1.5f, 2.5f, 3.5f};
    players[1].alive = 0;        // dead: sends nothing, still receives
    players[2].team = TEAM_NONE; // not joined: neither
    players[3].position = {7, 8, 9};
    players[4].connected = 0;
    broadcast_positions();
    // Unsequenced, but queued ahead of the reliable marker and so on the wire before it.
    std::vector<std::vector<Bytes>> got = received_before_marker(net, {0, 1, 2, 3, 4});
    PositionMsg from0{};
    from0.type = MSG_POSITION;
    from0.player_id = 0;
    from0.position = {1.5f, 2.5f, 3.5f};
    PositionMsg from3{};
    from3.type = MSG_POSITION;
    from3.player_id = 3;
    from3.position = {7, 8, 9};
    // Slots 0 and 3 are the only live, joined senders, and neither hears himself. Dead slot 1 gets
    // both, in slot order.
    EXPECT_EQ(got[0], std::vector<Bytes>{record_bytes(from3)});
    EXPECT_EQ(got[1], (std::vector<Bytes>{record_bytes(from0), record_bytes(from3)}));
    EXPECT_EQ(got[3], std::vector<Bytes>{record_bytes(from0)});
    EXPECT_TRUE(got[2].empty());
    EXPECT_TRUE(got[4].empty());
}

TEST_F(AudienceTest, CreatePlayerIsTrimmedAfterTheName)
{
    struct Case {
        const char* name;
        int32_t team;
        size_t length;
        uint8_t team_byte;
    };
    // The record has 16 bytes before the name, then come the name and its terminator: 16 + 15 + 1
    // = 32, 16 + 0 + 1 = 17 and 16 + 2 + 1 = 19. A player without a team is sent with team byte 1,
    // the same as TEAM_2.
    const Case cases[] = {
        {"abcdefghijklmno", TEAM_1, 32, 0},
        {"", TEAM_2, 17, 1},
        {"ab", TEAM_NONE, 19, 1},
    };
    for (const Case& c : cases) {
        Player& p = players[2];
        strcpy(p.name, c.name);
        p.team = c.team;
        p.weapon = WEAPON_SHOTGUN;
        send_create_player(p, 10.5f, 20.5f, 30.0f);
        std::vector<Bytes> got = received_before_marker(net, 4);
        ASSERT_EQ(got.size(), 1u);
        CreatePlayerMsg expected{};
        expected.type = MSG_CREATE_PLAYER;
        expected.player_id = 2;
        expected.weapon = WEAPON_SHOTGUN;
        expected.team = c.team_byte;
        expected.position = {10.5f, 20.5f, 30.0f};
        strcpy(expected.name, c.name);
        Bytes whole = record_bytes(expected);
        // The full record is cut to the expected length, so the comparison covers the terminator
        // and fails on any trailing padding.
        EXPECT_EQ(got[0], Bytes(whole.begin(), whole.begin() + c.length)) << c.name;
    }
}
