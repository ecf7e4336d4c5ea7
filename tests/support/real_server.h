#pragma once
// The real executable, copied into a runtime folder of its own with the
// language files, an empty vxl/, a client.exe and a configuration that keeps
// both outside services on this machine and logs. Its standard output is a
// pipe; its standard input is a pipe too, or a pseudo-terminal in whose
// background it runs.
#include "temp_dir.h"

#include <cstdint>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <vector>

// A game client on loopback: connects to the game port with the given data
// and collects what arrives.
struct GameClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::vector<std::vector<uint8_t>> received;
    bool connected = false;
    explicit GameClient(uint32_t connect_data);
    ~GameClient();
    GameClient(const GameClient&) = delete;
    GameClient& operator=(const GameClient&) = delete;
    void service_for(int ms);
    bool service_until_state_data(int timeout_ms);
};

class RealServer : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The runtime folder, at first the temporary folder itself.
    std::string runtime() const { return runtime_; }
    void write_file(const std::string& name, const std::string& bytes) const;
    std::string read_file(const std::string& name) const;
    // Moves the runtime folder's contents to this folder below the temporary
    // one, before the start.
    void move_runtime(const std::string& relative);

    void start();
    // Starts the server with a new pseudo-terminal as its input, in a
    // process group of its own behind the group in front of the terminal, as
    // a shell's "./kyr_server &" does.
    void start_in_background_of_terminal();
    // Makes the server's group the one in front of its terminal ("fg").
    void bring_to_foreground();
    // Keys typed at the terminal.
    void type_at_terminal(const std::string& keys);

    // Reads the server's output until it holds text (or the time is up).
    bool wait_for_output(const std::string& text, int timeout_ms = 60000);
    // The exit status, -100 - signal when a signal ended it, or -1000 when
    // the process does not end in time.
    int wait_for_exit(int timeout_ms = 20000);
    // The server process itself.
    pid_t server_pid() const { return server_pid_; }

    TempDir dir_;
    std::string runtime_;
    const std::string client_ = "the game client";
    int to_server_ = -1;
    int from_server_ = -1;
    std::string output_;

  private:
    void drain_output();

    pid_t pid_ = -1;        // the child the test waits for
    pid_t server_pid_ = -1; // the server: the child, or its child behind a terminal
    int terminal_ = -1;     // the pseudo-terminal's controlling side
    int foreground_ = -1;   // asks the terminal's session leader for "fg"
};

uint32_t checksum_of(const std::string& bytes);
