// Admission, dispatch and departure on the game port, with real ENet clients.
#include "admin/lists.h"
#include "admin/removal.h"
#include "admin/vote_kick.h"
#include "protocol/messages.h"
#include "protocol/session.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "shell/config.h"
#include "shell/lang.h"
#include "shell/server_state.h"
#include "support/console_capture.h"
#include "support/lang_fixture.h"
#include "support/loopback.h"
#include "support/map_layout.h"
#include "support/map_stream.h"
#include "support/marker.h"
#include "support/server_reset.h"
#include "support/temp_dir.h"
#include "world/map_file.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

constexpr uint32_t CHECKSUM = 0x5eed1234;

uint32_t address_of(const char* dotted_text)
{
    return inet_addr(dotted_text);
}

bool connected_without_slot(const ENetPeer* peer)
{
    return peer != nullptr && peer->state == ENET_PEER_STATE_CONNECTED && peer->data == nullptr;
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        write_lang_file(dir.path(), "EN",
                        {{51, 3, "admitted %i %s", 0},
                         {52, 2, "%s left", 0},
                         {54, 2, "slot %i left", 0},
                         {55, 2, "slot %i kicked", 0}});
        load_lang_strings("KyrLang", 0);
        reset_server_state();
        client_checksum = CHECKSUM;
        lay_out_plain_map(200);
    }
    void TearDown() override
    {
        net.reset();
        reset_server_state();
        free_lang_strings();
    }

    // The game host on the game port, serviced by the session code itself.
    bool start_server(size_t peer_count = 32)
    {
        net = std::make_unique<LoopbackNet>(GAME_PORT, peer_count);
        net->set_server_service(service_host);
        return game_host != nullptr;
    }

    // The game host's peer that came from the client's address.
    ENetPeer* host_peer_of(int client)
    {
        for (size_t i = 0; i < game_host->peerCount; i++) {
            ENetPeer* peer = &game_host->peers[i];
            if (peer->state != ENET_PEER_STATE_DISCONNECTED &&
                peer->address.host == net->client_address(client))
                return peer;
        }
        return nullptr;
    }

    // Connects a client from 127.0.0.<octet> and services both sides until the
    // game host has decided about it.
    int connect_from(uint8_t octet, uint32_t checksum = CHECKSUM)
    {
        return net->connect_settled(checksum, octet);
    }

    TempDir dir;
    ScopedChdir in_dir{dir.path()};
    ConsoleCapture console;
    std::unique_ptr<LoopbackNet> net;
};

} // namespace

