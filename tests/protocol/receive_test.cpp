// Hostile input through the dispatcher: every id, every length, random bytes.
#include "admin/removal.h"
#include "protocol/dispatch.h"
#include "protocol/messages.h"
#include "protocol/receive.h"
#include "protocol/send_seam.h"
#include "protocol/session.h"
#include "rules/game_mode.h"
#include "rules/player.h"
#include "shell/server_state.h"
#include "support/server_reset.h"
#include "support/world_fixture.h"

#include <gtest/gtest.h>
#include <random>

namespace {

int destroyed = 0;
// ENet runs freeCallback when it destroys a packet, so the counter exposes both a leaked packet
// and one destroyed twice.
void count_destroy(ENetPacket*)
{
    destroyed++;
}

class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_server_state();
        // The handlers act on a real world and mode: joins spawn on the
        // ground, block actions and grenades edit the store.
        prepare_edit_engine();
        lay_flat_map(32);
        install_game_mode(GAME_MODE_CTF);
        mode_hooks.init();
        game_host = nullptr;
        // What would be sent is recorded, never handed to ENet.
        clear_outbox();
        outbox_enabled = true;
        // Slot 0 admitted, slot 1 joined and alive, slot 2 joined and dead.
        for (int i = 0; i < 3; i++) {
            players[i].connected = 1;
            players[i].id = i;
            players[i].peer = &peers[i];
            // A peer's data pointer leads to the slot id inside the player, which is how a
            // received packet is tied to its sender.
            peers[i].data = &players[i].id;
        }
        players[0].team = TEAM_NONE;
        players[1].team = TEAM_1;
        players[1].alive = 1;
        players[2].team = TEAM_2;
    }
    // The players hold pointers into this fixture's peers array, which goes away with the fixture.
    void TearDown() override { reset_server_state(); }

    // One packet of exactly these bytes through on_receive; gives how often it was destroyed.
    int receive(ENetPeer* peer, const std::vector<uint8_t>& bytes)
    {
        // Without a no-allocate flag ENet copies the bytes, so the packet does not depend on the
        // caller's vector. It comes from the heap because on_receive has to destroy it.
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        packet->freeCallback = count_destroy;
        ENetEvent event{};
        event.type = ENET_EVENT_TYPE_RECEIVE;
        event.peer = peer;
        event.packet = packet;
        // Zeroed for each packet, so the result counts this one alone: 1 is right, 0 is a leak.
        destroyed = 0;
        on_receive(event);
        return destroyed;
    }

    // Stand-in peers that never connected.
    ENetPeer peers[3] = {};
};

} // namespace

TEST_F(DispatchTest, EveryIdAndLengthIsDestroyedOnceAndAnUnhandledIdChangesNothing)
{
    Player before[MAX_PLAYERS];
    // A byte copy rather than an assignment, so that the later memcmp also finds padding bytes
    // equal.
    memcpy(before, players, sizeof players);
    // The fixed seed repeats the same bytes on every run, so a failing id and length can be
    // reproduced.
    std::mt19937 rng(12345);
    // The dropped ids first, then the handled ones, whose random records may act.
    for (const bool handled : {false, true}) {
        for (int sender = 0; sender < 3; sender++) {
            for (int id = 0; id < 256; id++) {
                if (message_handled(id) != handled) continue;
                // Lengths run from the empty packet through truncated records to eight bytes past
                // the full record.
                for (size_t length = 0; length <= message_record_size(id) + 8; length++) {
                    std::vector<uint8_t> bytes(length);
                    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
                    // An empty packet has no byte to hold the id, so length 0 is tried without
                    // one.
                    if (length > 0) bytes[0] = static_cast<uint8_t>(id);
                    ASSERT_EQ(receive(&peers[sender], bytes), 1) << "id " << id << " length " << length;
                }
            }
        }
        // Handled ids may rightly change players or queue replies, so the unchanged-state checks
        // hold for the first pass only.
        if (handled) break;
        EXPECT_EQ(memcmp(before, players, sizeof players), 0);
        EXPECT_EQ(player_count, 0);
        EXPECT_EQ(outbox_count(), 0);
    }
    // Nothing clears the outbox between packets, so the replies of the whole handled pass must fit
    // in it together.
    EXPECT_EQ(outbox_dropped(), 0);
}

