#include "protocol/join_burst.h"
#include "protocol/messages.h"
#include "rules/game_mode.h"
#include "shell/config.h"
#include "shell/server_state.h"
#include "support/loopback.h"
#include "support/map_layout.h"
#include "support/map_stream.h"
#include "support/server_reset.h"
#include "world/map_store.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

uLong chunk_count(uLong compressed_size)
{
    return (compressed_size + MAP_CHUNK_DATA - 1) / MAP_CHUNK_DATA;
}

uLong compressed_length(const Bytes& stream)
{
    Bytes out(compressBound(stream.size()));
    uLongf length = out.size();
    EXPECT_EQ(compress2(out.data(), &length, stream.data(), stream.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    return length;
}

// A plain map whose stream compresses into exactly `chunks` map chunks.
Bytes lay_out_map_of_chunks(uint32_t chunks)
{
    int low = 0, high = 6000;
    while (low < high) { // the fewest random columns that reach the chunk count
        int mid = (low + high) / 2;
        uLong n = compressed_length(lay_out_plain_map(mid));
        if (chunk_count(n) < chunks)
            low = mid + 1;
        else
            high = mid;
    }
    Bytes stream = lay_out_plain_map(low);
    EXPECT_EQ(chunk_count(compressed_length(stream)), chunks);
    return stream;
}

void drain_game_host()
{
    ENetEvent event;
    while (enet_host_service(game_host, &event, 0) > 0)
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
}

// The compressed size a map start announces; 0 before a map start has arrived.
uint32_t announced_size(const std::vector<Bytes>& got)
{
    if (got.empty() || got[0].size() != sizeof(MapStartMsg)) return 0;
    uint32_t size;
    memcpy(&size, got[0].data() + 4, 4);
    return size;
}

// True once the map start and every chunk it announces have arrived.
bool map_received(const std::vector<Bytes>& got)
{
    uint32_t size = announced_size(got);
    return size > 0 && got.size() == 1 + chunk_count(size);
}

class JoinBurstTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_server_state(); }
    void TearDown() override { reset_server_state(); }

    // Connects `count` clients; client k holds slot k, admitted and not joined.
    void connect_clients(int count)
    {
        ASSERT_TRUE(net.connect_clients(count));
        for (int k = 0; k < count; k++) {
            players[k].connected = 1;
            players[k].team = TEAM_NONE;
            players[k].id = k;
            players[k].peer = net.server_peer(k);
        }
    }

    LoopbackNet net;
};

} // namespace

TEST_F(JoinBurstTest, MapStreamInflatesToTheMapBytes)
{
    ASSERT_NO_FATAL_FAILURE(connect_clients(2));
    Bytes expected = lay_out_map([](int i) { return 1 + i % 15; }, 3000, 7);
    send_map(&players[1]);
    size_t used = 0;
    ASSERT_TRUE(net.pump_until([&] { return map_received(net.received(1)); }));
    EXPECT_EQ(inflate_received_map(net.received(1), expected.size(), &used), expected);
    EXPECT_EQ(used, net.received(1).size());
    net.pump_for(20);
    EXPECT_TRUE(net.received(0).empty()); // sent to one player only
}

TEST_F(JoinBurstTest, MapToAllPeersReachesEveryConnectedPeer)
{
    ASSERT_NO_FATAL_FAILURE(connect_clients(2));
    players[1] = Player{}; // a peer that holds no slot still receives it
    Bytes expected = lay_out_plain_map(500);
    send_map(nullptr);
    ASSERT_TRUE(
        net.pump_until([&] { return map_received(net.received(0)) && map_received(net.received(1)); }));
    EXPECT_EQ(inflate_received_map(net.received(0), expected.size()), expected);
    EXPECT_EQ(inflate_received_map(net.received(1), expected.size()), expected);
}

// The host is flushed after every 32nd chunk and at no other time: what the
// client can receive before the host is serviced again is what the flushes
// put on the wire. Each case on a fresh connection, so that no earlier
// traffic holds the reliable window.
struct FlushCase {
    uint32_t chunks;
    size_t min_on_wire, max_on_wire; // messages, the map start included
};

void PrintTo(const FlushCase& c, std::ostream* out)
{
    *out << c.chunks << " chunks";
}

class MapFlushTest : public JoinBurstTest, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(MapFlushTest, HostIsFlushedAfterEvery32ndChunk)
{
    const FlushCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connect_clients(1));
    lay_out_map_of_chunks(c.chunks);
    send_map(&players[0]);
    net.set_server_service([] {}); // the client alone is serviced
    net.pump_for(60);
    size_t on_wire = net.received(0).size();
    EXPECT_GE(on_wire, c.min_on_wire);
    EXPECT_LE(on_wire, c.max_on_wire);
    net.set_server_service(drain_game_host);
    EXPECT_TRUE(net.pump_until([&] { return net.received(0).size() == 1 + c.chunks; }));
}

