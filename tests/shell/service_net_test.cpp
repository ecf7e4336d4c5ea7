// The real executable run as a service is: its output's reader going away, a
// start in the background of a terminal, outside services that never answer
// or answer slowly, a kill, hostile packets, more clients than the limit and
// a deep runtime folder.
#include "protocol/messages.h"
#include "support/real_server.h"
#include "support/stand_ins.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <enet/enet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char ASKING[] = "\nAsking for the public IP address...\n";
constexpr const char NO_PUBLIC_IP[] = "\nCould not find out the public IP address.\n";

// The state letter of /proc/<pid>/stat: 'T' for a stopped process.
char process_state(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

// Resident memory of a process, in KB.
long resident_kb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The messages of the server's output ("\n" text "\n" each) as log lines.
std::string as_log_lines(const std::string& output)
{
    std::string lines;
    for (size_t at = 0; at + 1 < output.size();) {
        const size_t end = output.find('\n', at + 1);
        if (output[at] != '\n' || end == std::string::npos) break;
        lines += "[INFO] " + output.substr(at + 1, end - at - 1) + "\n";
        at = end + 1;
    }
    return lines;
}

TEST_F(RealServer, ReaderOfTheOutputGoneTheServerServesOnAndLogsEveryLine)
{
    start();
    ASSERT_TRUE(wait_for_output(NO_PUBLIC_IP)) << output_;
    const std::string logged_before = as_log_lines(output_);
    close(from_server_); // as "kyr_server | tee log" when tee ends
    from_server_ = -1;

    GameClient client(checksum_of(client_));
    EXPECT_TRUE(client.service_until_state_data(10000)) << "the next message did not end the server";
    ASSERT_EQ(write(to_server_, "quit\n", 5), 5);
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(read_file("kyr_server_log.txt"),
              logged_before + "[INFO] Client connected in slot 0 from 127.0.0.1.\n");
}

TEST_F(RealServer, BackgroundStartServesAndTakesKeysOnceInFront)
{
    start_in_background_of_terminal();
    ASSERT_TRUE(wait_for_output(NO_PUBLIC_IP)) << output_;
    GameClient client(checksum_of(client_));
    EXPECT_TRUE(client.service_until_state_data(10000)) << "state " << process_state(server_pid());
    EXPECT_NE(process_state(server_pid()), 'T') << "stopped for using the terminal from behind";

    bring_to_foreground();
    type_at_terminal("quit\r");
    EXPECT_EQ(wait_for_exit(), 0) << "the keys are taken in front\n" << output_;
}

TEST_F(RealServer, FailedStartInTheBackgroundDoesNotWaitForEnter)
{
    std::filesystem::remove(runtime() + "/client.exe");
    start_in_background_of_terminal();
    EXPECT_EQ(wait_for_exit(30000), 255) << "state " << process_state(server_pid()) << "\n" << output_;
}

class SilentIpEcho : public RealServer {
  protected:
    // Milliseconds from the query's first message to its failure, or -1
    // when the failure does not come within 15 s; then a client is served.
    int64_t query_ms_then_serve()
    {
        if (!wait_for_output(ASKING)) return -1;
        const auto asked = Clock::now();
        if (!wait_for_output(NO_PUBLIC_IP, 15000)) return -1;
        const auto failed = Clock::now();
        GameClient client(checksum_of(client_));
        EXPECT_TRUE(client.service_until_state_data(10000)) << "the start reached the main loop";
        return std::chrono::duration_cast<std::chrono::milliseconds>(failed - asked).count();
    }
    EchoStandIn echo_;
};

TEST_F(SilentIpEcho, AnAddressThatAcceptsNoConnectionIsGivenUpAfterThreeSeconds)
{
    if (!echo_.ok()) GTEST_SKIP() << "cannot bind TCP port 80 on 127.0.0.1 (needs root or a free port)";
    ASSERT_TRUE(echo_.fill_backlog());
    start();
    const int64_t ms = query_ms_then_serve();
    EXPECT_GE(ms, 2900) << output_;
    EXPECT_LT(ms, 4000) << output_;
}

TEST_F(SilentIpEcho, AReplyTrickledAByteEveryTwoSecondsIsCutAtItsDeadline)
{
    if (!echo_.ok()) GTEST_SKIP() << "cannot bind TCP port 80 on 127.0.0.1 (needs root or a free port)";
    echo_.trickle("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n127.0.0.1", 2000);
    start();
    const int64_t ms = query_ms_then_serve();
    EXPECT_GE(ms, 4900) << output_;
    EXPECT_LT(ms, 6000) << output_;
}

TEST_F(RealServer, KillAfterAKickLeavesTheKicksLineInTheLog)
{
    start();
    ASSERT_TRUE(wait_for_output(NO_PUBLIC_IP)) << output_;
    GameClient client(checksum_of(client_));
    ASSERT_TRUE(client.service_until_state_data(10000)) << output_;
    ASSERT_EQ(write(to_server_, "kick 0\n", 7), 7);
    ASSERT_TRUE(wait_for_output("\nThe client in slot 0 was kicked.\n", 10000)) << output_;
    // The log line follows the console's within microseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(server_pid(), SIGKILL);
    EXPECT_EQ(wait_for_exit(), -100 - SIGKILL);
    const std::string log = read_file("kyr_server_log.txt");
    EXPECT_NE(log.find("[INFO] The client in slot 0 was kicked.\n"), std::string::npos) << log;
}

// Reliable data of a client that the server has not acknowledged yet.
bool unacknowledged(ENetPeer* peer)
{
    return peer->reliableDataInTransit > 0 || !enet_list_empty(&peer->outgoingCommands);
}

TEST_F(RealServer, OversizedPacketsAreRefusedBeforeTheyAreAssembled)
{
    start();
    ASSERT_TRUE(wait_for_output(NO_PUBLIC_IP)) << output_;
    GameClient small(checksum_of(client_));
    GameClient huge(checksum_of(client_));
    ASSERT_TRUE(small.service_until_state_data(10000)) << output_;
    ASSERT_TRUE(huge.service_until_state_data(10000)) << output_;

    // A 64 KB packet: never acknowledged, so never taken.
    std::vector<uint8_t> bytes(64 * 1024, MSG_CHAT);
    ASSERT_EQ(enet_peer_send(small.peer, 0,
                             enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE)),
              0);
    small.service_for(1500);
    EXPECT_TRUE(unacknowledged(small.peer));

    // A 16 MB packet, well within ENet's own default: the server's memory
    // does not grow while it arrives.
    const long before = resident_kb(server_pid());
    ASSERT_GT(before, 0);
    bytes.assign(16 * 1024 * 1024, MSG_CHAT);
    ASSERT_EQ(enet_peer_send(huge.peer, 0,
                             enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE)),
              0);
    long most = before;
    for (int i = 0; i < 20; i++) {
        huge.service_for(100);
        most = std::max(most, resident_kb(server_pid()));
    }
    EXPECT_LT(most - before, 1024) << "KB more than before";

    GameClient later(checksum_of(client_));
    EXPECT_TRUE(later.service_until_state_data(10000)) << "the server serves on";
}