TEST_F(DispatchTest, PacketsWithoutASlotOrDataAreOnlyDestroyed)
{
    Player before[MAX_PLAYERS];
    memcpy(before, players, sizeof players);
    ENetPeer no_slot{};
    // -1 and 32 are the nearest misses on either side of the slots 0 to 31; the other two are far
    // outside.
    int32_t outside[] = {-1, 32, 255, 1 << 30};
    // A well-formed chat message, so only the missing or bad slot can be the reason that it has no
    // effect.
    const std::vector<uint8_t> chat = {MSG_CHAT, 0, CHAT_ALL, 'h', 'i', 0};
    EXPECT_EQ(receive(&no_slot, chat), 1);
    // By reference, because the peer keeps the address of the array element.
    for (int32_t& id : outside) {
        ENetPeer stray{};
        stray.data = &id;
        EXPECT_EQ(receive(&stray, chat), 1) << id;
    }
    // Slot 1 is joined and alive, so from here on it is the packet that is unusable and not the
    // sender.
    EXPECT_EQ(receive(&peers[1], {}), 1);
    EXPECT_EQ(receive(&peers[1], {MSG_POSITION}), 1); // one byte: type 255
    ENetEvent no_packet{};
    no_packet.type = ENET_EVENT_TYPE_RECEIVE;
    no_packet.peer = &peers[1];
    // With no packet there is nothing to count; the call only has to return and leave the state
    // alone.
    on_receive(no_packet);
    EXPECT_EQ(memcmp(before, players, sizeof players), 0);
    EXPECT_EQ(outbox_count(), 0);
}

namespace {

// An event of slot `slot` carrying exactly `bytes` (owned by the caller).
struct HeldEvent {
    // peer.data points at this member and event at its neighbours, so a copied HeldEvent would
    // still refer to the original.
    int32_t id;
    ENetPeer peer{};
    ENetPacket packet{};
    ENetEvent event{};
    HeldEvent(int32_t slot, std::vector<uint8_t>& bytes) : id(slot)
    {
        peer.data = &id;
        packet.data = bytes.data();
        packet.dataLength = bytes.size();
        event.type = ENET_EVENT_TYPE_RECEIVE;
        event.peer = &peer;
        event.packet = &packet;
    }
};

} // namespace

TEST(ReceiveRecord, ZeroFillsUnpacksAndNamesTheSender)
{
    std::vector<uint8_t> two = {MSG_POSITION, 30};
    HeldEvent e(5, two);
    PositionMsg m;
    // Filled with garbage first, so a zero found afterwards must have been written by
    // receive_record.
    memset(&m, 0xAA, sizeof m);
    ASSERT_TRUE(receive_record(e.event, m));
    EXPECT_EQ(m.type, MSG_POSITION);
    EXPECT_EQ(m.player_id, 5); // the sender's slot, not the 30 he wrote
    EXPECT_EQ(m.pad[0], 0);
    EXPECT_EQ(m.position.x, 0.0f);
    EXPECT_EQ(m.position.z, 0.0f);

    // Five bytes with no terminator: the zero fill behind them has to end the string. Without it
    // the 'x' filling would run on after "hi".
    std::vector<uint8_t> chat = {MSG_CHAT, 9, CHAT_TEAM, 'h', 'i'};
    HeldEvent c(31, chat);
    ChatMsg text;
    memset(&text, 'x', sizeof text);
    ASSERT_TRUE(receive_record(c.event, text));
    EXPECT_EQ(text.player_id, 31);
    EXPECT_EQ(text.chat_type, CHAT_TEAM);
    EXPECT_STREQ(text.text, "hi");
}

// Wraps each record type in a function of one signature, so that the table below can hold them as
// plain pointers.
template <typename Record> bool take(const ENetEvent& event)
{
    Record record{};
    return receive_record(event, record);
}

TEST(ReceiveRecord, RefusesAPacketLongerThanItsRecord)
{
    struct Case {
        uint8_t type;
        size_t length;
        bool taken;
        bool (*take)(const ENetEvent&);
    };
    // Each pair takes the exact record size and one byte more, for example 16 bytes of position
    // accepted and 17 refused. Shorter packets are accepted and zero-filled, as the test above
    // shows.
    const Case cases[] = {
        {MSG_POSITION, 16, true, take<PositionMsg>},
        {MSG_POSITION, 17, false, take<PositionMsg>},
        {MSG_CHAT, 113, true, take<ChatMsg>},
        {MSG_CHAT, 114, false, take<ChatMsg>},
        {MSG_HIT, 3, true, take<HitMsg>},
        {MSG_HIT, 4, false, take<HitMsg>},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bytes(k.length, 7);
        bytes[0] = k.type;
        HeldEvent e(2, bytes);
        EXPECT_EQ(k.take(e.event), k.taken) << int(k.type) << " of " << k.length;
    }
}

// The second byte of a hit names the target, so it must stay 12 and not become the sender's slot
// 4, unlike the player_id of position and chat.
TEST(ReceiveRecord, AHitKeepsItsTarget)
{
    std::vector<uint8_t> bytes = {MSG_HIT, 12, HIT_HEAD};
    HeldEvent e(4, bytes);
    HitMsg m{};
    ASSERT_TRUE(receive_record(e.event, m));
    EXPECT_EQ(m.target_id, 12);
    EXPECT_EQ(m.hit_type, HIT_HEAD);
}
