#pragma once
// What the game-mode tests share: a flat map, players placed by the test on
// stand-in peers, what the modes send read from the send seam's outbox, and
// the records the modes send.
#include "marker.h"
#include "outbox.h"
#include "protocol/messages.h"
#include "rules/player.h"

#include <gtest/gtest.h>
#include <vector>

class ModeTest : public ::testing::Test {
  protected:
    // Slots 0 .. SLOT_CLIENTS - 1 have a peer; the others receive nothing
    // but what goes to every peer.
    static constexpr int SLOT_CLIENTS = 4;
    static constexpr int32_t GROUND_Z = 40;

    void SetUp() override;
    void TearDown() override;

    // Joins slot id to team, alive, full and standing with his eye at `at`.
    Player& place(int32_t id, int32_t team, Vec3 at);
    // What went to every peer since the last look.
    std::vector<Bytes> broadcast();
    // What the peer of slot k received since the last look (its own messages
    // and those to every peer).
    std::vector<Bytes> received_by(int client);
    // What each of the peers of these slots received since the last look.
    std::vector<std::vector<Bytes>> received_by_each(const std::vector<int>& clients);

    OutboxScope outbox;
    ENetPeer peers[SLOT_CLIENTS] = {};
};

// Where a player's eye is when he stands on the object's voxel: inside its touch box.
Vec3 standing_on(const Vec3& object);

// The messages as the modes build them.
Bytes move_object_bytes(int object, int team, Vec3 position);
Bytes create_player_bytes(const Player& player, Vec3 point);
Bytes restock_bytes(int id);