// The game host has as many peers as the limit: ENet itself refuses a client
// beyond it, so the server never sees it.
TEST_F(RealServer, ClientBeyondThePlayerLimitIsRefusedByEnet)
{
    write_file("server_config.ini",
               "[server]\nmasterhost = 127.0.0.1\nipechohost = 127.0.0.1\nplayers = 1\n");
    start();
    ASSERT_TRUE(wait_for_output(NO_PUBLIC_IP)) << output_;
    GameClient first(checksum_of(client_));
    ASSERT_TRUE(first.service_until_state_data(10000)) << output_;
    GameClient second(checksum_of(client_));
    second.service_for(2000);
    first.service_for(10);
    EXPECT_FALSE(second.connected);
    EXPECT_TRUE(second.received.empty());
    wait_for_output("slot 1", 100);
    EXPECT_EQ(output_.find("Client connected in slot 1"), std::string::npos) << output_;
}

TEST_F(RealServer, RunsFromAFolderWhosePathExceeds259Bytes)
{
    std::string deep;
    for (int i = 0; i < 5; i++) deep += std::string(60, static_cast<char>('a' + i)) + "/";
    move_runtime(deep + "runtime");
    ASSERT_GT(runtime().size(), 300u);
    start();
    ASSERT_TRUE(wait_for_output(NO_PUBLIC_IP)) << output_;
    GameClient client(checksum_of(client_));
    EXPECT_TRUE(client.service_until_state_data(10000)) << output_;
    ASSERT_EQ(write(to_server_, "quit\n", 5), 5);
    EXPECT_EQ(wait_for_exit(), 0) << output_;
}

} // namespace
