#pragma once
// The game's wire messages: one id per message, one naturally aligned
// little-endian record per id, sent as it lies in memory, one record per ENet
// packet on channel 0. Padding is spelled out as fields so that a record built
// with `Msg m{}` is zero in every byte, padding included.
#include "protocol/message_list.h"
#include "world/types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <enet/enet.h>
#include <type_traits>

// The id constants, from the message list.
#define KYR_MESSAGE_CONSTANT(id, constant, in_record, out_record, handler) constexpr uint8_t constant = id;
KYR_MESSAGE_LIST(KYR_MESSAGE_CONSTANT)
#undef KYR_MESSAGE_CONSTANT

#define KYR_MESSAGE_COUNT_ROW(id, constant, in_record, out_record, handler) +1
constexpr int MESSAGE_ID_COUNT = 0 KYR_MESSAGE_LIST(KYR_MESSAGE_COUNT_ROW);
#undef KYR_MESSAGE_COUNT_ROW
static_assert(MESSAGE_ID_COUNT == 30);

// Type byte of a packet that cannot carry a message (missing, or under 2 bytes).
constexpr int32_t MSG_NONE = 255;
// Byte 1 of a ChatMsg from the server, and of a NoticeMsg about no player.
constexpr uint8_t SERVER_PLAYER_ID = 255;

// InputMsg.keys
constexpr uint32_t INPUT_FORWARD = 1u << 0;
constexpr uint32_t INPUT_BACK = 1u << 1;
constexpr uint32_t INPUT_LEFT = 1u << 2;
constexpr uint32_t INPUT_RIGHT = 1u << 3;
constexpr uint32_t INPUT_FIRE = 1u << 4;
constexpr uint32_t INPUT_JUMP = 1u << 5;
constexpr uint32_t INPUT_CROUCH = 1u << 6;
constexpr uint32_t INPUT_SNEAK = 1u << 7;

// BlockActionMsg.action
constexpr uint8_t BLOCK_ACTION_BUILD = 0;
constexpr uint8_t BLOCK_ACTION_DESTROY = 1;
constexpr uint8_t BLOCK_ACTION_DESTROY_VERTICAL = 2;
constexpr uint8_t BLOCK_ACTION_GRENADE = 3;

// KillMsg.kill_type
constexpr uint8_t KILL_WEAPON = 0;
constexpr uint8_t KILL_GRENADE = 1;
constexpr uint8_t KILL_FALL = 2;
constexpr uint8_t KILL_TEAM_CHANGE = 3;
constexpr uint8_t KILL_WEAPON_CHANGE = 4;

// ChatMsg.chat_type
constexpr uint8_t CHAT_ALL = 1;
constexpr uint8_t CHAT_TEAM = 2;
constexpr uint8_t CHAT_SYSTEM = 3;

// Bytes of compressed map stream in one MapChunkMsg.
constexpr uint32_t MAP_CHUNK_DATA = 1023;
// Bytes of a player name, terminator included.
constexpr int NAME_BYTES = 16;

// The record of a direction in which an id carries nothing.
struct NoRecord {};

// Colours on the wire are blue, green, red.
struct PositionMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t pad[2];
    Vec3 position;
};
static_assert(sizeof(PositionMsg) == 16 && offsetof(PositionMsg, position) == 4);

struct OrientationMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t pad[2];
    Vec3 forward;
};
static_assert(sizeof(OrientationMsg) == 16 && offsetof(OrientationMsg, forward) == 4);

struct InputMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t pad[2];
    uint32_t keys;
};
static_assert(sizeof(InputMsg) == 8 && offsetof(InputMsg, keys) == 4);

// Id 3 from a client.
struct HitMsg {
    uint8_t type;
    uint8_t target_id;
    uint8_t hit_type;
};
static_assert(sizeof(HitMsg) == 3 && offsetof(HitMsg, hit_type) == 2);

// Id 3 from the server.
struct SetHpMsg {
    uint8_t type;
    uint8_t hp;
    uint8_t source_is_player;
    uint8_t pad;
    Vec3 source_position;
};
static_assert(sizeof(SetHpMsg) == 16 && offsetof(SetHpMsg, source_is_player) == 2 &&
              offsetof(SetHpMsg, source_position) == 4);

struct GrenadeMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t pad[2];
    float fuse;
    Vec3 position;
    Vec3 velocity;
};
static_assert(sizeof(GrenadeMsg) == 32 && offsetof(GrenadeMsg, fuse) == 4 &&
              offsetof(GrenadeMsg, position) == 8 && offsetof(GrenadeMsg, velocity) == 20);

struct SetToolMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t tool;
};
static_assert(sizeof(SetToolMsg) == 3 && offsetof(SetToolMsg, tool) == 2);

