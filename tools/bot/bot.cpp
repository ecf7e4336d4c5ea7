/*
 * Holds the primitives the rest of the bot leans on: the two clocks, one counted send path, the
 * session reset and the ground lookup. Sends are dropped quietly while no server is connected, so
 * callers need no check of their own.
 */
#include "bot.h"

#include "protocol/messages.h"

#include <chrono>
#include <cstring>
#include <ctime>

const BotWeapon bot_weapons[3] = {
    {0.5f, 2.5f, 10, 1}, // semi-automatic rifle
    {0.1f, 2.5f, 30, 1}, // submachine gun
    {1.0f, 0.5f, 6, 0},  // shotgun
};

double bot_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t bot_wall_second()
{
    return static_cast<int64_t>(time(nullptr));
}

void bot_send(Bot& bot, const void* record, size_t length, uint32_t flags)
{
    if (bot.peer == nullptr || !bot.connected) return;
    ENetPacket* packet = enet_packet_create(record, length, flags);
    if (packet == nullptr) return;
    // ENet takes over the packet only when the send succeeds; on failure it is still ours to
    // destroy, and nothing is counted.
    if (enet_peer_send(bot.peer, 0, packet) != 0) {
        enet_packet_destroy(packet);
        return;
    }
    const int id = length > 0 ? static_cast<const uint8_t*>(record)[0] : BOT_COUNTED_IDS - 1;
    bot.stats.sent[id]++;
    bot.stats.sent_bytes += length;
}

void bot_forget_session(Bot& bot)
{
    map_download_reset(bot.map);
    bot.have_map = 0;
    bot.own_id = -1;
    bot.ready = 0;
    bot.joined = 0;
    bot.alive = 0;
    bot.keys = 0;
    bot.target = -1;
    memset(bot.others, 0, sizeof bot.others);
}

int32_t bot_column_top(const Bot& bot, int32_t x, int32_t y)
{
    // 63 lies below every row the script acts on, so callers skip such a column.
    if (!bot.have_map) return 63;
    x = x < 0 ? 0 : (x >= MAP_SIDE ? MAP_SIDE - 1 : x);
    y = y < 0 ? 0 : (y >= MAP_SIDE ? MAP_SIDE - 1 : y);
    return bot.tops[y * MAP_SIDE + x];
}
