/*
 * Runs IPv4 stream connections over plain descriptors, which are the only state passed between the
 * calls. A caller resolves a host, opens a socket, connects it, then sends and receives.
 * Connecting and receiving share one poll helper, which measures its limit on the monotonic clock.
 * A failed call leaves the descriptor open, so closing it stays with the caller.
 */
#include "platform/tcp.h"

#include "platform/clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

int resolve_host(const char* name, uint32_t* address)
{
    if (!name || !*name) return -1;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // From here each way out must pass freeaddrinfo; *address is written only when an IPv4 entry
    // is found.
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return -1;
    int rc = -1;
    for (addrinfo* a = result; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            rc = 0;
            break;
        }
    }
    freeaddrinfo(result);
    return rc;
}

int open_tcp_socket()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    return fd >= 0 ? fd : INVALID_SOCKET_FD;
}

int set_receive_timeout(int socket_fd, int milliseconds)
{
    // Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval tv{milliseconds / 1000, static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    return setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : -1;
}

// Waits for events on the socket for at most timeout_ms, also across
// signals: poll's result, 0 when the time ran out.
static int wait_for(int socket_fd, short events, int timeout_ms)
{
    // A fixed deadline keeps signals from stretching the wait: with 500 ms allowed and a signal
    // after 200, the next poll gets about 300.
    const int64_t deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        int64_t left = deadline - monotonic_ms();
        pollfd p{socket_fd, events, 0};
        // Poll reads a negative timeout as endless, so a passed deadline becomes 0, which still
        // checks the socket once.
        int ready = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

int connect_socket(int socket_fd, uint32_t address, uint16_t port, int timeout_ms)
{
    // A blocking connect to an address that drops its SYNs waits for the
    // kernel's retries, about two minutes.
    int flags = fcntl(socket_fd, F_GETFL);
    if (flags < 0 || fcntl(socket_fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    int r = connect(socket_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // In both cases the connection attempt goes on in the kernel, so its outcome is awaited below;
    // any other error is final.
    if (r != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        int error = 0;
        socklen_t length = sizeof error;
        // The socket also turns writable when the attempt fails, so only SO_ERROR tells success
        // from, say, a refused connection.
        r = wait_for(socket_fd, POLLOUT, timeout_ms) == 1 &&
                    getsockopt(socket_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0
                ? 0
                : -1;
    }
    // Puts the descriptor's earlier flags back whatever the outcome, so a socket that was blocking
    // blocks again in later sends and reads.
    fcntl(socket_fd, F_SETFL, flags);
    return r == 0 ? 0 : -1;
}

int send_all(int socket_fd, const void* data, size_t length)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = send(socket_fd, p, length, MSG_NOSIGNAL);
        // Nothing was sent when a signal interrupts the call, so the same bytes are tried again. A
        // short count moves p on instead: 600 of 1000 taken leaves 400.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

long receive_some(int socket_fd, void* buffer, size_t length, int timeout_ms)
{
    // A timeout is poll's 0 and must become -1 here, since 0 from this function means the peer
    // closed.
    if (wait_for(socket_fd, POLLIN, timeout_ms) != 1) return -1;
    ssize_t n;
    do {
        n = recv(socket_fd, buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

void close_socket(int socket_fd)
{
    if (socket_fd >= 0) close(socket_fd);
}
