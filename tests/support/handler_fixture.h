#pragma once
// What the handler tests share: a flat map with the edit engine ready, the
// fake clock, language texts of their own, a temporary working folder for
// the address lists, and players on stand-in peers whose messages go through
// the dispatcher and whose replies are read from the send seam's outbox.
#include "console_capture.h"
#include "outbox.h"
#include "protocol/messages.h"
#include "rules/player.h"
#include "temp_dir.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class HandlerTest : public ::testing::Test {
  protected:
    static constexpr int32_t GROUND_Z = 40;
    static constexpr int64_t FREQUENCY = 1000000; // counts per second of the fake counter
    static constexpr int64_t START = 1700000000;  // the fake wall clock's first second

    void SetUp() override;
    void TearDown() override;

    // Admits slot id from 10.0.0.<id + 1>, unjoined, on a stand-in peer.
    Player& admit(int32_t id);
    // Admits slot id and joins him through a join message; the outbox is
    // cleared afterwards.
    Player& join(int32_t id, int32_t team, const char* name = "p");
    // One packet of exactly these bytes from slot id through the dispatcher.
    void receive(int32_t id, const Bytes& bytes);
    // Moves the fake clocks to wall-clock second `second`; tick_at also runs
    // one tick there.
    void set_wall_clock(int64_t second);
    void tick_at(int64_t second);
    // A fresh start within one test, for each row of a table.
    void restart()
    {
        TearDown();
        SetUp();
    }
    // What the peer of slot id received (its own messages and those to every
    // peer) since the outbox was last cleared.
    std::vector<Bytes> received_by(int32_t id);
    // What each of these slots received; clears the outbox.
    std::vector<std::vector<Bytes>> take_received(const std::vector<int32_t>& ids);

    TempDir dir;
    ScopedChdir cwd{dir.path()};
    ConsoleCapture console;
    OutboxScope outbox;
    ENetPeer peers[MAX_PLAYERS] = {};
};

// The address of slot id's stand-in peer, 10.0.0.<id + 1>, as text.
std::string admitted_address(int32_t id);

// Messages as a client sends them.
Bytes join_bytes(int32_t team, int32_t weapon, const char* name);
Bytes block_bytes(uint8_t action, int32_t x, int32_t y, int32_t z, uint8_t player_id = 0);
// A chat message through the text's terminator (at most 109 characters of
// text), as a client sends it or, with the speaker's id, as it is relayed.
Bytes chat_bytes(uint8_t chat_type, const std::string& text, uint8_t player_id = 0);

// Messages as the server sends them.
Bytes system_line(const std::string& text);
Bytes player_notice(int32_t id, uint8_t string_id);
Bytes player_left(int32_t id);
