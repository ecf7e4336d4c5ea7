// A join, block actions, a chat line and a ban over the game port, with real
// ENet clients; and the map that a client joining afterwards receives.
#include "admin/lists.h"
#include "admin/removal.h"
#include "protocol/messages.h"
#include "protocol/session.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "shell/lang.h"
#include "shell/server_state.h"
#include "support/console_capture.h"
#include "support/handler_fixture.h"
#include "support/lang_fixture.h"
#include "support/loopback.h"
#include "support/map_stream.h"
#include "support/marker.h"
#include "support/server_reset.h"
#include "support/temp_dir.h"
#include "support/vxl_read.h"
#include "support/world_fixture.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using Received = std::vector<Bytes>;

constexpr uint32_t CHECKSUM = 0x600dcafe;
constexpr int32_t GROUND_Z = 40;
constexpr uint32_t GROUND_COLOUR = 0x7f808080u; // lay_flat_map's
constexpr size_t MAP_STREAM_LIMIT = 16u << 20;

int32_t absolute(int32_t v)
{
    return v < 0 ? -v : v;
}

// The part of a dirt colour that does not depend on the random value: the
// depth gradient blended by z, plus the distance of x, y and z from the
// middle of their 8-block cells.
uint32_t dirt_without_noise(int32_t x, int32_t y, int32_t z)
{
    const int32_t gradient[] = {0x506050, 0x605848, 0x705040, 0x804838, 0x704030,
                                0x603828, 0x503020, 0x402818, 0x302010};
    const int32_t a = gradient[z >> 3], b = gradient[(z >> 3) + 1], t = z & 7;
    const int32_t rb = (a + ((((b & 0xFF00FF) - (a & 0xFF00FF)) * t) >> 3)) & 0xFF00FF;
    const int32_t gr = (a + ((((b & 0xFF00) - (a & 0xFF00)) * t) >> 3)) & 0xFF00;
    return static_cast<uint32_t>(rb + gr + absolute((x & 7) - 4) * 0x40000 + absolute((y & 7) - 4) * 0x400 +
                                 absolute((z & 7) - 4) * 4);
}

// A dirt colour of the voxel: shade 63 and the same random 0..7 on each channel.
bool is_dirt(uint32_t colour, int32_t x, int32_t y, int32_t z)
{
    if (colour >> 24 != 63) return false;
    const uint32_t noise = (colour & 0xFFFFFF) - dirt_without_noise(x, y, z);
    return noise % 0x010101 == 0 && noise / 0x010101 <= 7;
}

class JoinNetTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        write_lang_file(
            dir.path(), "EN",
            {{37, 2, "%s is now an admin.", 0}, {50, 2, "%s was banned.", 0}, {51, 3, "admitted %i %s", 0}});
        load_lang_strings("KyrLang", 0);
        reset_server_state();
        client_checksum = CHECKSUM;
        prepare_edit_engine();
        lay_flat_map(GROUND_Z);
        install_game_mode(GAME_MODE_CTF);
        net = std::make_unique<LoopbackNet>(GAME_PORT);
        net->set_server_service(service_host);
    }
    void TearDown() override
    {
        net.reset();
        reset_server_state();
        free_lang_strings();
    }

    // A client from 127.0.0.<octet>, once the game host has decided about it.
    int connect_from(uint8_t octet)
    {
        int client = net->connect_settled(CHECKSUM, octet);
        EXPECT_TRUE(net->connected(client));
        return client;
    }

    TempDir dir;
    ScopedChdir in_dir{dir.path()};
    ConsoleCapture console;
    std::unique_ptr<LoopbackNet> net;
};

} // namespace