INSTANTIATE_TEST_SUITE_P(Chunks, MapFlushTest,
                         ::testing::Values(FlushCase{31, 0, 0},   // no flush: nothing leaves
                                           FlushCase{32, 33, 33}, // one flush, after the last chunk
                                           FlushCase{65, 34, 65}  // two: more than 32 chunks, never the 65th
                                           ));

TEST_F(JoinBurstTest, AFullStoreOfRandomColoursGoesOutWhole)
{
    // Near-random colours filling the whole store: the stream hardly
    // compresses, and still goes out whole.
    ASSERT_NO_FATAL_FAILURE(connect_clients(1));
    Bytes expected = lay_out_map([](int i) { return i == 0 ? 14 : 15; }, MAP_COLUMNS, 3);
    ASSERT_EQ(expected.size(), 16u * 1024 * 1024 - 4);
    send_map(&players[0]);
    ASSERT_TRUE(net.pump_until([&] { return !net.received(0).empty(); }));
    uint32_t compressed_size = announced_size(net.received(0));
    EXPECT_GT(compressed_size, 15u * 1024 * 1024);
    ASSERT_TRUE(net.pump_until([&] { return map_received(net.received(0)); }, 60000));
    EXPECT_EQ(inflate_received_map(net.received(0), expected.size()), expected);
}

namespace {

void fill_test_state(StateDataMsg& m)
{
    m.game_mode = GAME_MODE_TC;
    for (int i = 0; i < STATE_MODE_PART_BYTES; i++) m.mode_part[i] = static_cast<uint8_t>(i + 1);
}

// The state data the hook and the configuration below give, for byte 1 = id.
Bytes expected_state(uint8_t id)
{
    Bytes m(292, 0);
    m[0] = MSG_STATE_DATA;
    m[1] = id;
    const uint8_t colours[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    memcpy(&m[2], colours, 9);
    m[11] = GAME_MODE_TC;
    for (int i = 0; i < 260; i++) m[12 + i] = static_cast<uint8_t>(i + 1);
    memcpy(&m[272], "Blue Team", 9); // 12 characters configured, 9 sent, byte 281 zero
    memcpy(&m[282], "Red", 3);
    return m;
}

} // namespace

TEST_F(JoinBurstTest, ExistingPlayersThenStateDataToTheNewcomer)
{
    ASSERT_NO_FATAL_FAILURE(connect_clients(3));
    mode_hooks.fill_state = fill_test_state;
    const uint8_t colours[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    memcpy(fog_colour, colours[0], 3);
    memcpy(teams[0].colour, colours[1], 3);
    memcpy(teams[1].colour, colours[2], 3);
    memcpy(teams[0].name, "Blue Team Ab", 12); // fills the field, no terminator
    strcpy(teams[1].name, "Red");

    // Slot 0 is the newcomer; slot 1 joined; slot 2 admitted but not joined;
    // slot 3 joined, without a peer of its own here; slot 5 free.
    players[1].team = TEAM_1;
    players[1].weapon = WEAPON_SHOTGUN;
    players[1].tool = TOOL_SPADE;
    players[1].block_colour = 0x7f7f7f;
    strcpy(players[1].name, "abcdefghijklmno");
    players[3] = Player{};
    players[3].connected = 1;
    players[3].id = 3;
    players[3].team = TEAM_2;
    players[3].weapon = 1;
    players[3].tool = 2;
    players[3].kills = 5;
    players[3].block_colour = 0x112233;
    strcpy(players[3].name, "ab");
    players[5].team = TEAM_1; // not connected

    send_existing_players(0);
    ASSERT_TRUE(net.pump_until([&] { return net.received(0).size() == 3; }));
    Bytes first = {7, 1, 2, 0, 0, 0, 0, 0, 0x7f, 0x7f, 0x7f, 0};
    first.insert(first.end(), {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 0});
    EXPECT_EQ(net.received(0)[0], first);
    EXPECT_EQ(net.received(0)[1], (Bytes{0x07, 0x03, 0x01, 0x02, 0x05, 0x00, 0x00, 0x00, 0x33, 0x22, 0x11,
                                         0x01, 0x61, 0x62, 0x00}));
    EXPECT_EQ(net.received(0)[2], expected_state(0));
    net.pump_for(20);
    EXPECT_TRUE(net.received(1).empty());
    EXPECT_TRUE(net.received(2).empty());

    // A newcomer with nobody joined gets the state data alone, his id in byte 1.
    for (int k = 0; k < 3; k++) net.clear_received(k);
    players[1].team = TEAM_NONE;
    players[3].connected = 0;
    send_existing_players(2);
    ASSERT_TRUE(net.pump_until([&] { return net.received(2).size() == 1; }));
    EXPECT_EQ(net.received(2)[0], expected_state(2));

    // To all peers after a map change: zero in byte 1.
    send_state_data(nullptr);
    ASSERT_TRUE(net.pump_until([&] {
        return net.received(0).size() == 1 && net.received(1).size() == 1 && net.received(2).size() == 2;
    }));
    for (int k = 0; k < 3; k++) EXPECT_EQ(net.received(k).back(), expected_state(0));
}
