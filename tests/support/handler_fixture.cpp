/*
 * Drives the server's dispatcher and tick without a network: packets are built in memory and
 * handed to on_receive, and the replies are read from the outbox. SetUp resets the server's global
 * state before it lays the map and starts the mode and clock, and TearDown resets it again. A slot
 * has to be admitted before packets are received from it, which join does itself. The free
 * functions build the bytes to send or to compare with.
 */
#include "handler_fixture.h"

#include "admin/removal.h"
#include "lang_fixture.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "protocol/session.h"
#include "rules/game_mode.h"
#include "server_reset.h"
#include "shell/clock.h"
#include "shell/lang.h"
#include "shell/main_loop.h"
#include "world_fixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

void HandlerTest::SetUp()
{
    reset_server_state();
    write_lang_file(dir.path(), "EN",
                    {{37, 2, "%s is now an admin.", 0},
                     {39, 2, "%s was kicked.", 0},
                     {44, 2, "%i more votes needed.", 0},
                     {50, 2, "%s was banned.", 0},
                     {52, 2, "%s left.", 0},
                     {55, 2, "Slot %i was kicked.", 0},
                     {88, 2, "Vote-kick against %s.", 0}});
    load_lang_strings("KyrLang", 0);
    fake_clock_enable(FREQUENCY, START);
    start_clock(&server_clock);
    last_second = START;
    prepare_edit_engine();
    lay_flat_map(GROUND_Z);
    install_game_mode(GAME_MODE_CTF);
    // A fixed seed, so random choices repeat from run to run.
    srand15(1);
    outbox_enabled = true;
}

void HandlerTest::TearDown()
{
    reset_server_state();
    fake_clock_disable();
    free_lang_strings();
}

std::string admitted_address(int32_t id)
{
    return "10.0.0." + std::to_string(id + 1);
}

Player& HandlerTest::admit(int32_t id)
{
    Player& p = players[id];
    p = Player{};
    p.connected = 1;
    p.id = id;
    p.team = TEAM_NONE;
    p.peer = &peers[id];
    peers[id] = ENetPeer{};
    // ENet leaves this pointer to the application. It aims at the id inside the global slot, not
    // at a copy.
    peers[id].data = &p.id;
    // inet_addr gives network byte order, as ENet's host field expects.
    peers[id].address.host = inet_addr(admitted_address(id).c_str());
    player_count++;
    return p;
}

Player& HandlerTest::join(int32_t id, int32_t team, const char* name)
{
    Player& p = admit(id);
    receive(id, join_bytes(team, WEAPON_SEMI, name));
    // p refers to the live slot, so this fails if the handler did not accept the join.
    EXPECT_EQ(p.team, team);
    clear_outbox();
    return p;
}

void HandlerTest::receive(int32_t id, const Bytes& bytes)
{
    ENetEvent event{};
    event.type = ENET_EVENT_TYPE_RECEIVE;
    event.peer = &peers[id];
    // Without the no-allocate flag ENet copies the bytes, so the caller's buffer may be a
    // temporary.
    event.packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    on_receive(event);
}

void HandlerTest::set_wall_clock(int64_t second)
{
    // The fake counter runs from START: two seconds after it is 2000000 counts.
    fake_clock_set((second - START) * FREQUENCY);
}

void HandlerTest::tick_at(int64_t second)
{
    set_wall_clock(second);
    // Must follow the move of the clock, or the tick would run with the former time.
    read_clock(&server_clock);
    LoopState state{0, 0};
    run_tick(state);
}

std::vector<Bytes> HandlerTest::received_by(int32_t id)
{
    // A dropped message would make the list below incomplete.
    EXPECT_EQ(outbox_dropped(), 0);
    return outbox_received_by(id);
}

std::vector<std::vector<Bytes>> HandlerTest::take_received(const std::vector<int32_t>& ids)
{
    std::vector<std::vector<Bytes>> got;
    for (int32_t id : ids) got.push_back(received_by(id));
    // Cleared only after every slot is read, since a message to all peers counts for each of them.
    clear_outbox();
    return got;
}

namespace {

template <typename Record> Bytes bytes_of(const Record& record, size_t length = sizeof(Record))
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + length);
}

} // namespace

Bytes join_bytes(int32_t team, int32_t weapon, const char* name)
{
    ExistingPlayerMsg m{};
    m.type = MSG_EXISTING_PLAYER;
    m.team = static_cast<int8_t>(team);
    m.weapon = static_cast<uint8_t>(weapon);
    m.tool = TOOL_SPADE; // ignored, as the colour and the kills
    m.kills = 9;
    m.colour[0] = 0x33;
    copy_text_field(m.name, name);
    // Sends only the length that the name calls for, not the whole record.
    return bytes_of(m, existing_player_length(m));
}

Bytes block_bytes(uint8_t action, int32_t x, int32_t y, int32_t z, uint8_t player_id)
{
    BlockActionMsg m{};
    m.type = MSG_BLOCK_ACTION;
    m.player_id = player_id;
    m.action = action;
    m.block = {x, y, z};
    return bytes_of(m);
}

Bytes chat_bytes(uint8_t chat_type, const std::string& text, uint8_t player_id)
{
    ChatMsg m{};
    m.type = MSG_CHAT;
    m.player_id = player_id;
    m.chat_type = chat_type;
    // Copies at most one byte less than the field, so the zeroed record always keeps a terminator.
    memcpy(m.text, text.data(), std::min(text.size(), sizeof m.text - 1));
    return bytes_of(m, text_message_length(m));
}

Bytes system_line(const std::string& text)
{
    return chat_bytes(CHAT_SYSTEM, text, SERVER_PLAYER_ID);
}

Bytes player_notice(int32_t id, uint8_t string_id)
{
    return {MSG_PLAYER_NOTICE, static_cast<uint8_t>(id), string_id};
}

Bytes player_left(int32_t id)
{
    return {MSG_PLAYER_LEFT, static_cast<uint8_t>(id)};
}
