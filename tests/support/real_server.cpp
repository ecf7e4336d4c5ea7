/*
 * Runs the server executable as a child process in a temporary runtime folder, and gives tests an
 * ENet client to connect to it. SetUp fills the folder, one of the two start functions forks the
 * server and keeps the pipe ends, wait_for_output gathers what it prints, and wait_for_exit or
 * TearDown reaps it. pid_ is the direct child, the one that can be waited for; server_pid_ is the
 * server itself. They differ when a session leader stands between them.
 */
#include "real_server.h"

#include "protocol/messages.h"
#include "shell/server_state.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

GameClient::GameClient(uint32_t connect_data)
{
    host = enet_host_create(nullptr, 1, 1, 0, 0);
    enet_host_compress_with_range_coder(host);
    ENetAddress to;
    enet_address_set_host(&to, "127.0.0.1");
    to.port = GAME_PORT;
    // This only begins the connection; connected turns true when service_for meets the connect
    // event.
    peer = enet_host_connect(host, &to, 1, connect_data);
}

GameClient::~GameClient()
{
    // Destroying the host sends no disconnect, so to the server the client just falls silent.
    enet_host_destroy(host);
}

void GameClient::service_for(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    ENetEvent e;
    while (Clock::now() < end) {
        while (enet_host_service(host, &e, 5) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                received.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
                // The event hands over ownership of the packet, so it is destroyed once its bytes
                // are copied.
                enet_packet_destroy(e.packet);
            }
        }
    }
}

bool GameClient::service_until_state_data(int timeout_ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
        service_for(10);
        // Searches from the first message, so state data received before this call counts too.
        for (const std::vector<uint8_t>& m : received)
            if (!m.empty() && m[0] == MSG_STATE_DATA) return true;
    }
    return false;
}

uint32_t checksum_of(const std::string& bytes)
{
    ENetBuffer b;
    b.data = const_cast<char*>(bytes.data());
    b.dataLength = bytes.size();
    // enet_crc32 only reads the buffer, and gives the checksum in network byte order.
    return enet_crc32(&b, 1);
}

namespace {

// In a child: becomes the server in its runtime folder, as a shell starts it.
[[noreturn]] void exec_server(const char* folder)
{
    // SetUp ignores SIGPIPE, and an ignored signal stays ignored across exec.
    signal(SIGPIPE, SIG_DFL);
    if (chdir(folder) == 0) execl("./kyr_server", "kyr_server", static_cast<char*>(nullptr));
    // Reached only if chdir or execl failed. _exit skips the exit handlers and buffered output
    // copied from the test process.
    _exit(127);
}

} // namespace

void RealServer::SetUp()
{
    // A write to the input of a server that has ended fails the test, not
    // the test program.
    signal(SIGPIPE, SIG_IGN);
    runtime_ = dir_.path();
    fs::copy_file(KYR_SERVER_EXE, dir_.file("kyr_server"));
    fs::permissions(dir_.file("kyr_server"), fs::perms::owner_all);
    fs::create_directories(dir_.file("languages"));
    for (const auto& entry : fs::directory_iterator(std::string(KYR_RUNTIME_DIR) + "/languages"))
        if (entry.path().extension() == ".bin")
            fs::copy_file(entry.path(), dir_.file("languages/" + entry.path().filename().string()));
    fs::create_directories(dir_.file("vxl"));
    dir_.write("client.exe", client_);
    dir_.write("server_config.ini",
               "[server]\nmasterhost = 127.0.0.1\nipechohost = 127.0.0.1\nlogging = 1\n");
    ASSERT_EQ(enet_initialize(), 0);
}

void RealServer::TearDown()
{
    if (pid_ > 0) {
        // Zero means the session leader is still running. It leaves after reaping the server, and
        // from then on server_pid_ could name an unrelated process.
        if (server_pid_ != pid_ && waitpid(pid_, nullptr, WNOHANG) == 0) kill(server_pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {to_server_, from_server_, terminal_, foreground_})
        if (fd >= 0) close(fd);
    enet_deinitialize();
}

void RealServer::write_file(const std::string& name, const std::string& bytes) const
{
    fs::path p = fs::path(runtime_) / name;
    fs::create_directories(p.parent_path());
    // runtime_ may lie deeper than dir_ after move_runtime, while dir_ takes names relative to its
    // own root.
    dir_.write(fs::relative(p, dir_.path()).string(), bytes);
}

std::string RealServer::read_file(const std::string& name) const
{
    return dir_.read(fs::relative(fs::path(runtime_) / name, dir_.path()).string());
}

void RealServer::move_runtime(const std::string& relative)
{
    const fs::path to = fs::path(dir_.path()) / relative;
    // For "a/b" this is "a", which must stay where it is: it cannot be moved into its own
    // subfolder.
    const fs::path top = fs::path(dir_.path()) / fs::path(relative).begin()->string();
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(runtime_))
        if (entry.path() != top) fs::rename(entry.path(), to / entry.path().filename());
    runtime_ = to.string();
}

