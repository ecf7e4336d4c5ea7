// Drives the dispatcher with arbitrary packets from peers with and without a
// slot, against a real world: a flat map in the store, the edit arena, the
// fake clock, and the send seam's outbox in place of ENet, so that whatever a
// handler edits or sends is real work. Byte 0 of the input picks the sender
// (its low two bits) and, with its top bit set, fits the packet to the size of
// its type's record (cut or padded with zeros), so that most such inputs pass
// the size check; the rest of the input is the packet. Every packet must be
// destroyed exactly once.
#include "platform/clock.h"
#include "protocol/messages.h"
#include "protocol/send_seam.h"
#include "protocol/session.h"
#include "rules/game_mode.h"
#include "rules/grenade.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "shell/server_state.h"
#include "world/edit.h"
#include "world/map_store.h"
#include "world/world_state.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int SENDERS = 4; // slots 0..2, and a peer that holds none
constexpr uint8_t GROUND_TOP = 40;
ENetPeer peers[SENDERS];
int destroyed = 0;

void count_destroy(ENetPacket*)
{
    destroyed++;
}

// Every column one span, solid from GROUND_TOP down, one grey colour.
void lay_flat_map()
{
    uint32_t* word = &column_store[1];
    for (int32_t i = 0; i < MAP_COLUMNS; i++) {
        column_table[i] = reinterpret_cast<SpanHeader*>(word);
        SpanHeader header{0, GROUND_TOP, GROUND_TOP, 0};
        memcpy(word, &header, sizeof header);
        word[1] = 0x7f808080u;
        word += 2;
    }
    reset_column_store(word);
}

void prepare_once()
{
    static bool ready = false;
    if (ready) return;
    if (alloc_edit_arena() != 0) abort();
    reset_row_cache();
    fake_clock_enable(1000000, 1000);
    init_clock();
    outbox_enabled = true;
    install_game_mode(GAME_MODE_CTF);
    ready = true;
}

void seat_players()
{
    reset_players();
    for (int i = 0; i < SENDERS; i++) peers[i] = ENetPeer{};
    for (int i = 0; i < 3; i++) {
        Player& p = players[i];
        p.connected = 1;
        p.id = i;
        p.peer = &peers[i];
        p.alive = i == 1;
        p.team = i == 0 ? TEAM_NONE : i - 1;
        p.weapon = WEAPON_SEMI;
        p.position = p.eye = {100.5f + i, 200.5f, GROUND_TOP - 2.4f};
        peers[i].data = &p.id;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    prepare_once();
    // A fresh flat map for every input that changed the last one, so that no
    // input depends on what an earlier one edited. Every edit compiles its
    // columns into newly allocated store words, which moves the cursor.
    static int32_t laid_cursor = -1;
    if (column_store_cursor != laid_cursor) {
        lay_flat_map();
        laid_cursor = column_store_cursor;
    }
    reset_world();
    reset_grenades();
    mode_hooks.init();
    clear_outbox();
    seat_players();
    game_host = nullptr;
    fake_clock_advance(16667);
    read_clock(&server_clock);

    size_t length = size - 1;
    const uint32_t fitted = size > 1 ? message_record_size(data[1]) : 0;
    if ((data[0] & 0x80) != 0 && fitted > 0) length = fitted;
    ENetPacket* packet = enet_packet_create(nullptr, length, ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr) return 0;
    if (length > 0) { // an empty packet has no data at all
        memset(packet->data, 0, length);
        memcpy(packet->data, data + 1, size - 1 < length ? size - 1 : length);
    }
    packet->freeCallback = count_destroy;
    ENetEvent event{};
    event.type = ENET_EVENT_TYPE_RECEIVE;
    event.peer = &peers[data[0] % SENDERS];
    event.packet = packet;
    destroyed = 0;
    on_receive(event);
    if (destroyed != 1) abort();
    return 0;
}
