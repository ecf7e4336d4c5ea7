/*
 * Checks the wire records as raw bytes: their layout, their trimmed lengths and how packets are
 * copied into them. Records are filled field by field and compared with bytes written by hand, so
 * a change of field order, padding or byte order shows. In the other direction, packets laid over
 * test vectors go through the unpackers, which give 0 on success, -1 for a packet without data, -2
 * for one longer than the record and -3 for a null record. A table of cases puts the typed
 * unpackers through the same full, too long and short packets.
 */
#include "protocol/messages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Reads the record's memory as it lies, padding included. The length is given apart from the type
// because a trimmed message is shorter than its struct.
std::vector<uint8_t> bytes_of(const void* record, size_t length)
{
    auto p = static_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(p, p + length);
}

// A packet over caller-owned bytes; the unpackers only read data and dataLength.
ENetPacket packet_over(std::vector<uint8_t>& bytes)
{
    // The packet borrows the vector's memory, so the vector must outlive it and must not be
    // resized while it is in use.
    ENetPacket packet{};
    packet.data = bytes.data();
    packet.dataLength = bytes.size();
    return packet;
}

} // namespace

TEST(WireMessages, ExistingPlayerOfTheNewcomerExample)
{
    ExistingPlayerMsg m{};
    m.type = MSG_EXISTING_PLAYER;
    m.player_id = 3;
    m.weapon = 1;
    m.tool = 2;
    m.kills = 5;
    uint32_t block_colour = 0x112233; // red 0x11, green 0x22, blue 0x33
    // The lowest byte goes first, so the colour travels as blue, green, red: 0x112233 becomes 33
    // 22 11.
    m.colour[0] = block_colour & 0xff;
    m.colour[1] = (block_colour >> 8) & 0xff;
    m.colour[2] = (block_colour >> 16) & 0xff;
    m.team = 1;
    strcpy(m.name, "ab");
    uint32_t length = existing_player_length(m);
    // 12 bytes stand before the name, then come two letters and the NUL: 12 + 2 + 1 = 15.
    ASSERT_EQ(length, 15u);
    std::vector<uint8_t> expected = {0x07, 0x03, 0x01, 0x02, 0x05, 0x00, 0x00, 0x00,
                                     0x33, 0x22, 0x11, 0x01, 0x61, 0x62, 0x00};
    EXPECT_EQ(bytes_of(&m, length), expected);
}

TEST(WireMessages, MapStartOfTheExample)
{
    MapStartMsg m{};
    m.type = MSG_MAP_START;
    // 74565 is 0x00012345. It starts at byte 4, after three padding bytes, and goes out lowest
    // byte first: 45 23 01 00.
    m.compressed_size = 74565;
    std::vector<uint8_t> expected = {0x0E, 0x00, 0x00, 0x00, 0x45, 0x23, 0x01, 0x00};
    EXPECT_EQ(bytes_of(&m, sizeof m), expected);
}

TEST(WireMessages, TrimmedLengthsFollowTheText)
{
    struct Case {
        std::string text;
        uint32_t existing, create, chat, map_change;
    };
    // Each length is the fixed part before the text, plus the text, plus 1 for the NUL. The fixed
    // parts are 12, 16, 3 and 3 bytes, so "ab" gives 15, 19, 6 and 6.
    const Case cases[] = {
        {"", 13, 17, 4, 4},
        {"ab", 15, 19, 6, 6},
        {"abcdefghijklmno", 28, 32, 19, 19}, // 15 characters: the longest name
        {"vxl/lastgen.vxl", 28, 32, 19, 19},
    };
    for (const Case& c : cases) {
        ExistingPlayerMsg existing{};
        CreatePlayerMsg create{};
        ChatMsg chat{};
        MapChangeMsg change{};
        // The longest texts have 15 characters, which with the NUL exactly fill the 16-byte name
        // fields.
        strcpy(existing.name, c.text.c_str());
        strcpy(create.name, c.text.c_str());
        strcpy(chat.text, c.text.c_str());
        strcpy(change.path, c.text.c_str());
        EXPECT_EQ(existing_player_length(existing), c.existing) << c.text;
        EXPECT_EQ(create_player_length(create), c.create) << c.text;
        EXPECT_EQ(text_message_length(chat), c.chat) << c.text;
        EXPECT_EQ(text_message_length(change), c.map_change) << c.text;
    }
}

