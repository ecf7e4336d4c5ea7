// What the bot learns from the server's messages: the map, its own id, the
// other players and where the server puts everyone.
#include "bot.h"
#include "protocol/messages.h"
#include "rules/player.h"

#include <cstring>

namespace {

// The server puts a spawned player's feet just above the column top.
constexpr float SPAWN_HEIGHT = 2.4f;

// Copies a message into a zeroed record. A shorter message is accepted and its missing tail reads
// as zeros, which lets text records arrive without their unused end; one longer than the record is
// refused. Copying also avoids reading fields through an unaligned pointer.
template <typename Record> int read_record(const uint8_t* data, size_t length, Record& record)
{
    if (length > sizeof record) return 0;
    memset(&record, 0, sizeof record);
    memcpy(&record, data, length);
    return 1;
}

void take_map_start(Bot& bot, const uint8_t* data, size_t length)
{
    // A start while in play is a map change: the round reset unjoins everybody.
    if (bot.ready) {
        // For the first map the wait runs from the connection, as link_connect has set it. A later
        // map has no such moment, so its wait starts here.
        bot.map_request_time = bot_now();
        bot.ready = 0;
        bot.joined = 0;
        bot.alive = 0;
        // Player entries belong to the old round. Clearing them also ends a current target, since
        // its alive flag becomes 0 and fight_step then picks again.
        memset(bot.others, 0, sizeof bot.others);
    }
    // Until the new map is whole, bot_column_top answers 63 and block actions are not applied to
    // the old tops.
    bot.have_map = 0;
    map_download_start(bot.map, data, length);
}

void take_map_chunk(Bot& bot, const uint8_t* data, size_t length)
{
    if (bot.map.state != MAP_PENDING) return;
    // Most chunks just leave the download pending; the code below runs once, when it has either
    // completed or failed.
    if (map_download_chunk(bot.map, data, length) == MAP_PENDING) return;
    // The tops are computed only from a completed download, and a map they cannot be read from
    // counts as a failure too.
    const int whole = bot.map.state == MAP_COMPLETE &&
                      map_column_tops(bot.map.bytes.data(), bot.map.bytes.size(), bot.tops) == 1;
    if (whole) {
        bot.have_map = 1;
        bot.stats.maps++;
        bot.stats.map_compressed_bytes += bot.map.announced;
        bot.stats.map_bytes += bot.map.bytes.size();
        const double waited = bot_now() - bot.map_request_time;
        if (waited > bot.stats.map_wait_max) bot.stats.map_wait_max = waited;
    } else {
        bot.stats.map_failures++;
    }
    map_download_reset(bot.map); // the column tops are all the script needs
}

void take_state_data(Bot& bot, const uint8_t* data, size_t length)
{
    StateDataMsg state;
    // State data without a finished map is ignored, so ready implies both a map and an id.
    if (!read_record(data, length, state) || !bot.have_map) return;
    // Byte 1 names us only in the join burst's copy; after a map change it is 0.
    if (bot.own_id < 0 && state.player_id < BOT_SLOTS) bot.own_id = state.player_id;
    // own_id survives a map change, so the second state data makes the bot ready again under the
    // same id.
    bot.ready = bot.own_id >= 0;
}

void take_existing_player(Bot& bot, const uint8_t* data, size_t length)
{
    ExistingPlayerMsg m;
    if (!read_record(data, length, m) || m.player_id >= BOT_SLOTS) return;
    OtherPlayer& o = bot.others[m.player_id];
    o.known = 1;
    o.team = m.team;
    o.alive = 1;
    // This message carries no position. nearest_enemy passes the player over until a position or
    // create message supplies one.
    o.have_position = 0;
    copy_text_field(o.name, m.name);
}

void take_create_player(Bot& bot, const uint8_t* data, size_t length)
{
    CreatePlayerMsg m;
    if (!read_record(data, length, m) || m.player_id >= BOT_SLOTS) return;
    // z grows downward, so subtracting raises the player: a message z of 40 gives 37.6.
    const Vec3 feet{m.position.x, m.position.y, static_cast<float>(m.position.z - SPAWN_HEIGHT)};
    OtherPlayer& o = bot.others[m.player_id];
    o.known = 1;
    o.team = m.team;
    o.alive = 1;
    o.have_position = 1;
    o.position = feet;
    copy_text_field(o.name, m.name);
    // Our own spawn is stored in the player table as well, which is why nearest_enemy must skip
    // our id.
    if (m.player_id != bot.own_id) return;
    // Our own spawn: the server's position, the gun, a full stock.
    bot.stats.spawns++;
    bot.alive = 1;
    bot.team = m.team;
    bot.weapon = m.weapon;
    bot.position = feet;
    bot.anchor = feet;
    bot.forward = Vec3{m.team == TEAM_1 ? 1.0f : -1.0f, 0.0f, 0.0f};
    // Tool and keys are set without sending anything, as the state a fresh spawn has. hold_tool
    // and hold_keys compare against them and send only what differs.
    bot.tool = TOOL_GUN;
    bot.keys = 0;
    bot.velocity = Vec3{0.0f, 0.0f, 0.0f};
    bot.last_motion = bot_now();
    bot.clip = m.weapon < WEAPON_COUNT ? bot_weapons[m.weapon].clip_size : 0;
    bot.grenades = 3;
    bot.blocks = MAX_BLOCKS;
    // A reload cut short by death must not carry over and hold back the first shots of the new
    // life.
    bot.reload_end = 0;
}

void take_position(Bot& bot, const uint8_t* data, size_t length)
{
    PositionMsg m;
    if (!read_record(data, length, m) || m.player_id >= BOT_SLOTS) return;
    if (m.player_id == bot.own_id) {
        // The server disagreed with our report: it holds its own.
        bot.stats.corrections++;
        // Position and anchor move together, so drift is measured from the corrected point. With
        // the speed at zero the bot has to pick up pace again instead of pushing straight on.
        bot.position = m.position;
        bot.anchor = m.position;
        bot.velocity = Vec3{0.0f, 0.0f, 0.0f};
        return;
    }
    bot.others[m.player_id].have_position = 1;
    bot.others[m.player_id].position = m.position;
}

void take_kill(Bot& bot, const uint8_t* data, size_t length)
{
    KillMsg m;
    if (!read_record(data, length, m) || m.victim_id >= BOT_SLOTS) return;
    // Our own death by our own grenade is not a kill.
    if (m.killer_id == bot.own_id && m.victim_id != bot.own_id &&
        (m.kill_type == KILL_WEAPON || m.kill_type == KILL_GRENADE))
        bot.stats.kills++;
    bot.others[m.victim_id].alive = 0;
    if (m.victim_id == bot.own_id) {
        bot.alive = 0;
        // No message is sent for this release; it makes the first key held after the respawn count
        // as a change.
        bot.keys = 0;
    }
}

void take_player_left(Bot& bot, const uint8_t* data, size_t length)
{
    PlayerLeftMsg m;
    if (!read_record(data, length, m) || m.player_id >= BOT_SLOTS) return;
    memset(&bot.others[m.player_id], 0, sizeof bot.others[m.player_id]);
    // The slot may be given to someone else, so a target must not outlive the player it was chosen
    // for.
    if (bot.target == m.player_id) bot.target = -1;
}

void take_block_action(Bot& bot, const uint8_t* data, size_t length)
{
    BlockActionMsg m;
    if (!read_record(data, length, m) || !bot.have_map) return;
    // Counted before the range check, because the relay itself shows that the server took the
    // action.
    if (m.player_id == bot.own_id) bot.stats.own_blocks++;
    const BlockPos b = m.block;
    if (b.x < 0 || b.x >= MAP_SIDE || b.y < 0 || b.y >= MAP_SIDE || b.z < 0 || b.z > 63) return;
    uint8_t& top = bot.tops[b.y * MAP_SIDE + b.x];
    // A smaller z is higher: building at 30 over a top of 40 makes the top 30, while building at
    // 45 changes nothing.
    if (m.action == BLOCK_ACTION_BUILD && b.z < top) top = static_cast<uint8_t>(b.z);
    // Below the top a destroy leaves the top; taking the top lowers it by one
    // as far as we know (what lies under it is not tracked).
    if (m.action != BLOCK_ACTION_BUILD && b.z <= top && top < 62) top = static_cast<uint8_t>(top + 1);
}

void take_reload(Bot& bot, const uint8_t* data, size_t length)
{
    WeaponReloadMsg m;
    if (!read_record(data, length, m) || m.player_id != bot.own_id) return;
    // The server's count replaces our own estimate of the clip.
    bot.clip = m.clip_ammo;
}

void take_health(Bot& bot, const uint8_t* data, size_t length)
{
    SetHpMsg m;
    if (read_record(data, length, m) && m.source_is_player) bot.stats.hurt_by_players++;
}

void take_chat(Bot& bot, const uint8_t* data, size_t length)
{
    ChatMsg m;
    if (read_record(data, length, m) && m.chat_type == CHAT_SYSTEM) bot.stats.system_lines++;
}

} // namespace

