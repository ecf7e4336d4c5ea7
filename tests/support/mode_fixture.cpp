/*
 * Resets the global game state around each mode test, places players, and reads back from the
 * outbox what the modes sent. Each read also empties the outbox, so a call reports what was sent
 * since the previous one.
 */
#include "mode_fixture.h"

#include "platform/random.h"
#include "rules/game_mode.h"
#include "shell/config.h"
#include "shell/server_state.h"
#include "world_fixture.h"

#include <cstring>

void ModeTest::SetUp()
{
    lay_flat_map(GROUND_Z);
    std::memset(players, 0, sizeof players);
    std::memset(game_objects, 0, sizeof game_objects);
    game_object_count = 0;
    team_scores[0] = team_scores[1] = 0;
    // A fixed seed gives each test the same random draws.
    srand15(7);
    game_host = nullptr;
    clear_outbox();
}

void ModeTest::TearDown()
{
    std::memset(players, 0, sizeof players);
    game_object_count = 0;
    game_mode = GAME_MODE_CTF;
    mode_hooks = {};
    reset_config();
}

Player& ModeTest::place(int32_t id, int32_t team, Vec3 at)
{
    Player& p = players[id];
    p.peer = id < SLOT_CLIENTS ? &peers[id] : nullptr;
    init_player(p, id, team, WEAPON_SEMI, TOOL_GUN, 0, 0x7f7f7f, "player");
    // Set after init_player, so the test's point is what stands.
    p.position = at;
    p.eye = at;
    return p;
}

std::vector<Bytes> ModeTest::broadcast()
{
    // Only broadcasts are returned, but the clear drops messages to single slots too; a later
    // received_by will not find them.
    std::vector<Bytes> got = outbox_messages_to(OUTBOX_ALL_PEERS);
    clear_outbox();
    return got;
}

std::vector<Bytes> ModeTest::received_by(int client)
{
    return received_by_each({client})[0];
}

// Reads all the slots before clearing. Separate received_by calls would leave nothing for the
// second slot.
std::vector<std::vector<Bytes>> ModeTest::received_by_each(const std::vector<int>& clients)
{
    EXPECT_EQ(outbox_dropped(), 0);
    std::vector<std::vector<Bytes>> got;
    for (int c : clients) got.push_back(outbox_received_by(c));
    clear_outbox();
    return got;
}

Vec3 standing_on(const Vec3& object)
{
    // Smaller z is higher: an object at z 40 gives an eye at 37.6.
    return {object.x, object.y, object.z - 2.4f};
}

Bytes move_object_bytes(int object, int team, Vec3 position)
{
    MoveObjectMsg m{};
    m.type = MSG_MOVE_OBJECT;
    m.object = static_cast<uint8_t>(object);
    m.team = static_cast<uint8_t>(team);
    m.position = position;
    return record_bytes(m);
}

Bytes create_player_bytes(const Player& player, Vec3 point)
{
    CreatePlayerMsg m{};
    m.type = MSG_CREATE_PLAYER;
    m.player_id = static_cast<uint8_t>(player.id);
    m.weapon = static_cast<uint8_t>(player.weapon);
    m.team = static_cast<uint8_t>(player.team);
    m.position = point;
    copy_text_field(m.name, player.name);
    // The record goes out only as long as create_player_length says, so record_bytes, which copies
    // the whole struct, does not fit here.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&m);
    return Bytes(p, p + create_player_length(m));
}

Bytes restock_bytes(int id)
{
    RestockMsg m{};
    m.type = MSG_RESTOCK;
    m.player_id = static_cast<uint8_t>(id);
    return record_bytes(m);
}