// Ids 6 (block colour) and 23 (fog colour).
struct SetColourMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t colour[3];
};
static_assert(sizeof(SetColourMsg) == 5 && offsetof(SetColourMsg, colour) == 2);

// Out: one per joined player to a newcomer. In: the join request.
struct ExistingPlayerMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t weapon;
    uint8_t tool;
    uint32_t kills;
    uint8_t colour[3];
    int8_t team;
    char name[NAME_BYTES];
};
static_assert(sizeof(ExistingPlayerMsg) == 28 && offsetof(ExistingPlayerMsg, weapon) == 2 &&
              offsetof(ExistingPlayerMsg, tool) == 3 && offsetof(ExistingPlayerMsg, kills) == 4 &&
              offsetof(ExistingPlayerMsg, colour) == 8 && offsetof(ExistingPlayerMsg, team) == 11 &&
              offsetof(ExistingPlayerMsg, name) == 12);

struct MoveObjectMsg {
    uint8_t type;
    uint8_t object;
    uint8_t team;
    uint8_t pad;
    Vec3 position;
};
static_assert(sizeof(MoveObjectMsg) == 16 && offsetof(MoveObjectMsg, team) == 2 &&
              offsetof(MoveObjectMsg, position) == 4);

struct CreatePlayerMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t weapon;
    uint8_t team;
    Vec3 position;
    char name[NAME_BYTES];
};
static_assert(sizeof(CreatePlayerMsg) == 32 && offsetof(CreatePlayerMsg, team) == 3 &&
              offsetof(CreatePlayerMsg, position) == 4 && offsetof(CreatePlayerMsg, name) == 16);

struct BlockActionMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t action;
    uint8_t pad;
    BlockPos block;
};
static_assert(sizeof(BlockActionMsg) == 16 && offsetof(BlockActionMsg, action) == 2 &&
              offsetof(BlockActionMsg, block) == 4 && offsetof(BlockActionMsg, block.z) == 12);

// The mode part is the game mode's own record, written by its fill_state hook.
constexpr int STATE_MODE_PART_BYTES = 260;
constexpr int STATE_TEAM_NAME_BYTES = 10;
struct StateDataMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t fog_colour[3];
    uint8_t team1_colour[3];
    uint8_t team2_colour[3];
    uint8_t game_mode;
    uint8_t mode_part[STATE_MODE_PART_BYTES];
    char team1_name[STATE_TEAM_NAME_BYTES];
    char team2_name[STATE_TEAM_NAME_BYTES];
};
static_assert(sizeof(StateDataMsg) == 292 && offsetof(StateDataMsg, fog_colour) == 2 &&
              offsetof(StateDataMsg, team1_colour) == 5 && offsetof(StateDataMsg, team2_colour) == 8 &&
              offsetof(StateDataMsg, game_mode) == 11 && offsetof(StateDataMsg, mode_part) == 12 &&
              offsetof(StateDataMsg, team1_name) == 272 && offsetof(StateDataMsg, team2_name) == 282);

struct KillMsg {
    uint8_t type;
    uint8_t victim_id;
    uint8_t killer_id;
    uint8_t kill_type;
    uint8_t respawn_seconds;
};
static_assert(sizeof(KillMsg) == 5 && offsetof(KillMsg, respawn_seconds) == 4);

constexpr int CHAT_TEXT_BYTES = 110;
struct ChatMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t chat_type;
    char text[CHAT_TEXT_BYTES];
};
static_assert(sizeof(ChatMsg) == 113 && offsetof(ChatMsg, chat_type) == 2 && offsetof(ChatMsg, text) == 3);

struct MapStartMsg {
    uint8_t type;
    uint8_t pad[3];
    uint32_t compressed_size;
};
static_assert(sizeof(MapStartMsg) == 8 && offsetof(MapStartMsg, compressed_size) == 4);

// Sent as 1 + the piece's length bytes. A received one may fill the whole
// record: its unpacking limit is 1024, not the one byte of its type alone.
struct MapChunkMsg {
    uint8_t type;
    uint8_t data[MAP_CHUNK_DATA];
};
static_assert(sizeof(MapChunkMsg) == 1024 && offsetof(MapChunkMsg, data) == 1);

struct PlayerLeftMsg {
    uint8_t type;
    uint8_t player_id;
};
static_assert(sizeof(PlayerLeftMsg) == 2);

struct TerritoryCaptureMsg {
    uint8_t type;
    uint8_t territory;
    uint8_t win;
    uint8_t team;
};
static_assert(sizeof(TerritoryCaptureMsg) == 4 && offsetof(TerritoryCaptureMsg, team) == 3);