TEST(WireMessages, TrimmedLengthNeverPassesTheRecord)
{
    ChatMsg chat{};
    chat.type = MSG_CHAT;
    // The text field has 110 bytes, so 109 characters leave the last one as NUL: 3 + 109 + 1 =
    // 113, the whole record.
    memset(chat.text, 'x', 109);
    EXPECT_EQ(text_message_length(chat), 113u);
    // A text field with no NUL at all (a builder's fault) still stops at the record's end.
    memset(chat.text, 'x', sizeof chat.text);
    // Here the text fills its 110 bytes, and counting a NUL after it would give 114, one more than
    // the record holds.
    EXPECT_EQ(text_message_length(chat), 113u);
    ExistingPlayerMsg existing{};
    memset(existing.name, 'n', sizeof existing.name);
    EXPECT_EQ(existing_player_length(existing), 28u);
    MapChangeMsg change{};
    memset(change.path, 'p', sizeof change.path);
    EXPECT_EQ(text_message_length(change), 124u);
}

TEST(WireMessages, MessageTypeNeedsTwoBytes)
{
    EXPECT_EQ(message_type(nullptr), MSG_NONE);
    ENetPacket no_data{};
    // A length without data: the type must not be read on the strength of dataLength alone.
    no_data.dataLength = 4;
    EXPECT_EQ(message_type(&no_data), MSG_NONE);
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t type;
    };
    const Case cases[] = {
        {{}, MSG_NONE},
        {{MSG_POSITION}, MSG_NONE},
        {{MSG_CHAT}, MSG_NONE},
        {{MSG_POSITION, 0}, MSG_POSITION},
        {{MSG_CHAT, 9, 9}, MSG_CHAT},
        {{200, 0}, 200},
        {{255, 1}, 255},
    };
    // Taken by value because packet_over needs a vector it may point into as writable, and the
    // table is const.
    for (Case c : cases) {
        ENetPacket packet = packet_over(c.bytes);
        EXPECT_EQ(message_type(&packet), c.type) << "length " << c.bytes.size();
    }
}

