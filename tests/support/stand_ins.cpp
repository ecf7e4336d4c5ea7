#include "stand_ins.h"

#include "shell/master.h"
#include "shell/public_ip.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

MasterStandIn::MasterStandIn()
{
    ENetAddress a;
    enet_address_set_host(&a, "127.0.0.1");
    a.port = MASTER_PORT;
    host_ = enet_host_create(&a, 4, 1, 0, 0);
    // ENet needs the same compressor on both ends. When the host cannot be created, no thread
    // starts and ok() is false.
    if (host_) enet_host_compress_with_range_coder(host_);
    if (host_) thread_ = std::thread([this] { run(); });
}

MasterStandIn::~MasterStandIn()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (host_) enet_host_destroy(host_);
}

std::vector<uint32_t> MasterStandIn::connect_data()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connect_data_;
}

std::vector<std::vector<uint8_t>> MasterStandIn::messages()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void MasterStandIn::run()
{
    while (!stop_) {
        // A quiet host is not serviced, so even ENet's own acknowledgements stop and the client
        // meets silence, not a disconnect.
        if (quiet_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        ENetEvent e;
        while (enet_host_service(host_, &e, 2) > 0) {
            // Locked only once an event is in hand, so the 2 ms wait does not hold up a test
            // reading the lists.
            std::lock_guard<std::mutex> lock(mutex_);
            if (e.type == ENET_EVENT_TYPE_CONNECT) {
                connect_data_.push_back(e.data);
                peer_ = e.peer;
            } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                messages_.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
                enet_packet_destroy(e.packet);
            } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnects_++;
                peer_ = nullptr;
            }
        }
        // The request stays set until a client is connected. The disconnect is only queued here
        // and goes out with a later service call.
        if (drop_ && peer_) {
            enet_peer_disconnect(peer_, 0);
            drop_ = false;
        }
    }
}

EchoStandIn::EchoStandIn()
{
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(IP_ECHO_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0) {
        close(listener_);
        listener_ = -1;
    }
}

EchoStandIn::~EchoStandIn()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : queued_) close(fd);
    if (listener_ >= 0) close(listener_);
}

int EchoStandIn::accept_one()
{
    // Short polls instead of a blocking accept let the destructor's join return soon when nobody
    // connects.
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 20) == 1) return accept(listener_, nullptr, nullptr);
    }
    return -1;
}

void EchoStandIn::read_request(int fd)
{
    char buf[1024];
    while (request_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request_.append(buf, static_cast<size_t>(n));
    }
}

void EchoStandIn::trickle(std::string text, int interval_ms)
{
    // Blocks until the previous answer is done, since its thread still writes request_.
    if (thread_.joinable()) thread_.join();
    request_.clear();
    thread_ = std::thread([this, text = std::move(text), interval_ms] {
        int fd = accept_one();
        if (fd < 0) return;
        read_request(fd);
        const auto step = std::chrono::milliseconds(interval_ms);
        // Due times count from the start, so oversleeping does not add up: with an interval of
        // 100, byte 3 is due at 300 ms even if byte 2 went late.
        auto next = std::chrono::steady_clock::now();
        for (size_t i = 0; i < text.size() && !stop_;) {
            if (std::chrono::steady_clock::now() < next) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (send(fd, text.data() + i++, 1, MSG_NOSIGNAL) != 1) break;
            next += step;
        }
        close(fd);
    });
}

bool EchoStandIn::fill_backlog()
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(IP_ECHO_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 64; i++) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // Writable with error 0 means established. Such sockets stay open in queued_ to hold their
        // places; the first attempt not established within 300 ms counts as a full queue.
        if (poll(&p, 1, 300) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
            error == 0) {
            queued_.push_back(fd);
            continue;
        }
        close(fd);
        return true;
    }
    return false;
}

void EchoStandIn::answer(std::vector<std::string> segments, int hold_ms)
{
    if (thread_.joinable()) thread_.join();
    request_.clear();
    thread_ = std::thread([this, segments = std::move(segments), hold_ms] {
        int fd = accept_one();
        if (fd < 0) return;
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        read_request(fd);
        for (const std::string& s : segments) {
            send(fd, s.data(), s.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (hold_ms) std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        close(fd);
    });
}

std::string EchoStandIn::request()
{
    if (thread_.joinable()) thread_.join();
    return request_;
}