struct ProgressBarMsg {
    uint8_t type;
    uint8_t territory;
    uint8_t capturing_team;
    int8_t capture_rate;
    float capture_progress;
};
static_assert(sizeof(ProgressBarMsg) == 8 && offsetof(ProgressBarMsg, capture_rate) == 3 &&
              offsetof(ProgressBarMsg, capture_progress) == 4);

struct IntelCaptureMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t win;
};
static_assert(sizeof(IntelCaptureMsg) == 3 && offsetof(IntelCaptureMsg, win) == 2);

struct IntelPickupMsg {
    uint8_t type;
    uint8_t player_id;
};
static_assert(sizeof(IntelPickupMsg) == 2);

struct IntelDropMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t pad[2];
    Vec3 position;
};
static_assert(sizeof(IntelDropMsg) == 16 && offsetof(IntelDropMsg, position) == 4);

struct RestockMsg {
    uint8_t type;
    uint8_t player_id;
};
static_assert(sizeof(RestockMsg) == 2);

struct WeaponReloadMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t clip_ammo;
    uint8_t reserve_ammo;
};
static_assert(sizeof(WeaponReloadMsg) == 4 && offsetof(WeaponReloadMsg, reserve_ammo) == 3);

struct ChangeTeamMsg {
    uint8_t type;
    uint8_t player_id;
    int8_t team;
};
static_assert(sizeof(ChangeTeamMsg) == 3 && offsetof(ChangeTeamMsg, team) == 2);

struct ChangeWeaponMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t weapon;
};
static_assert(sizeof(ChangeWeaponMsg) == 3 && offsetof(ChangeWeaponMsg, weapon) == 2);

// Ids 27 (about no player: player_id 255) and 28 (about one player).
struct NoticeMsg {
    uint8_t type;
    uint8_t player_id;
    uint8_t string_id;
};
static_assert(sizeof(NoticeMsg) == 3 && offsetof(NoticeMsg, string_id) == 2);

constexpr int MAP_PATH_BYTES = 121;
struct MapChangeMsg {
    uint8_t type;
    uint8_t delay_seconds;
    uint8_t reserved;
    char path[MAP_PATH_BYTES];
};
static_assert(sizeof(MapChangeMsg) == 124 && offsetof(MapChangeMsg, path) == 3);

// The size of the record an id carries: the one a client sends where there
// is one (HitMsg for id 3), else the one the server sends. It is the unpack
// limit of the id's record, and what tests and the packet fuzz target build
// their packets to.
template <typename InRecord, typename OutRecord> constexpr uint32_t carried_record_size()
{
    return std::is_same_v<InRecord, NoRecord> ? sizeof(OutRecord) : sizeof(InRecord);
}

#define KYR_MESSAGE_ID(id, constant, in_record, out_record, handler) id,
#define KYR_MESSAGE_HAS_IN(id, constant, in_record, out_record, handler) !std::is_same_v<in_record, NoRecord>,
#define KYR_MESSAGE_SIZE(id, constant, in_record, out_record, handler)                                       \
    carried_record_size<in_record, out_record>(),
constexpr int MESSAGE_LIST_IDS[MESSAGE_ID_COUNT] = {KYR_MESSAGE_LIST(KYR_MESSAGE_ID)};
// 1 for the ids a client sends.
constexpr bool MESSAGE_HAS_IN_RECORD[MESSAGE_ID_COUNT] = {KYR_MESSAGE_LIST(KYR_MESSAGE_HAS_IN)};
constexpr uint32_t MESSAGE_RECORD_SIZES[MESSAGE_ID_COUNT] = {KYR_MESSAGE_LIST(KYR_MESSAGE_SIZE)};
#undef KYR_MESSAGE_ID
#undef KYR_MESSAGE_HAS_IN
#undef KYR_MESSAGE_SIZE

// The tables above are indexed by id: the list must hold every id once, in order.
constexpr bool message_list_in_id_order()
{
    for (int i = 0; i < MESSAGE_ID_COUNT; i++)
        if (MESSAGE_LIST_IDS[i] != i) return false;
    return true;
}
static_assert(message_list_in_id_order());

// The size of the record id carries; 0 for a type without one.
constexpr uint32_t message_record_size(int32_t id)
{
    return id >= 0 && id < MESSAGE_ID_COUNT ? MESSAGE_RECORD_SIZES[id] : 0;
}

// The length to send of a record cut after the NUL of its last text field,
// which starts at `field` inside `record`. The text is read at most up to the
// field's last byte, so the length never exceeds the record.
template <typename Record, size_t N> uint32_t length_through_nul(const Record& record, const char (&field)[N])
{
    size_t offset = static_cast<size_t>(field - reinterpret_cast<const char*>(&record));
    return static_cast<uint32_t>(offset + strnlen(field, N - 1) + 1);
}