TEST_F(SessionTest, AdmitsToTheLowestFreeSlotAndSendsTheJoinBurst)
{
    ASSERT_TRUE(start_server());
    // Slot 0 admitted, slot 1 joined, slot 3 joined: the newcomer takes slot 2.
    players[0].connected = 1;
    players[0].team = TEAM_NONE;
    players[1].connected = 1;
    players[1].id = 1;
    players[1].team = TEAM_2;
    strcpy(players[1].name, "ab");
    players[3].connected = 1;
    players[3].id = 3;
    players[3].team = TEAM_1;

    int client = connect_from(9);
    ENetPeer* peer = host_peer_of(client);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(players[2].connected, 1);
    EXPECT_EQ(players[2].team, TEAM_NONE);
    EXPECT_EQ(players[2].id, 2);
    EXPECT_EQ(players[2].peer, peer);
    EXPECT_EQ(peer->data, &players[2].id);
    EXPECT_EQ(player_count, 1);
    EXPECT_EQ(player_count_changed, 1);
    EXPECT_NE(console.text().find("\nadmitted 2 127.0.0.9\n"), std::string::npos) << console.text();

    // Map start, the chunks, one description per joined player in slot order, the state data.
    // The stream inflates to exactly the bytes of the map file of the same map.
    ASSERT_EQ(save_map("map.vxl"), 1);
    std::string file = dir.read("map.vxl");
    std::vector<Bytes> got = received_before_marker(*net, client);
    size_t next = 0;
    EXPECT_TRUE(inflate_received_map(got, file.size(), &next) == Bytes(file.begin(), file.end()));
    ASSERT_EQ(got.size(), next + 3);
    EXPECT_EQ(got[next], (Bytes{MSG_EXISTING_PLAYER, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'a', 'b', 0}));
    EXPECT_EQ(got[next + 1], (Bytes{MSG_EXISTING_PLAYER, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(got[next + 2].size(), sizeof(StateDataMsg));
    EXPECT_EQ(got[next + 2][0], MSG_STATE_DATA);
    EXPECT_EQ(got[next + 2][1], 2);
}

namespace {

struct RefusalCase {
    const char* name;
    bool reset; // dropped at the ENet level, or left connected without a slot
    void (*prepare)();
    uint8_t octet; // the refused client's address
    uint32_t checksum;
};

void nothing() {}
void ban_127_0_0_7()
{
    FILE* f = fopen(BAN_LIST_FILE, "w");
    fputs("# banned\n  10.1.1.1\n127.0.0.7\t# p1\n", f);
    fclose(f);
}
void kicked_127_0_0_7()
{
    last_kicked_ip = address_of("127.0.0.7");
}
void slots_below_peer_count_taken()
{
    players[0].connected = 1;
    players[1].connected = 1;
}

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusalTest : public SessionTest, public ::testing::WithParamInterface<RefusalCase> {};

} // namespace

TEST_P(RefusalTest, TakesNoSlotAndPrintsNothing)
{
    const RefusalCase& c = GetParam();
    ASSERT_TRUE(start_server(2));
    c.prepare();
    // As if an earlier connection had left its slot id in every ENet peer:
    // a refused peer must not keep it.
    static int32_t stale_id = 1;
    for (size_t i = 0; i < game_host->peerCount; i++) game_host->peers[i].data = &stale_id;
    Player before[MAX_PLAYERS];
    memcpy(before, players, sizeof players);

    int client = connect_from(c.octet, c.checksum);
    EXPECT_EQ(memcmp(before, players, sizeof players), 0) << "a slot changed";
    EXPECT_EQ(player_count, 0);
    EXPECT_EQ(console.text().find("admitted"), std::string::npos);
    ENetPeer* peer = host_peer_of(client);
    if (c.reset) {
        EXPECT_EQ(peer, nullptr) << "the peer should have been reset";
    } else {
        ASSERT_TRUE(connected_without_slot(peer));
        // Its messages are dropped, and it hears what goes to all peers.
        net->send(client, {MSG_CHAT, 0, CHAT_ALL, 'h', 'i', 0});
        std::vector<Bytes> got = received_before_marker(*net, client);
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(memcmp(before, players, sizeof players), 0);
    }
    EXPECT_TRUE(net->received(client).empty()) << "a refused client receives no join burst";

    // Whatever refused the first client leaves a client from elsewhere alone,
    // unless the server is full.
    if (c.prepare != slots_below_peer_count_taken) {
        int other = connect_from(8);
        EXPECT_EQ(players[0].peer, host_peer_of(other));
        EXPECT_NE(console.text().find("admitted 0 127.0.0.8"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Admission, RefusalTest,
                         ::testing::Values(RefusalCase{"WrongChecksum", true, nothing, 7, CHECKSUM + 1},
                                           RefusalCase{"Banned", true, ban_127_0_0_7, 7, CHECKSUM},
                                           RefusalCase{"LastKicked", false, kicked_127_0_0_7, 7, CHECKSUM},
                                           RefusalCase{"Full", false, slots_below_peer_count_taken, 7,
                                                       CHECKSUM}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SessionTest, DisconnectRemovesThePlayerAsLeftOrAsKickedDuringAVoteAgainstHim)
{
    ASSERT_TRUE(start_server());
    int first = connect_from(5);
    int second = connect_from(6);
    int third = connect_from(7);
    ASSERT_EQ(player_count, 3);
    ASSERT_EQ(players[2].peer, host_peer_of(third));

    // A vote against slot 2 runs: slot 0 leaving is an ordinary leave.
    vote_kick.target = 2;
    net->disconnect(first);
    ASSERT_TRUE(net->pump_until([&] { return players[0].connected == 0; }));
    EXPECT_NE(console.text().find("\nslot 0 left\n"), std::string::npos);
    EXPECT_EQ(last_kicked_ip, 0u);

    // Slot 2 leaving while the vote against him runs is a kick.
    net->disconnect(third);
    ASSERT_TRUE(net->pump_until([&] { return players[2].connected == 0; }));
    EXPECT_NE(console.text().find("\nslot 2 kicked\n"), std::string::npos);
    EXPECT_EQ(last_kicked_ip, address_of("127.0.0.7"));
    EXPECT_EQ(vote_kick.target, -1);
    EXPECT_EQ(player_count, 1);
    EXPECT_EQ(players[1].connected, 1);

    // The kicked address is refused from now on; the freed slot 0 goes to the next newcomer.
    connect_from(7);
    EXPECT_EQ(players[0].connected, 0);
    int fourth = connect_from(4);
    EXPECT_EQ(players[0].peer, host_peer_of(fourth));
    (void)second;
}

TEST_F(SessionTest, ARefusedPeerThatLeavesRemovesNobody)
{
    ASSERT_TRUE(start_server(2));
    players[1].connected = 1; // slots 0 and 1 are the two below the peer count
    int admitted = connect_from(5);
    int refused = connect_from(6);
    ASSERT_TRUE(connected_without_slot(host_peer_of(refused)));
    net->disconnect(refused);
    net->pump_for(50);
    EXPECT_EQ(players[0].connected, 1);
    EXPECT_EQ(players[0].peer, host_peer_of(admitted));
    EXPECT_EQ(player_count, 1);
    EXPECT_EQ(console.text().find("left"), std::string::npos);
}
