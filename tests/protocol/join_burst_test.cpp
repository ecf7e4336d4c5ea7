#include "mapgen/terrain.h"
#include "protocol/join_burst.h"
#include "protocol/map_stream.h"
#include "protocol/messages.h"
#include "rules/game_mode.h"
#include "rules/grenade.h"
#include "shell/clock.h"
#include "shell/config.h"
#include "shell/main_loop.h"
#include "shell/server_state.h"
#include "support/loopback.h"
#include "support/map_layout.h"
#include "support/map_stream.h"
#include "support/server_reset.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"
#include "world/block_actions.h"
#include "world/map_file.h"
#include "world/map_store.h"
#include "world/queries.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

size_t chunk_count(size_t compressed_size)
{
    return (compressed_size + MAP_CHUNK_DATA - 1) / MAP_CHUNK_DATA;
}

// The length of the stream the server sends for a plain map with this many
// random columns.
size_t served_length(int random_columns)
{
    lay_out_plain_map(random_columns);
    return current_map_stream().length;
}

// A plain map whose stream compresses into exactly `chunks` map chunks.
void lay_out_map_of_chunks(uint32_t chunks)
{
    int low = 0, high = 6000;
    while (low < high) { // the fewest random columns that reach the chunk count
        int mid = (low + high) / 2;
        if (chunk_count(served_length(mid)) < chunks)
            low = mid + 1;
        else
            high = mid;
    }
    EXPECT_EQ(chunk_count(served_length(low)), chunks);
}

// The bytes a map file of the map in play holds.
Bytes saved_map_bytes()
{
    TempDir dir;
    EXPECT_EQ(save_map(dir.file("map.vxl").c_str()), 1);
    std::string file = dir.read("map.vxl");
    return Bytes(file.begin(), file.end());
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

    // The map the client received inflates to exactly `expected`, whole and
    // fed to inflate chunk by chunk, with nothing after it.
    void expect_served_map(int client, const Bytes& expected)
    {
        size_t used = 0;
        ASSERT_TRUE(net.pump_until([&] { return map_received(net.received(client)); }, 60000));
        EXPECT_TRUE(inflate_received_map(net.received(client), expected.size(), &used) == expected);
        EXPECT_TRUE(inflate_received_map_in_pieces(net.received(client), expected.size()) == expected);
        EXPECT_EQ(used, net.received(client).size());
    }

    LoopbackNet net;
};

} // namespace

TEST_F(JoinBurstTest, MapStreamInflatesToTheMapBytes)
{
    ASSERT_NO_FATAL_FAILURE(connect_clients(2));
    Bytes laid = lay_out_map([](int i) { return 1 + i % 15; }, 3000, 7);
    Bytes expected = saved_map_bytes();
    ASSERT_EQ(expected, laid);
    send_map(&players[1]);
    ASSERT_NO_FATAL_FAILURE(expect_served_map(1, expected));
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
    expect_served_map(0, expected);
}

TEST_F(JoinBurstTest, AGeneratedMapGoesOutAsTheBytesItsFileHolds)
{
    ASSERT_NO_FATAL_FAILURE(connect_clients(1));
    prepare_edit_engine();
    generate_heightmap(1);
    build_map_from_heightmap(gen_heightmap);
    parse_map();
    send_map(&players[0]);
    expect_served_map(0, saved_map_bytes());
}

// Each join serialises the map and compares it with the bytes of the last
// stream: only a map that differs, in length or in any byte, is compressed.
struct MapEditCase {
    const char* name;
    std::function<void()> edit;
    int compressions;
};

TEST_F(JoinBurstTest, AJoinGetsTheMapAsEditedAndAnUnchangedMapIsCompressedOnce)
{
    ASSERT_NO_FATAL_FAILURE(connect_clients(1));
    prepare_edit_engine();
    lay_flat_map(40);
    const MapEditCase cases[] = {
        {"first join", [] {}, 1},
        {"no edit", [] {}, 0},
        {"a block built",
         [] {
             build_block({100, 100, 39}, 0x123456);
         },
         1},
        {"no edit after the build", [] {}, 0},
        {"the block destroyed",
         [] {
             destroy_block({100, 100, 39});
         },
         1},
        {"one colour changed in place, same length",
         [] { top_colours(column_table[column_index(7, 9)])[0].red ^= 1; }, 1},
        {"no edit at the end", [] {}, 0},
    };
    Bytes previous;
    for (const MapEditCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        Bytes expected = saved_map_bytes();
        if (c.compressions > 0) {
            EXPECT_NE(expected, previous) << "the edit changed nothing";
        }
        int64_t before = map_compressions;
        net.clear_received(0);
        send_map(&players[0]);
        EXPECT_EQ(map_compressions - before, c.compressions);
        ASSERT_NO_FATAL_FAILURE(expect_served_map(0, expected));
        previous = expected;
    }
}

TEST(MapStream, WithoutACompressorTheProcessEndsWithMinusOne)
{
    lay_out_plain_map(10);
    EXPECT_EXIT(
        {
            free_map_stream();
            current_map_stream();
        },
        ::testing::ExitedWithCode(255), "");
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

// The map of the store as it stands: every column's bytes, in index order.
Bytes stored_map()
{
    Bytes out;
    for (int i = 0; i < MAP_COLUMNS; i++) {
        const auto* p = reinterpret_cast<const uint8_t*>(column_table[i]);
        out.insert(out.end(), p, p + get_column_size(column_table[i]));
    }
    return out;
}

TEST_F(JoinBurstTest, AClientJoiningAfterABlastGetsTheMapWithTheHoleAndWithoutWhatItCutLoose)
{
    prepare_edit_engine();
    lay_flat_map(40);
    set_column_runs(100, 100, {30, 64}); // a tower from level 30 down into the ground
    const Bytes before = stored_map();
    thrown_grenades[0] = {{100.5f, 100.5f, 40.5f}, {0.0f, 0.0f, 0.0f}, 1.0, 0};
    thrown_grenade_count = 1;
    server_clock = 2.0;
    LoopState state{0, 0};
    run_tick(state);

    // The blast took levels 40 and 41 of the 3 x 3 columns; the tower above
    // it no longer reached the ground and went in the same tick.
    EXPECT_EQ(thrown_grenade_count, 0);
    for (int32_t y = 98; y <= 102; y++)
        for (int32_t x = 98; x <= 102; x++) {
            const bool hole = x >= 99 && x <= 101 && y >= 99 && y <= 101;
            EXPECT_EQ(get_column_top(x, y), hole ? 42 : 40) << x << " " << y;
        }
    const Bytes expected = stored_map();
    EXPECT_NE(expected, before);

    net.set_server_service([&] { run_tick(state); });
    net.add_client(0);
    // The admission sends the map, then the state data.
    ASSERT_TRUE(net.pump_until([&] {
        const uint32_t size = announced_size(net.received(0));
        return size > 0 && net.received(0).size() > chunk_count(size);
    }));
    EXPECT_EQ(inflate_received_map(net.received(0), expected.size()), expected);
}
