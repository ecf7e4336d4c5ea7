#pragma once
#include <cstdint>
#include <enet/enet.h>
#include <functional>
#include <string>
#include <vector>

// The game host on 127.0.0.1 (installed as game_host) and real ENet clients
// connected to it over loopback. Each client binds its own source address
// 127.0.0.<n>, so tests can tell clients apart by address.
class LoopbackNet {
  public:
    // port 0 binds a free port below the ephemeral range (tests that do not
    // need the game port).
    explicit LoopbackNet(enet_uint16 port = 0, size_t peer_count = 32);
    ~LoopbackNet();
    LoopbackNet(const LoopbackNet&) = delete;
    LoopbackNet& operator=(const LoopbackNet&) = delete;

    // Starts a connection from source address 127.0.0.<last_octet>; returns the client's index.
    int add_client(enet_uint32 connect_data, uint8_t last_octet = 1);
    // Connects `count` clients from 127.0.0.1 up, the default service
    // running; true once every one is connected and has its server peer.
    bool connect_clients(int count, enet_uint32 connect_data = 0);
    // Starts a connection from 127.0.0.<last_octet> and services both sides
    // until the game host has decided about it; returns the client's index.
    int connect_settled(enet_uint32 connect_data, uint8_t last_octet);
    // Who services the game host while pumping. The default records the
    // server-side peer of each connect and destroys received packets.
    void set_server_service(std::function<void()> service) { server_service_ = std::move(service); }
    // Services the game host and every client until done() holds or timeout_ms passes.
    bool pump_until(const std::function<bool()>& done, int timeout_ms = 3000);
    // Services everything for a while (to let nothing-happens cases settle).
    void pump_for(int ms);

    bool connected(int client) const { return clients_[client].connected; }
    bool disconnected(int client) const { return clients_[client].disconnected; }
    // The game host's peer for a client, known once the default service saw its connect.
    ENetPeer* server_peer(int client) const;
    // The messages a client received, in order.
    const std::vector<std::vector<uint8_t>>& received(int client) const { return clients_[client].received; }
    // The packet flags of each message received, as ENet marks them on arrival.
    const std::vector<enet_uint32>& received_flags(int client) const { return clients_[client].flags; }
    void clear_received(int client)
    {
        clients_[client].received.clear();
        clients_[client].flags.clear();
    }
    void send(int client, const std::vector<uint8_t>& bytes, enet_uint32 flags = ENET_PACKET_FLAG_RELIABLE);
    void disconnect(int client);
    uint32_t client_address(int client) const;

  private:
    struct Client {
        ENetHost* host = nullptr;
        ENetPeer* peer = nullptr;
        bool connected = false;
        bool disconnected = false;
        std::vector<std::vector<uint8_t>> received;
        std::vector<enet_uint32> flags;
    };
    void default_service();
    void service_clients();

    ENetHost* host_ = nullptr;
    std::vector<Client> clients_;
    std::vector<ENetPeer*> server_peers_;
    std::function<void()> server_service_;
};

// The dotted text of a host address (network byte order).
std::string dotted(uint32_t host);