TEST(WireMessages, UnpackMessageCopiesEverythingWithoutLimit)
{
    uint8_t record[8] = {};
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    ENetPacket packet = packet_over(bytes);
    EXPECT_EQ(unpack_message(&packet, nullptr), -3);
    EXPECT_EQ(unpack_message(nullptr, record), -1);
    ENetPacket no_data{};
    no_data.dataLength = 3;
    EXPECT_EQ(unpack_message(&no_data, record), -1);
    EXPECT_EQ(unpack_message(&packet, record), 0);
    // Five bytes were copied and the last three kept their zeros. The copy follows the packet's
    // length, so the caller's record has to be large enough.
    EXPECT_EQ(bytes_of(record, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
}

namespace {

// Runs one named unpacker on `bytes` into a record pre-filled with 0xAA
// markers; gives its result and the record's bytes afterwards.
struct UnpackResult {
    int32_t result;
    std::vector<uint8_t> record;
};

// The bytes come by value, giving this call its own writable copy for the packet to point into
// while the unpacker runs.
template <typename Record>
UnpackResult run_unpacker(int32_t (&unpacker)(const ENetPacket*, Record*), std::vector<uint8_t> bytes)
{
    Record record;
    // Without the marker, a byte the unpacker wrote as zero could not be told from one it left
    // alone.
    memset(&record, 0xAA, sizeof record);
    ENetPacket packet = packet_over(bytes);
    int32_t result = unpacker(&packet, &record);
    return {result, bytes_of(&record, sizeof record)};
}

// The plain function pointer hides the record type, so cases for different structs can stand in
// one table.
struct UnpackerCase {
    const char* name;
    size_t limit;
    UnpackResult (*run)(std::vector<uint8_t>);
};

// The lambda captures nothing and so converts to that pointer; #fn turns the unpacker's name into
// the text shown when a case fails.
#define UNPACKER_CASE(fn, Record, limit)                                                                     \
    UnpackerCase                                                                                             \
    {                                                                                                        \
#fn, limit, [](std::vector <uint8_t> b) { return run_unpacker<Record>(fn, b); }                      \
    }

// The limits are typed out instead of taken from sizeof, so a struct that changes size fails its
// case.
const UnpackerCase unpacker_cases[] = {
    UNPACKER_CASE(unpack_position, PositionMsg, 16),
    UNPACKER_CASE(unpack_orientation, OrientationMsg, 16),
    UNPACKER_CASE(unpack_input, InputMsg, 8),
    UNPACKER_CASE(unpack_set_tool, SetToolMsg, 3),
    UNPACKER_CASE(unpack_set_colour, SetColourMsg, 5),
    UNPACKER_CASE(unpack_hit, HitMsg, 3),
    UNPACKER_CASE(unpack_grenade, GrenadeMsg, 32),
    UNPACKER_CASE(unpack_weapon_reload, WeaponReloadMsg, 4),
    UNPACKER_CASE(unpack_change_team, ChangeTeamMsg, 3),
    UNPACKER_CASE(unpack_change_weapon, ChangeWeaponMsg, 3),
    UNPACKER_CASE(unpack_existing_player, ExistingPlayerMsg, 28),
    UNPACKER_CASE(unpack_block_action, BlockActionMsg, 16),
    UNPACKER_CASE(unpack_chat_message, ChatMsg, 113),
    UNPACKER_CASE(unpack_set_hp, SetHpMsg, 16),
    UNPACKER_CASE(unpack_move_object, MoveObjectMsg, 16),
    UNPACKER_CASE(unpack_create_player, CreatePlayerMsg, 32),
    UNPACKER_CASE(unpack_state_data, StateDataMsg, 292),
    UNPACKER_CASE(unpack_kill, KillMsg, 5),
    UNPACKER_CASE(unpack_map_start, MapStartMsg, 8),
    UNPACKER_CASE(unpack_map_chunk, MapChunkMsg, 1024),
    UNPACKER_CASE(unpack_player_left, PlayerLeftMsg, 2),
    UNPACKER_CASE(unpack_territory_capture, TerritoryCaptureMsg, 4),
    UNPACKER_CASE(unpack_progress_bar, ProgressBarMsg, 8),
    UNPACKER_CASE(unpack_intel_capture, IntelCaptureMsg, 3),
    UNPACKER_CASE(unpack_intel_pickup, IntelPickupMsg, 2),
    UNPACKER_CASE(unpack_intel_drop, IntelDropMsg, 16),
    UNPACKER_CASE(unpack_restock, RestockMsg, 2),
    UNPACKER_CASE(unpack_notice, NoticeMsg, 3),
};

} // namespace

TEST(WireMessages, EveryUnpackerTakesUpToItsRecordAndRefusesMore)
{
    for (const UnpackerCase& c : unpacker_cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> full(c.limit);
        // Counts up from 1 and wraps in the longer records, where byte 255 is 0 again. Byte 0 is
        // 1, which the short packet below relies on.
        for (size_t b = 0; b < full.size(); b++) full[b] = static_cast<uint8_t>(b + 1);

        UnpackResult whole = c.run(full);
        EXPECT_EQ(whole.result, 0);
        // The vectors' sizes are compared too, so this also proves that the struct is exactly as
        // long as its limit.
        EXPECT_EQ(whole.record, full);

        // Longer by one byte: refused and nothing copied.
        std::vector<uint8_t> longer = full;
        longer.push_back(0x55);
        UnpackResult refused = c.run(longer);
        EXPECT_EQ(refused.result, -2);
        EXPECT_EQ(refused.record, std::vector<uint8_t>(c.limit, 0xAA));

        // Shorter: only the leading bytes are written.
        std::vector<uint8_t> head(full.begin(), full.begin() + 1);
        UnpackResult part = c.run(head);
        EXPECT_EQ(part.result, 0);
        std::vector<uint8_t> expected(c.limit, 0xAA);
        expected[0] = 1;
        EXPECT_EQ(part.record, expected);
    }
}

TEST(WireMessages, ShortPacketsReadAsZeroInAZeroFilledRecord)
{
    // Type and player id only. The unpacker leaves the rest as it was, so the position reads 0, 0,
    // 0 because the record was zero-filled beforehand.
    std::vector<uint8_t> two = {MSG_POSITION, 7};
    ENetPacket packet = packet_over(two);
    PositionMsg m{};
    ASSERT_EQ(unpack_position(&packet, &m), 0);
    EXPECT_EQ(m.player_id, 7);
    EXPECT_EQ(m.position.x, 0.0f);
    EXPECT_EQ(m.position.y, 0.0f);
    EXPECT_EQ(m.position.z, 0.0f);

    ChatMsg chat{};
    EXPECT_EQ(unpack_chat_message(nullptr, &chat), -1);
    // With both pointers null the record's error wins, so it is tested before the packet.
    EXPECT_EQ(unpack_chat_message(nullptr, nullptr), -3);
}