TEST_F(JoinNetTest, AJoinBlockActionsAChatLineAndABanGoEndToEnd)
{
    ASSERT_NE(game_host, nullptr);
    dir.write(ADMIN_LIST_FILE, "127.0.0.1\n");
    const int alice = connect_from(1);
    const int bob = connect_from(2);
    received_before_marker(*net, {alice, bob}); // the join bursts

    // Alice joins: everybody learns of her, she alone of her admin rights.
    net->send(alice, join_bytes(TEAM_1, WEAPON_SMG, "alice"));
    ASSERT_TRUE(net->pump_until([] { return players[0].team == TEAM_1; }));
    std::vector<Received> got = received_before_marker(*net, {alice, bob});
    ASSERT_EQ(got[1].size(), 1u);
    ASSERT_EQ(got[1][0].size(), 17u + 5u);
    EXPECT_EQ(Bytes(got[1][0].begin(), got[1][0].begin() + 4), (Bytes{MSG_CREATE_PLAYER, 0, WEAPON_SMG, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got[1][0].data()) + 16), "alice");
    EXPECT_EQ(got[0], (Received{got[1][0], player_notice(0, 27)}));
    EXPECT_EQ(players[0].admin, 1);
    net->send(bob, join_bytes(TEAM_2, WEAPON_SEMI, "bob"));
    ASSERT_TRUE(net->pump_until([] { return players[1].team == TEAM_2; }));
    received_before_marker(*net, {alice, bob});

    // Alice builds and destroys with the gun; both go to every peer with her id.
    players[0].block_colour = 0x102030;
    const Bytes build = block_bytes(BLOCK_ACTION_BUILD, 100, 100, GROUND_Z - 1, 0);
    const Bytes destroy = block_bytes(BLOCK_ACTION_DESTROY, 110, 100, GROUND_Z + 1, 0);
    net->send(alice, block_bytes(BLOCK_ACTION_BUILD, 100, 100, GROUND_Z - 1, 9));
    net->send(alice, destroy);
    ASSERT_TRUE(net->pump_until([&] { return net->received(bob).size() == 2; }));
    EXPECT_EQ(received_before_marker(*net, {alice, bob}),
              (std::vector<Received>{{build, destroy}, {build, destroy}}));

    // Bob talks to everybody.
    net->send(bob, chat_bytes(CHAT_ALL, "hello"));
    const Bytes hello = chat_bytes(CHAT_ALL, "hello", 1);
    ASSERT_TRUE(net->pump_until([&] { return net->received(alice).size() == 1; }));
    EXPECT_EQ(received_before_marker(*net, {alice, bob}), (std::vector<Received>{{hello}, {hello}}));

    // A client that comes later receives the edited map: exactly the edited
    // solids, the built block in alice's colour jittered at full shade, and
    // dirt on the faces the destroy laid open.
    const int later = connect_from(3);
    const Received burst = received_before_marker(*net, later);
    const std::vector<ReadColumn> columns = read_map_columns(inflate_received_map(burst, MAP_STREAM_LIMIT));
    ASSERT_EQ(columns.size(), 512u * 512u);
    auto column = [&](int32_t x, int32_t y) -> const ReadColumn& { return columns[y * 512 + x]; };
    int32_t other_solids = 0;
    for (int32_t y = 0; y < 512; y++)
        for (int32_t x = 0; x < 512; x++)
            if (!(x == 100 && y == 100) && !(x == 110 && y == 100) &&
                column(x, y).solid != solid_from(GROUND_Z))
                other_solids++;
    EXPECT_EQ(other_solids, 0);
    EXPECT_EQ(column(100, 100).solid, solid_from(GROUND_Z - 1));
    EXPECT_EQ(column(110, 100).solid, solid_from(GROUND_Z) & ~(uint64_t{1} << (GROUND_Z + 1)));
    const uint32_t built = column(100, 100).colour[GROUND_Z - 1];
    EXPECT_EQ(built >> 24, 127u);
    EXPECT_EQ((built ^ 0x102030u) & ~0x7f070707u, 0u) << std::hex << built;
    EXPECT_EQ(column(110, 100).colour[GROUND_Z], GROUND_COLOUR) << "the top keeps its colour";
    const int32_t opened[][3] = {
        {110, 100, GROUND_Z + 2}, {109, 100, GROUND_Z + 1}, {111, 100, GROUND_Z + 1},
        {110, 99, GROUND_Z + 1},  {110, 101, GROUND_Z + 1},
    };
    for (const auto& v : opened)
        EXPECT_TRUE(is_dirt(column(v[0], v[1]).colour[v[2]], v[0], v[1], v[2]))
            << v[0] << "," << v[1] << "," << v[2] << ": " << std::hex << column(v[0], v[1]).colour[v[2]];

    // Alice, an admin, bans bob: his address is listed and refused at its next connect.
    net->send(alice, chat_bytes(CHAT_ALL, "/ban 1"));
    ASSERT_TRUE(net->pump_until([] { return players[1].connected == 0; }));
    EXPECT_EQ(is_address_listed(BAN_LIST_FILE, "127.0.0.2"), 1);
    const int again = net->add_client(CHECKSUM, 2);
    net->pump_for(200);
    EXPECT_EQ(players[1].connected, 0);
    EXPECT_EQ(player_count, 2);
    EXPECT_EQ(console.text().find("admitted 1 127.0.0.2", console.text().find("banned")), std::string::npos);
    (void)again;
}
