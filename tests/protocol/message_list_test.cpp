// The generated tables against the protocol written out by hand, so that the
// message list cannot drift from it unnoticed.
#include "protocol/dispatch.h"
#include "protocol/messages.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// The ids a client sends that the server acts on.
const std::set<int> ACTED_ON = {0, 1, 2, 3, 4, 5, 6, 7, 10, 13, 23, 24, 25, 26};

} // namespace

TEST(MessageList, RecordSizeOfEveryId)
{
    // Id 3 carries the 3-byte hit in; id 15 a whole chunk of 1024 bytes.
    const uint32_t expected[30] = {16,   16, 8, 3, 32, 3, 5,  28, 16, 32, 16, 292, 5, 113, 8,
                                   1024, 2,  4, 8, 3,  2, 16, 2,  5,  4,  3,  3,   3, 3,   124};
    // The table has 30 entries, so a larger count must stop the test here, before the loop reads
    // past its end.
    ASSERT_EQ(MESSAGE_ID_COUNT, 30);
    for (int id = 0; id < MESSAGE_ID_COUNT; id++) EXPECT_EQ(message_record_size(id), expected[id]) << id;
    // Ids outside the table give 0 instead of reading beyond it: one below the start, the first
    // past the end, and the largest value a type byte can hold.
    EXPECT_EQ(message_record_size(-1), 0u);
    EXPECT_EQ(message_record_size(30), 0u);
    EXPECT_EQ(message_record_size(255), 0u);
}

TEST(MessageList, ConstantsAreTheirIds)
{
    // The order of this list is the check: a constant's place in it is the id it must have, so
    // MSG_CHAT, the fourteenth, must be 13.
    const int ids[] = {MSG_POSITION,      MSG_ORIENTATION,
                       MSG_INPUT,         MSG_HIT,
                       MSG_GRENADE,       MSG_SET_TOOL,
                       MSG_SET_COLOUR,    MSG_EXISTING_PLAYER,
                       MSG_MOVE_OBJECT,   MSG_CREATE_PLAYER,
                       MSG_BLOCK_ACTION,  MSG_STATE_DATA,
                       MSG_KILL,          MSG_CHAT,
                       MSG_MAP_START,     MSG_MAP_CHUNK,
                       MSG_PLAYER_LEFT,   MSG_TERRITORY_CAPTURE,
                       MSG_PROGRESS_BAR,  MSG_INTEL_CAPTURE,
                       MSG_INTEL_PICKUP,  MSG_INTEL_DROP,
                       MSG_RESTOCK,       MSG_FOG_COLOUR,
                       MSG_WEAPON_RELOAD, MSG_CHANGE_TEAM,
                       MSG_CHANGE_WEAPON, MSG_NOTICE,
                       MSG_PLAYER_NOTICE, MSG_MAP_CHANGE};
    for (int i = 0; i < 30; i++) EXPECT_EQ(ids[i], i);
}

TEST(MessageList, ClientsSendEveryIdTheServerActsOn)
{
    for (int id = 0; id < MESSAGE_ID_COUNT; id++) {
        // Written as ranges, apart from ACTED_ON, but naming the same 14 ids: 0 to 7, 10, 13 and
        // 23 to 26.
        const bool sent_by_clients = id <= 7 || id == 10 || id == 13 || (id >= 23 && id <= 26);
        EXPECT_EQ(MESSAGE_HAS_IN_RECORD[id], sent_by_clients) << id;
    }
}

TEST(MessageList, HandledIdsAreAmongThoseActedOn)
{
    std::set<int> handled;
    // Starts below the table and runs past it, so a handler answering for -1 or for 30 and up
    // would show.
    for (int id = -1; id < 256; id++)
        if (message_handled(id)) handled.insert(id);
    // Names each stray id by itself; the set comparison below also catches ids that have lost
    // their handler.
    for (int id : handled) EXPECT_TRUE(ACTED_ON.count(id)) << "id " << id << " is handled";
    EXPECT_EQ(handled, ACTED_ON) << "every id the server acts on has its handler";
}
