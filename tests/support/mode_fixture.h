#pragma once
// What the game-mode tests share: a flat map, the game host with real ENet
// clients, players placed by the test, and the records the modes send.
#include "marker.h"
#include "protocol/messages.h"
#include "rules/player.h"

#include <gtest/gtest.h>
#include <vector>

class ModeTest : public ::testing::Test {
  protected:
    // Clients 0 .. SLOT_CLIENTS - 1 are the peers of the slots with their
    // number; the observer holds no slot and sees what goes to every peer.
    static constexpr int SLOT_CLIENTS = 4;
    static constexpr int OBSERVER = SLOT_CLIENTS;
    static constexpr int32_t GROUND_Z = 40;

    void SetUp() override;
    void TearDown() override;

    // Joins slot id to team, alive, full and standing with his eye at `at`.
    Player& place(int32_t id, int32_t team, Vec3 at);
    // What the observer received since the last look.
    std::vector<Bytes> broadcast() { return received_before_marker(net, OBSERVER); }
    // What client k received since the last look; the others' inboxes are cleared too.
    std::vector<Bytes> received_by(int client);

    LoopbackNet net;
};

// Where a player's eye is when he stands on the object's voxel: inside its touch box.
Vec3 standing_on(const Vec3& object);

// The messages as the modes build them.
Bytes move_object_bytes(int object, int team, Vec3 position);
Bytes create_player_bytes(const Player& player, Vec3 point);
Bytes restock_bytes(int id);
