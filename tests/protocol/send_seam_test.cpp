// The send seam switched to its outbox: what would reach ENet is recorded,
// nothing is handed to ENet, and every packet is still destroyed once.
#include "protocol/build.h"
#include "protocol/messages.h"
#include "protocol/send.h"
#include "protocol/send_seam.h"
#include "rules/player.h"
#include "shell/server_state.h"
#include "support/outbox.h"
#include "support/server_reset.h"

#include <gtest/gtest.h>

namespace {

int destroyed = 0;
// Called by ENet for each destroyed packet; it counts packets, not recipients.
void count_destroy(ENetPacket*)
{
    destroyed++;
}

class SendSeamTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_server_state();
        game_host = nullptr;
        for (int i = 0; i < 3; i++) {
            players[i].connected = 1;
            players[i].id = i;
            players[i].team = TEAM_1;
            // These links let the outbox name a slot for a peer. The data pointers of the peers
            // stay null here.
            players[i].peer = &peers[i];
        }
        destroyed = 0;
    }
    void TearDown() override { reset_server_state(); }

    // The send function that gets the packet takes it over, so the test must not touch it
    // afterwards.
    ENetPacket* counted(const Bytes& bytes, enet_uint32 flags)
    {
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
        packet->freeCallback = count_destroy;
        return packet;
    }

    ENetPeer peers[3] = {};
};

} // namespace

TEST_F(SendSeamTest, RecordsEachRecipientTheBytesAndTheFlag)
{
    OutboxScope outbox;
    const Bytes one = {MSG_RESTOCK, 1};
    const Bytes all = {MSG_INTEL_PICKUP, 2};
    const Bytes others = {MSG_INPUT, 0, 0, 0, 9, 0, 0, 0};
    send_to_player(players[1], counted(one, ENET_PACKET_FLAG_RELIABLE));
    send_to_all(counted(all, ENET_PACKET_FLAG_RELIABLE));
    // Leaving out slot 0 makes slots 1 and 2 the recipients: two entries from a single packet.
    // That gives 1 + 1 + 2 = 4 entries but only three destructions.
    send_to_others(counted(others, ENET_PACKET_FLAG_UNSEQUENCED), players[0]);
    EXPECT_EQ(destroyed, 3); // nobody in ENet holds them

    ASSERT_EQ(outbox_count(), 4);
    const int32_t recipients[] = {1, OUTBOX_ALL_PEERS, 1, 2};
    const enet_uint32 flags[] = {ENET_PACKET_FLAG_RELIABLE, ENET_PACKET_FLAG_RELIABLE,
                                 ENET_PACKET_FLAG_UNSEQUENCED, ENET_PACKET_FLAG_UNSEQUENCED};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(outbox_entry(i).kind, OUTBOX_SEND) << i;
        EXPECT_EQ(outbox_entry(i).recipient, recipients[i]) << i;
        EXPECT_EQ(outbox_entry(i).flags, flags[i]) << i;
    }
    EXPECT_EQ(outbox_entry(0).peer, &peers[1]);
    // A broadcast is one entry with no peer, however many players are connected.
    EXPECT_EQ(outbox_entry(1).peer, nullptr);
    // outbox_messages_to matches the recipient exactly, so the broadcast is absent here, while
    // outbox_received_by below merges it in sending order. The extra parentheses keep the comma in
    // the braces from splitting the macro's arguments.
    EXPECT_EQ(outbox_messages_to(1), (std::vector<Bytes>{one, others}));
    EXPECT_EQ(outbox_messages_to(OUTBOX_ALL_PEERS), std::vector<Bytes>{all});
    EXPECT_EQ(outbox_received_by(2), (std::vector<Bytes>{all, others}));
    EXPECT_EQ(outbox_dropped(), 0);

    clear_outbox();
    EXPECT_EQ(outbox_count(), 0);
}

// Slot 2 is found because players[2].peer points at the reset peer; the stranger belongs to no
// player and gets OUTBOX_NO_SLOT.
TEST_F(SendSeamTest, RecordsResetsBySlot)
{
    OutboxScope outbox;
    ENetPeer stranger{};
    net_peer_reset(&peers[2]);
    net_peer_reset(&stranger);
    EXPECT_EQ(outbox_resets(), (std::vector<int32_t>{2, OUTBOX_NO_SLOT}));
    EXPECT_EQ(outbox_entry(1).peer, &stranger);
    // A reset is an entry like a send, but it carries no bytes.
    EXPECT_EQ(outbox_entry(0).length, 0u);
}

TEST_F(SendSeamTest, AFullOutboxCountsWhatItDrops)
{
    OutboxScope outbox;
    auto chunk = new_record<MapChunkMsg>(MSG_MAP_CHUNK);
    // The store holds 1024 whole chunks; the next one is dropped, yet destroyed.
    for (uint32_t i = 0; i <= OUTBOX_BYTES / sizeof chunk; i++)
        send_to_all(record_packet(chunk, ENET_PACKET_FLAG_RELIABLE));
    // The loop bound is inclusive, so 1025 packets are sent for 1024 places. The dropped one
    // appears only in outbox_dropped, not in this count.
    EXPECT_EQ(outbox_count(), static_cast<int32_t>(OUTBOX_BYTES / sizeof chunk));
    EXPECT_EQ(outbox_dropped(), 1);
}

// No OutboxScope is opened here, so the sends take the real ENet path.
TEST_F(SendSeamTest, OffRecordsNothing)
{
    // The stand-in peers never connected: ENet refuses them, and without a
    // game host a broadcast goes nowhere. Each packet is destroyed.
    send_to_player(players[1], counted({MSG_RESTOCK, 1}, ENET_PACKET_FLAG_RELIABLE));
    send_to_all(counted({MSG_RESTOCK, 1}, ENET_PACKET_FLAG_RELIABLE));
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(outbox_count(), 0);
}
