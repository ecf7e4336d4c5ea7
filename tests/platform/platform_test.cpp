/*
 * Checks paths, the console pause, stop signals and TCP against the real operating system. The
 * path override, the working directory, key_input and the stop flag belong to the whole process,
 * so the tests that change them put them back for those that follow. The TCP tests play both ends
 * of a loopback connection in one thread, which works because the kernel completes a connection to
 * a listening socket before accept is called.
 */
#include "platform/console_keys.h"
#include "platform/paths.h"
#include "platform/pause.h"
#include "platform/stop_signal.h"
#include "platform/tcp.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

TEST(Paths, ExecutablePathIsThisProgram)
{
    char path[4096];
    int len = executable_path(path, sizeof path);
    ASSERT_GT(len, 0);
    // Both sides are resolved to the final file, since /proc/self/exe is itself a link.
    EXPECT_EQ(fs::canonical(path), fs::canonical("/proc/self/exe"));
    EXPECT_EQ(executable_path(path, 4), 0) << "a path that does not fit gives nothing";
}

TEST(Paths, OverrideAndWorkingDirectory)
{
    TempDir dir;
    // No such file is created: the override is handed back as given, with its length as the
    // result.
    std::string fake = dir.path() + "/kyr_server";
    override_executable_path(fake.c_str());
    char path[260];
    EXPECT_EQ(executable_path(path, sizeof path), static_cast<int>(fake.size()));
    EXPECT_EQ(std::string(path), fake);
    override_executable_path(nullptr);
    EXPECT_NE(std::string(path, static_cast<size_t>(executable_path(path, sizeof path))), fake);

    std::string before = fs::current_path();
    ASSERT_EQ(set_working_directory(dir.path().c_str()), 0);
    // Compared in canonical form because the temporary directory may be reached through a symbolic
    // link.
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(dir.path()));
    EXPECT_NE(set_working_directory((dir.path() + "/missing").c_str()), 0);
    ASSERT_EQ(set_working_directory(before.c_str()), 0);
}

TEST(Pause, NeverWaitsWithoutATerminal)
{
    // The write end stays open until after the pause, so a read would wait for a byte instead of
    // seeing the end of input.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* in = fdopen(fds[0], "r");
    key_input = in;
    pause_console(); // would block forever on the empty pipe if it waited
    key_input = stdin;
    fclose(in);
    close(fds[1]);
}

TEST(StopSignal, SigintAndSigtermRaiseTheFlag)
{
    install_stop_signals();
    for (int sig : {SIGINT, SIGTERM}) {
        // Cleared before each signal, so that the flag SIGINT raised cannot pass for the one
        // SIGTERM must raise.
        clear_stop_request();
        EXPECT_FALSE(stop_requested());
        raise(sig);
        EXPECT_TRUE(stop_requested()) << "signal " << sig;
    }
    clear_stop_request();
}

class Tcp : public ::testing::Test {
  protected:
    void SetUp() override
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, which lets the kernel pick a free one; getsockname then tells which it
        // was.
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The short queue is what the test of a listener that never accepts fills up.
        ASSERT_EQ(listen(listener, 1), 0);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    void TearDown() override { close(listener); }
    int listener = -1;
    uint16_t port = 0;
};

TEST_F(Tcp, ResolvesConnectsSendsAndReceives)
{
    uint32_t address = 0;
    ASSERT_EQ(resolve_host("localhost", &address), 0);
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    ASSERT_EQ(resolve_host("127.0.0.1", &address), 0);
    EXPECT_NE(resolve_host("", &address), 0);
    EXPECT_NE(resolve_host("no-such-host.invalid", &address), 0);

    int fd = open_tcp_socket();
    ASSERT_NE(fd, INVALID_SOCKET_FD);
    ASSERT_EQ(connect_socket(fd, address, port, 1000), 0);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(send_all(fd, "ping", 4), 0);
    char buf[8] = {};
    // TCP may deliver the four bytes in pieces; MSG_WAITALL waits for all of them.
    ASSERT_EQ(recv(peer, buf, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    ASSERT_EQ(::send(peer, "pong", 4, 0), 4);
    // The bytes sent before the close still arrive first, so the reader gets "pong" and only then
    // 0 for the end.
    close(peer);
    long n = receive_some(fd, buf, sizeof buf, 1000);
    // A failed receive gives a negative count, which as a size_t would be huge, so it is turned
    // into an empty string.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "pong");
    EXPECT_EQ(receive_some(fd, buf, sizeof buf, 1000), 0) << "peer closed";
    // Writing to a closed connection fails (once the reset is back) instead
    // of killing the process with SIGPIPE.
    bool failed = false;
    for (int i = 0; i < 20 && !failed; i++) {
        failed = send_all(fd, "x", 1) != 0;
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(failed);
    close_socket(fd);
}

TEST_F(Tcp, ReceiveWaitsItsTimeAndRefusedConnectFails)
{
    int fd = open_tcp_socket();
    // The socket's own timeout of 3000 ms must give way to the 100 ms passed to receive_some; the
    // bounds of 90 and 2000 ms below tell the two apart.
    ASSERT_EQ(set_receive_timeout(fd, 3000), 0);
    ASSERT_EQ(connect_socket(fd, htonl(INADDR_LOOPBACK), port, 1000), 0);
    int peer = accept(listener, nullptr, nullptr);
    auto start = std::chrono::steady_clock::now();
    char buf[4];
    // Running out of time gives -1, while a peer that has closed gives 0.
    EXPECT_EQ(receive_some(fd, buf, sizeof buf, 100), -1);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    close(peer);
    close_socket(fd);

    close(listener);
    // TearDown closes this member again; -1 makes that call fail harmlessly instead of closing a
    // descriptor number that has been reused.
    listener = -1;
    fd = open_tcp_socket();
    EXPECT_NE(connect_socket(fd, htonl(INADDR_LOOPBACK), port, 1000), 0);
    close_socket(fd);
}

// A listener whose queue is full drops the SYNs of further connections: a
// blocking connect would wait for the kernel's retries, minutes.
TEST_F(Tcp, ConnectToAListenerThatNeverAcceptsEndsInTime)
{
    std::vector<int> queued;
    for (;;) {
        int fd = open_tcp_socket();
        auto start = std::chrono::steady_clock::now();
        int rc = connect_socket(fd, htonl(INADDR_LOOPBACK), port, 200);
        auto waited = std::chrono::steady_clock::now() - start;
        // Kept open until the end, so that each connection goes on holding its place in the queue.
        queued.push_back(fd);
        if (rc == 0) {
            // Ends the loop with a failure if connections keep succeeding.
            ASSERT_LT(queued.size(), 16u) << "the listener's queue never fills";
            continue;
        }
        // The limit was 200 ms; 10 ms of slack below it allows for timer rounding.
        EXPECT_GE(waited, std::chrono::milliseconds(190));
        EXPECT_LT(waited, std::chrono::milliseconds(1500));
        break;
    }
    for (int fd : queued) close_socket(fd);
}
