#pragma once
// Stand-ins for the two outside services, on loopback: the server list (an
// ENet host on UDP 32886) and the IP-echo web service (TCP 80). Tests that
// use them bind those ports, so they live in *_net_test.cpp files.
#include <atomic>
#include <cstdint>
#include <enet/enet.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A server list on 127.0.0.1:32886, serviced on its own thread (the client
// side blocks while it waits for the connect), recording what arrives.
class MasterStandIn {
  public:
    MasterStandIn();
    ~MasterStandIn();
    MasterStandIn(const MasterStandIn&) = delete;
    MasterStandIn& operator=(const MasterStandIn&) = delete;
    bool ok() const { return host_ != nullptr; }

    std::vector<uint32_t> connect_data();
    std::vector<std::vector<uint8_t>> messages();
    int disconnects() { return disconnects_; }
    // Ends the connection from the server list's side.
    void drop_clients() { drop_ = true; }
    // Stops answering, as a server list that went away.
    void go_quiet() { quiet_ = true; }

  private:
    void run();

    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<uint32_t> connect_data_;
    std::vector<std::vector<uint8_t>> messages_;
    std::atomic<int> disconnects_{0};
    std::atomic<bool> stop_{false}, drop_{false}, quiet_{false};
};

// An IP-echo service on 127.0.0.1:80 that answers one request with the
// given segments, sent apart, then closes (or holds the connection open).
class EchoStandIn {
  public:
    EchoStandIn();
    ~EchoStandIn();
    EchoStandIn(const EchoStandIn&) = delete;
    EchoStandIn& operator=(const EchoStandIn&) = delete;
    bool ok() const { return listener_ >= 0; }

    void answer(std::vector<std::string> segments, int hold_ms = 0);
    // Answers one request with the text a byte at a time, one every
    // interval_ms, until the text or the stand-in ends.
    void trickle(std::string text, int interval_ms);
    // Fills the listener's queue of connections it never accepts, so that
    // the SYNs of further connections are dropped. false when it will not.
    bool fill_backlog();
    // The request as received, once the answer is done.
    std::string request();

  private:
    // The next connection, or -1 once the stand-in ends.
    int accept_one();
    // The request, until its blank line.
    void read_request(int fd);

    int listener_ = -1;
    std::thread thread_;
    std::string request_;
    std::vector<int> queued_;
    std::atomic<bool> stop_{false};
};
