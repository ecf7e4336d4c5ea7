#include "shell/lang.h"
#include "shell/master.h"
#include "support/console_capture.h"
#include "support/lang_fixture.h"
#include "support/stand_ins.h"
#include "support/temp_dir.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class MasterClient : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(enet_initialize(), 0);
        master_host = nullptr;
        master_peer = nullptr;
    }
    void TearDown() override
    {
        if (master_host) enet_host_destroy(master_host);
        master_host = nullptr;
        master_peer = nullptr;
        free_lang_strings();
        enet_deinitialize();
    }
    int connect() { return connect_master(&master_host, &master_peer, "127.0.0.1", 0, MASTER_PORT, 25, 1); }
    // Connects and services until the server list has seen the connection
    // complete (the client's last acknowledgement leaves with its next service).
    void connect_to(MasterStandIn& list)
    {
        ASSERT_TRUE(list.ok()) << "UDP 32886 is taken";
        ASSERT_EQ(connect(), 0);
        ASSERT_TRUE(pump_until([&] { return !list.connect_data().empty(); }));
    }
    // Services the client side until done() or two seconds pass.
    bool pump_until(const std::function<bool()>& done)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            service_master();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

TEST_F(MasterClient, ConnectsWithDataAndRegistersLimitAndName)
{
    MasterStandIn list;
    ASSERT_NO_FATAL_FAILURE(connect_to(list));
    EXPECT_EQ(list.connect_data(), std::vector<uint32_t>{25});

    struct Case {
        uint32_t max_players;
        std::string name;
        Bytes expected;
    };
    std::string n31(31, 'n');
    Bytes long_bytes = {32};
    long_bytes.insert(long_bytes.end(), n31.begin(), n31.end());
    long_bytes.push_back(0);
    const Case cases[] = {
        {32, n31, long_bytes},             // 33 bytes, first 0x20
        {8, "abc", {8, 'a', 'b', 'c', 0}}, // 5 bytes
        {32, n31 + "cut", long_bytes},     // the name is cut to 31 characters
        {1, "", {1, 0}},
    };
    char buffer[512];
    for (const Case& c : cases)
        ASSERT_EQ(send_master_registration(master_peer, c.max_players, c.name.c_str(), buffer), 0);
    ASSERT_TRUE(pump_until([&] { return list.messages().size() == std::size(cases); }));
    std::vector<Bytes> got = list.messages();
    for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(got[i], cases[i].expected) << cases[i].name;
}

TEST_F(MasterClient, CountUpdateCarriesTheCountAtTransmission)
{
    MasterStandIn list;
    ASSERT_NO_FATAL_FAILURE(connect_to(list));
    static int count = 0; // the update refers to this storage until it leaves
    count = 5;
    send_master_count(master_peer, &count);
    ASSERT_TRUE(pump_until([&] { return list.messages().size() == 1; }));
    count = 7;
    send_master_count(master_peer, &count);
    count = 0x109; // changed before the host was serviced: its low byte leaves
    ASSERT_TRUE(pump_until([&] { return list.messages().size() == 2; }));
    EXPECT_EQ(list.messages(), (std::vector<Bytes>{{5}, {9}}));
    send_master_count(nullptr, &count); // not registered: nothing, no crash
}

TEST_F(MasterClient, ServerListEndingTheConnectionIsReported)
{
    TempDir dir;
    write_lang_file(dir.path(), "EN", {{13, 1, "list gone", 0}});
    {
        ScopedChdir in(dir.path());
        load_lang_strings("KyrLang", 0);
    }
    MasterStandIn list;
    ASSERT_NO_FATAL_FAILURE(connect_to(list));
    ConsoleCapture console;
    list.drop_clients();
    ASSERT_TRUE(pump_until([&] { return console.text().find("list gone") != std::string::npos; }));
    EXPECT_EQ(console.text(), "\nlist gone\n");
    static int count = 3;
    send_master_count(master_peer, &count); // refused by a peer no longer connected
    service_master();
}

TEST_F(MasterClient, DisconnectIsConfirmedOrTheWaitEnds)
{
    MasterStandIn list;
    ASSERT_NO_FATAL_FAILURE(connect_to(list));
    auto start = std::chrono::steady_clock::now();
    disconnect_master(master_host, master_peer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    for (int i = 0; i < 200 && list.disconnects() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(list.disconnects(), 1);
    EXPECT_EQ(master_peer->state, ENET_PEER_STATE_DISCONNECTED);

    // A server list that no longer answers: the peer is reset after the wait.
    enet_host_destroy(master_host);
    master_host = nullptr;
    ASSERT_NO_FATAL_FAILURE(connect_to(list));
    list.go_quiet();
    start = std::chrono::steady_clock::now();
    disconnect_master(master_host, master_peer);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(MASTER_WAIT_MS - 50));
    EXPECT_LT(waited, std::chrono::milliseconds(MASTER_WAIT_MS + 1500));
    EXPECT_EQ(master_peer->state, ENET_PEER_STATE_DISCONNECTED);
}

TEST_F(MasterClient, UnreachableListFailsWithinTheWait)
{
    // A name that does not resolve fails at once and keeps the created host.
    EXPECT_EQ(connect_master(&master_host, &master_peer, "no-such-host.invalid", 0, MASTER_PORT, 25, 1), 1);
    EXPECT_NE(master_host, nullptr);
    EXPECT_EQ(master_peer, nullptr);
    enet_host_destroy(master_host);
    master_host = nullptr;

    // Nobody listening: the connect waits out MASTER_WAIT_MS.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connect(), 1);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(MASTER_WAIT_MS - 50));
    EXPECT_LT(waited, std::chrono::milliseconds(MASTER_WAIT_MS + 1500));
    ASSERT_NE(master_peer, nullptr);
    static int count = 1;
    send_master_count(master_peer, &count); // offered and refused while not connected
    service_master();
}

TEST(MasterIdle, ServiceWithoutHostDoesNothing)
{
    master_host = nullptr;
    service_master();
    EXPECT_EQ(master_host, nullptr);
}

} // namespace
