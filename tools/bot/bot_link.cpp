#include "bot_link.h"

#include <cstring>
#include <enet/time.h>

namespace {

// A silent drop by the server (a kick resets the peer without a word) shows
// as acknowledgements that stop coming; give up on them after this long. A
// server busy compressing maps for a join storm answers late, not never.
constexpr enet_uint32 PEER_TIMEOUT_MIN_MS = 10000;
constexpr enet_uint32 PEER_TIMEOUT_MAX_MS = 30000;
// ENet pings an idle peer every half second, so a live server is heard from
// well within this; longer silence before a leave means we were dropped. It
// is half the timeout above, so a disconnect event during the leave's wait
// is the server's acknowledgement, not a timeout.
constexpr enet_uint32 SILENCE_MS = PEER_TIMEOUT_MIN_MS / 2;

void close_host(Bot& bot)
{
    if (bot.host != nullptr) enet_host_destroy(bot.host);
    bot.host = nullptr;
    bot.peer = nullptr;
    bot.connected = 0;
}

void take_event(Bot& bot, ENetEvent& e)
{
    if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        bot_take_message(bot, e.packet->data, e.packet->dataLength);
        enet_packet_destroy(e.packet);
    } else if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == bot.peer) {
        if (!bot.leaving) bot.stats.dropped++;
        bot.connected = 0;
        bot.peer = nullptr;
    }
}

} // namespace

int link_connect(Bot& bot, uint32_t checksum, double timeout)
{
    close_host(bot);
    bot_forget_session(bot);
    ENetAddress local;
    if (enet_address_set_host_ip(&local, bot.options->bind) != 0) return -1;
    local.port = 0;
    bot.host = enet_host_create(&local, 1, 1, 0, 0);
    if (bot.host == nullptr) return -1;
    enet_host_compress_with_range_coder(bot.host);
    ENetAddress server;
    if (enet_address_set_host_ip(&server, bot.options->server) != 0) {
        close_host(bot);
        return -1;
    }
    server.port = bot.options->port;
    bot.peer = enet_host_connect(bot.host, &server, 1, checksum);
    if (bot.peer == nullptr) {
        close_host(bot);
        return -1;
    }
    enet_peer_timeout(bot.peer, 0, PEER_TIMEOUT_MIN_MS, PEER_TIMEOUT_MAX_MS);
    bot.leaving = 0;
    const double give_up = bot_now() + timeout;
    ENetEvent e;
    while (bot_now() < give_up) {
        if (enet_host_service(bot.host, &e, 10) <= 0) continue;
        if (e.type == ENET_EVENT_TYPE_CONNECT) {
            bot.connected = 1;
            bot.connect_time = bot_now();
            bot.map_request_time = bot.connect_time;
            bot.stats.connects++;
            return 0;
        }
        if (e.type == ENET_EVENT_TYPE_DISCONNECT) break;
        if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    }
    close_host(bot);
    return -1;
}

void link_poll(Bot& bot, int timeout_ms)
{
    if (bot.host == nullptr) return;
    ENetEvent e;
    int waited = 0;
    while (enet_host_service(bot.host, &e, waited ? 0 : static_cast<enet_uint32>(timeout_ms)) > 0) {
        waited = 1;
        take_event(bot, e);
        if (bot.host == nullptr) return;
    }
}

int link_leave(Bot& bot, double timeout)
{
    if (bot.host == nullptr) return 0;
    if (bot.peer == nullptr || !bot.connected) {
        close_host(bot);
        return 0;
    }
    bot.leaving = 1;
    const int silent = ENET_TIME_DIFFERENCE(enet_time_get(), bot.peer->lastReceiveTime) > SILENCE_MS;
    enet_peer_disconnect(bot.peer, 0);
    const double give_up = bot_now() + timeout;
    int acknowledged = 0;
    ENetEvent e;
    while (bot_now() < give_up) {
        if (enet_host_service(bot.host, &e, 10) <= 0) continue;
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(e.packet);
        } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            acknowledged = 1;
            break;
        }
    }
    if (!acknowledged && bot.peer != nullptr) enet_peer_reset(bot.peer);
    close_host(bot);
    bot.leaving = 0;
    return acknowledged && !silent;
}

void link_abandon(Bot& bot)
{
    if (bot.peer != nullptr) enet_peer_reset(bot.peer);
    close_host(bot);
}
