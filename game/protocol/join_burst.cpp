/*
 * Builds the messages that bring a client up to date: the compressed map in pieces, a record for
 * each other joined player, and the round's state. Each is filled as a zeroed record, then queued
 * reliably through one helper that picks a single player or all peers. The data is read from the
 * shared player, team and fog state at the time of the call.
 */
#include "protocol/join_burst.h"

#include "protocol/build.h"
#include "protocol/map_stream.h"
#include "protocol/messages.h"
#include "protocol/send.h"
#include "rules/game_mode.h"
#include "shell/config.h"
#include "shell/server_state.h"

#include <cstring>

namespace {

// Queues one record to the player, or to all peers without one.
template <typename Record>
void send_reliable(const Player* player, const Record& record, size_t length = sizeof(Record))
{
    ENetPacket* packet = record_packet(record, ENET_PACKET_FLAG_RELIABLE, length);
    if (player != nullptr)
        send_to_player(*player, packet);
    else
        send_to_all(packet);
}

// Taking the arrays by reference fixes their size at three; with plain pointers, sizeof field
// would give the size of a pointer.
void copy_colour(uint8_t (&field)[3], const uint8_t (&colour)[3])
{
    memcpy(field, colour, sizeof field);
}

} // namespace

void send_map(const Player* player)
{
    // Compressed at most once per distinct map: a join storm sends one stream.
    MapStream kept = current_map_stream();
    const uint8_t* stream = kept.data;
    size_t stream_length = kept.length;

    auto start = new_record<MapStartMsg>(MSG_MAP_START);
    start.compressed_size = static_cast<uint32_t>(stream_length);
    send_reliable(player, start);

    auto chunk = new_record<MapChunkMsg>(MSG_MAP_CHUNK);
    int chunks = 0;
    for (size_t offset = 0; offset < stream_length; offset += MAP_CHUNK_DATA) {
        // The last piece may be shorter than the rest: it holds whatever remains of the stream.
        size_t piece = stream_length - offset < MAP_CHUNK_DATA ? stream_length - offset : MAP_CHUNK_DATA;
        memcpy(chunk.data, stream + offset, piece);
        // The 1 is the type byte before the data. The record is reused for each piece, so this
        // length also keeps the previous piece's leftover bytes out of a short last packet.
        send_reliable(player, chunk, 1 + piece);
        // Pushes queued chunks out while the loop still runs: a map of 70 chunks is flushed after
        // the 32nd and 64th, and the last 6 stay queued for the host's next flush or service.
        if (++chunks % MAP_CHUNKS_PER_FLUSH == 0 && game_host != nullptr) enet_host_flush(game_host);
    }
}

void send_existing_players(int32_t slot)
{
    const Player& newcomer = players[slot];
    for (int32_t i = 0; i < MAX_PLAYERS; i++) {
        const Player& p = players[i];
        if (!is_joined(p) || i == slot) continue;
        auto m = new_record<ExistingPlayerMsg>(MSG_EXISTING_PLAYER);
        m.player_id = static_cast<uint8_t>(i);
        m.weapon = static_cast<uint8_t>(p.weapon);
        m.tool = static_cast<uint8_t>(p.tool);
        m.kills = static_cast<uint32_t>(p.kills);
        // The colour is packed with its first field in the lowest byte: 0x112233 is sent as 0x33,
        // 0x22, 0x11.
        m.colour[0] = static_cast<uint8_t>(p.block_colour);
        m.colour[1] = static_cast<uint8_t>(p.block_colour >> 8);
        m.colour[2] = static_cast<uint8_t>(p.block_colour >> 16);
        m.team = static_cast<int8_t>(p.team);
        copy_text_field(m.name, p.name);
        send_reliable(&newcomer, m, existing_player_length(m));
    }
    send_state_data(&newcomer);
}

void send_state_data(const Player* player)
{
    auto m = new_record<StateDataMsg>(MSG_STATE_DATA);
    // The game mode fills its part first, and a mode without the hook leaves that part zero. The
    // colours, names and player id are written afterwards, so they replace anything the hook put
    // in those fields.
    if (mode_hooks.fill_state != nullptr) mode_hooks.fill_state(m);
    copy_colour(m.fog_colour, fog_colour);
    copy_colour(m.team1_colour, teams[0].colour);
    copy_colour(m.team2_colour, teams[1].colour);
    copy_text_field(m.team1_name, teams[0].name);
    copy_text_field(m.team2_name, teams[1].name);
    m.player_id = player != nullptr ? static_cast<uint8_t>(player->id) : 0;
    send_reliable(player, m);
}