void bot_take_message(Bot& bot, const uint8_t* data, size_t length)
{
    // An empty message has no id byte and is counted in the extra last entry, 256.
    bot.stats.received[length > 0 ? data[0] : BOT_COUNTED_IDS - 1]++;
    bot.stats.received_bytes += length;
    if (length == 0) return;
    switch (data[0]) {
    case MSG_MAP_START:
        take_map_start(bot, data, length);
        break;
    case MSG_MAP_CHUNK:
        take_map_chunk(bot, data, length);
        break;
    case MSG_STATE_DATA:
        take_state_data(bot, data, length);
        break;
    case MSG_EXISTING_PLAYER:
        take_existing_player(bot, data, length);
        break;
    case MSG_CREATE_PLAYER:
        take_create_player(bot, data, length);
        break;
    case MSG_POSITION:
        take_position(bot, data, length);
        break;
    case MSG_KILL:
        take_kill(bot, data, length);
        break;
    case MSG_PLAYER_LEFT:
        take_player_left(bot, data, length);
        break;
    case MSG_BLOCK_ACTION:
        take_block_action(bot, data, length);
        break;
    case MSG_WEAPON_RELOAD:
        take_reload(bot, data, length);
        break;
    case MSG_HIT:
        take_health(bot, data, length);
        break;
    case MSG_CHAT:
        take_chat(bot, data, length);
        break;
    default:
        break;
    }
}