// Copies at most max_chars characters of text into a text field and
// terminates them; the rest of the field is left as it was (zero in a
// zero-filled record).
template <size_t N> void copy_text_field(char (&field)[N], const char* text, size_t max_chars = N - 1)
{
    size_t n = strnlen(text, max_chars < N - 1 ? max_chars : N - 1);
    memcpy(field, text, n);
    field[n] = '\0';
}

// ChatMsg and MapChangeMsg: the text's length + 4.
inline uint32_t text_message_length(const ChatMsg& m)
{
    return length_through_nul(m, m.text);
}
inline uint32_t text_message_length(const MapChangeMsg& m)
{
    return length_through_nul(m, m.path);
}
// 13 + the name's length.
inline uint32_t existing_player_length(const ExistingPlayerMsg& m)
{
    return length_through_nul(m, m.name);
}
// 17 + the name's length.
inline uint32_t create_player_length(const CreatePlayerMsg& m)
{
    return length_through_nul(m, m.name);
}

// Byte 0 of a received packet; MSG_NONE when the packet or its data is
// missing or the packet is shorter than 2 bytes.
int32_t message_type(const ENetPacket* packet);

// Copies the whole packet into the record, with no size check: -3 without a
// record, -1 without a packet or data, else 0. Only the size-checked
// unpackers below call it.
int32_t unpack_message(const ENetPacket* packet, void* record);

// The one size-checked unpacker: -2, copying nothing, when the packet is
// longer than Limit; else unpack_message. A shorter packet fills only the
// record's leading bytes, so the caller zero-fills the record first.
template <typename Record, size_t Limit = sizeof(Record)>
int32_t unpack_checked(const ENetPacket* packet, Record* record)
{
    static_assert(Limit <= sizeof(Record));
    if (packet != nullptr && packet->dataLength > Limit) return -2;
    return unpack_message(packet, record);
}

// The unpackers by name, each limited to its record's size.
inline constexpr auto& unpack_position = unpack_checked<PositionMsg>;
inline constexpr auto& unpack_orientation = unpack_checked<OrientationMsg>;
inline constexpr auto& unpack_input = unpack_checked<InputMsg>;
inline constexpr auto& unpack_set_tool = unpack_checked<SetToolMsg>;
inline constexpr auto& unpack_set_colour = unpack_checked<SetColourMsg>;
inline constexpr auto& unpack_hit = unpack_checked<HitMsg>;
inline constexpr auto& unpack_grenade = unpack_checked<GrenadeMsg>;
inline constexpr auto& unpack_weapon_reload = unpack_checked<WeaponReloadMsg>;
inline constexpr auto& unpack_change_team = unpack_checked<ChangeTeamMsg>;
inline constexpr auto& unpack_change_weapon = unpack_checked<ChangeWeaponMsg>;
inline constexpr auto& unpack_existing_player = unpack_checked<ExistingPlayerMsg>;
inline constexpr auto& unpack_block_action = unpack_checked<BlockActionMsg>;
inline constexpr auto& unpack_chat_message = unpack_checked<ChatMsg>;
// Records only the server sends; offered for symmetry (tests, tools).
inline constexpr auto& unpack_set_hp = unpack_checked<SetHpMsg>;
inline constexpr auto& unpack_move_object = unpack_checked<MoveObjectMsg>;
inline constexpr auto& unpack_create_player = unpack_checked<CreatePlayerMsg>;
inline constexpr auto& unpack_state_data = unpack_checked<StateDataMsg>;
inline constexpr auto& unpack_kill = unpack_checked<KillMsg>;
inline constexpr auto& unpack_map_start = unpack_checked<MapStartMsg>;
inline constexpr auto& unpack_map_chunk = unpack_checked<MapChunkMsg>;
inline constexpr auto& unpack_player_left = unpack_checked<PlayerLeftMsg>;
inline constexpr auto& unpack_territory_capture = unpack_checked<TerritoryCaptureMsg>;
inline constexpr auto& unpack_progress_bar = unpack_checked<ProgressBarMsg>;
inline constexpr auto& unpack_intel_capture = unpack_checked<IntelCaptureMsg>;
inline constexpr auto& unpack_intel_pickup = unpack_checked<IntelPickupMsg>;
inline constexpr auto& unpack_intel_drop = unpack_checked<IntelDropMsg>;
inline constexpr auto& unpack_restock = unpack_checked<RestockMsg>;
inline constexpr auto& unpack_notice = unpack_checked<NoticeMsg>;
