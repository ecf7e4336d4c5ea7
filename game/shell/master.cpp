/*
 * Keeps the link to the server list on an ENet host of its own. connect_master makes the host and
 * peer, send_master_registration follows on that connection, and from then on each tick calls
 * service_master, which also transmits what send_master_count has queued. disconnect_master ends
 * the link but leaves the host for its caller to destroy.
 */
#include "shell/master.h"

#include "shell/console_log.h"
#include "shell/lang.h"

#include <bit>
#include <cstring>

ENetHost* master_host = nullptr;
ENetPeer* master_peer = nullptr;
ENetEvent net_event;

int connect_master(ENetHost** host, ENetPeer** peer, const char* host_name, uint32_t address, uint16_t port,
                   uint32_t connect_data, uint32_t channel_limit)
{
    *host = enet_host_create(nullptr, 1, channel_limit, 0, 0);
    if (!*host) return 1;
    if (enet_host_compress_with_range_coder(*host) != 0) return 1;
    ENetAddress to;
    if (host_name) {
        if (enet_address_set_host(&to, host_name) != 0) return 1;
    } else {
        to.host = address;
    }
    to.port = port;
    *peer = enet_host_connect(*host, &to, 1, connect_data);
    if (!*peer) return 1;
    ENetEvent event;
    // Only the first event is looked at: a timeout, an error or an event other than a connect
    // counts as failure.
    if (enet_host_service(*host, &event, MASTER_WAIT_MS) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
        return 0;
    return 1;
}

int send_master_registration(ENetPeer* peer, uint32_t max_players, const char* name, char* buffer)
{
    size_t n = strnlen(name, MASTER_NAME_MAX);
    buffer[0] = static_cast<char>(max_players & 0xff);
    memcpy(buffer + 1, name, n);
    buffer[1 + n] = '\0';
    // With the limit 32 and the name "ab", n is 2 and the packet is the 4 bytes 32, 'a', 'b', 0.
    ENetPacket* packet = enet_packet_create(buffer, n + 2, ENET_PACKET_FLAG_RELIABLE);
    if (!packet) return -1;
    if (enet_peer_send(peer, 0, packet) != 0) {
        // ENet takes over a packet only when it accepts the send, so a refused one must be freed
        // here.
        enet_packet_destroy(packet);
        return -1;
    }
    return 0;
}

void send_master_count(ENetPeer* peer, const int* count)
{
    // The packet covers the first byte of the count: its low byte here.
    static_assert(std::endian::native == std::endian::little);
    if (!peer) return;
    ENetPacket* packet =
        enet_packet_create(count, 1, ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_NO_ALLOCATE);
    if (packet && enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
}

void service_master()
{
    while (master_host && enet_host_service(master_host, &net_event, 0) > 0) {
        // master_peer stays set after a disconnect; ENet refuses later sends on it, and
        // send_master_count then destroys the packet.
        if (net_event.type == ENET_EVENT_TYPE_DISCONNECT) {
            server_print(get_lang_string(13));
        } else if (net_event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(net_event.packet);
        }
    }
}

void disconnect_master(ENetHost* host, ENetPeer* peer)
{
    enet_peer_disconnect(peer, 0);
    ENetEvent event;
    while (enet_host_service(host, &event, MASTER_WAIT_MS) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            return;
        }
    }
    enet_peer_reset(peer);
}
