/*
 * Runs an ENet server host and its clients in one process over loopback addresses. pump_until
 * alternates the server's service step with the clients' until a condition holds, so connects and
 * packets are taken in while it runs. default_service notes which server-side peer belongs to
 * which client, and service_clients keeps what each client receives. clients_ and server_peers_
 * grow together, so one index names a client in both.
 */
#include "loopback.h"

#include "shell/server_state.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// In network byte order, as ENet wants it: 2 gives 127.0.0.2.
uint32_t loopback_host(uint8_t last_octet)
{
    return htonl(0x7f000000u | last_octet);
}

// Hosts bind ports below the system's ephemeral range, so that no test host
// can ever hold the game or server-list port that another test is about to bind.
constexpr unsigned FIRST_TEST_PORT = 20000;
// Gives ports 20000 to 29999.
constexpr unsigned TEST_PORT_COUNT = 10000;

ENetHost* create_test_host(uint32_t host, enet_uint16 port, size_t peer_count)
{
    // Starting from the process id spreads test processes that run at once over the range: id 3
    // gives 23757, whose remainder 3757 leads to port 23757.
    static unsigned next = static_cast<unsigned>(getpid()) * 7919u;
    // A taken port makes the creation fail. With port 0 the next one is tried at once; a fixed
    // port is retried every 25 ms, for about 5 s in all.
    for (int attempt = 0; attempt < 200; attempt++) {
        enet_uint16 chosen =
            port != 0 ? port : static_cast<enet_uint16>(FIRST_TEST_PORT + next++ % TEST_PORT_COUNT);
        ENetAddress address{host, chosen};
        ENetHost* created = enet_host_create(&address, peer_count, 1, 0, 0);
        if (created != nullptr) return created;
        // A fixed port may be held for a moment by another program on the
        // machine; wait for it rather than fail at once.
        if (port != 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
}

} // namespace

// inet_ntoa returns a static buffer that its next call overwrites; the returned string is a copy.
std::string dotted(uint32_t host)
{
    in_addr a{};
    a.s_addr = host;
    return inet_ntoa(a);
}

LoopbackNet::LoopbackNet(enet_uint16 port, size_t peer_count)
{
    EXPECT_EQ(enet_initialize(), 0);
    host_ = create_test_host(loopback_host(1), port, peer_count);
    game_host = host_;
    if (host_ == nullptr) {
        ADD_FAILURE() << "cannot bind 127.0.0.1:" << port;
        return;
    }
    // Both ends must use the same compression, so add_client sets it as well.
    enet_host_compress_with_range_coder(host_);
    server_service_ = [this] { default_service(); };
}

LoopbackNet::~LoopbackNet()
{
    for (Client& c : clients_) {
        if (c.host != nullptr) enet_host_destroy(c.host);
    }
    if (host_ != nullptr) enet_host_destroy(host_);
    // Cleared only if it still points to this object's host; another host put there since is left
    // alone.
    if (game_host == host_) game_host = nullptr;
    enet_deinitialize();
}

// Only begins the connection, which completes while the net is pumped. An entry is added even if
// the host could not be created, which keeps the two lists in step.
int LoopbackNet::add_client(enet_uint32 connect_data, uint8_t last_octet)
{
    Client c;
    c.host = create_test_host(loopback_host(last_octet), 0, 1);
    EXPECT_NE(c.host, nullptr);
    if (c.host != nullptr && host_ != nullptr) {
        enet_host_compress_with_range_coder(c.host);
        // The port is read back from the host, since it may have been chosen from the range.
        ENetAddress server{loopback_host(1), host_->address.port};
        c.peer = enet_host_connect(c.host, &server, 1, connect_data);
    }
    clients_.push_back(std::move(c));
    server_peers_.push_back(nullptr);
    return static_cast<int>(clients_.size()) - 1;
}

bool LoopbackNet::connect_clients(int count, enet_uint32 connect_data)
{
    int first = static_cast<int>(clients_.size());
    for (int k = 0; k < count; k++) add_client(connect_data, static_cast<uint8_t>(first + k + 1));
    return pump_until([&] {
        for (int k = first; k < first + count; k++)
            if (!connected(k) || server_peer(k) == nullptr) return false;
        return true;
    });
}

ENetPeer* LoopbackNet::server_peer(int client) const
{
    return server_peers_[client];
}

uint32_t LoopbackNet::client_address(int client) const
{
    return clients_[client].host->address.host;
}

void LoopbackNet::default_service()
{
    ENetEvent event;
    while (host_ != nullptr && enet_host_service(host_, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            for (size_t i = 0; i < clients_.size(); i++) {
                const ENetHost* h = clients_[i].host;
                // The port is compared too, as clients may share an address.
                if (h != nullptr && h->address.host == event.peer->address.host &&
                    h->address.port == event.peer->address.port)
                    server_peers_[i] = event.peer;
            }
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        }
    }
}

void LoopbackNet::service_clients()
{
    for (Client& c : clients_) {
        if (c.host == nullptr) continue;
        ENetEvent event;
        while (enet_host_service(c.host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                c.connected = true;
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                c.connected = false;
                // ENet also reports a failed attempt this way, so this can be set for a client
                // that never connected.
                c.disconnected = true;
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                // Copied out before the packet is destroyed; flags gets its entry at the same
                // index.
                c.received.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                c.flags.push_back(event.packet->flags);
                enet_packet_destroy(event.packet);
            }
        }
    }
}

// The condition is tested before the deadline, so one that already holds succeeds without any
// pumping.
bool LoopbackNet::pump_until(const std::function<bool()>& done, int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        server_service_();
        service_clients();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void LoopbackNet::pump_for(int ms)
{
    pump_until([] { return false; }, ms);
}

void LoopbackNet::send(int client, const std::vector<uint8_t>& bytes, enet_uint32 flags)
{
    Client& c = clients_[client];
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    // ENet takes over the packet only if the send succeeds; otherwise it stays the caller's to
    // free.
    if (enet_peer_send(c.peer, 0, packet) != 0) enet_packet_destroy(packet);
    // Sends at once instead of at the client's next service.
    enet_host_flush(c.host);
}

void LoopbackNet::disconnect(int client)
{
    Client& c = clients_[client];
    enet_peer_disconnect(c.peer, 0);
}

int LoopbackNet::connect_settled(enet_uint32 connect_data, uint8_t last_octet)
{
    int client = add_client(connect_data, last_octet);
    pump_until([&] { return connected(client); });
    // The client may see the connection before the server does, so the server gets a little
    // longer. The index is returned even if the wait above timed out.
    pump_for(30);
    return client;
}