void RealServer::start()
{
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const std::string folder = runtime_;
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        exec_server(folder.c_str());
    }
    server_pid_ = pid_;
    close(in[0]);
    close(out[1]);
    to_server_ = in[1];
    from_server_ = out[0];
    // wait_for_output must get an error from read, not block, when nothing has been printed yet.
    fcntl(from_server_, F_SETFL, O_NONBLOCK);
}

void RealServer::start_in_background_of_terminal()
{
    // O_NOCTTY keeps the test process from taking this as its own controlling terminal.
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal_, 0);
    ASSERT_EQ(grantpt(terminal_), 0);
    ASSERT_EQ(unlockpt(terminal_), 0);
    const std::string tty_name = ptsname(terminal_);
    const std::string folder = runtime_;
    // out carries the server's output, fg the requests to bring it to the foreground, and report
    // its pid back to the test.
    int out[2], fg[2], report[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(fg), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        // The session leader in front of its new terminal, as a shell is. It
        // stays until the server ends, so that the server's group is not an
        // orphan (the kernel would not stop an orphan for using the terminal).
        close(terminal_);
        close(out[0]);
        close(fg[1]);
        close(report[0]);
        // TIOCSCTTY needs a session leader that has no controlling terminal yet.
        setsid();
        int tty = open(tty_name.c_str(), O_RDWR);
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
        pid_t server = fork();
        if (server == 0) {
            setpgid(0, 0);
            dup2(tty, 0);
            dup2(out[1], 1);
            close(tty);
            close(out[1]);
            close(fg[0]);
            close(report[1]);
            exec_server(folder.c_str());
        }
        // Parent and child both set the group, so it exists whichever runs first. A group of its
        // own puts the server in the terminal's background.
        setpgid(server, server);
        close(out[1]);
        if (write(report[1], &server, sizeof server) != sizeof server) _exit(125);
        int status = 0;
        pollfd asked{fg[0], POLLIN, 0};
        // Without WUNTRACED a stopped server is not reported, so the loop goes on until it has
        // really ended.
        while (waitpid(server, &status, WNOHANG) != server) {
            char c;
            if (poll(&asked, 1, 20) == 1 && read(fg[0], &c, 1) == 1)
                tcsetpgrp(tty, server);
            else if (asked.revents & POLLHUP)
                asked.fd = -1;
        }
        // The leader ends the way the server did, by the same exit code or signal, so
        // wait_for_exit can read the server's fate from pid_.
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        _exit(125);
    }
    close(out[1]);
    close(fg[0]);
    close(report[1]);
    from_server_ = out[0];
    foreground_ = fg[1];
    fcntl(from_server_, F_SETFL, O_NONBLOCK);
    // Blocks until the leader reports. The test's own write end is closed above, so a leader that
    // dies early gives end of file instead of a hang.
    const ssize_t got = read(report[0], &server_pid_, sizeof server_pid_);
    close(report[0]);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof server_pid_));
}

void RealServer::bring_to_foreground()
{
    ASSERT_EQ(write(foreground_, "f", 1), 1);
    // The session leader hands the terminal over; wait until it has.
    const auto end = Clock::now() + std::chrono::seconds(5);
    // The server leads its own group, so its pid is also the group id to wait for.
    while (tcgetpgrp(terminal_) != server_pid_ && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void RealServer::type_at_terminal(const std::string& keys)
{
    ASSERT_EQ(write(terminal_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

bool RealServer::wait_for_output(const std::string& text, int timeout_ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // output_ keeps everything read so far, so text split over two reads is found, and text seen
    // earlier matches at once.
    while (output_.find(text) == std::string::npos) {
        if (Clock::now() > end) return false;
        pollfd p{from_server_, POLLIN, 0};
        poll(&p, 1, 50);
        char buf[4096];
        ssize_t n = read(from_server_, buf, sizeof buf);
        if (n > 0) output_.append(buf, static_cast<size_t>(n));
        // Zero is end of file: no more output can come. A negative result means nothing was ready,
        // and the loop goes on.
        if (n == 0) return output_.find(text) != std::string::npos;
    }
    return true;
}

void RealServer::drain_output()
{
    if (from_server_ < 0) return;
    // Back to blocking reads, so the loop runs to end of file instead of stopping at a momentary
    // gap.
    fcntl(from_server_, F_SETFL, 0);
    char buf[4096];
    ssize_t n;
    while ((n = read(from_server_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<size_t>(n));
}

int RealServer::wait_for_exit(int timeout_ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Tells TearDown that there is no process left to kill or reap.
            pid_ = -1;
            drain_output();
            // Exit code 3 gives 3 and death by signal 9 gives -109; a timeout gives -1000, apart
            // from both.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1000;
}
