#include "platform/tcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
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
    timeval tv{milliseconds / 1000, static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    return setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : -1;
}

int connect_socket(int socket_fd, uint32_t address, uint16_t port)
{
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    int r;
    do {
        r = connect(socket_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
}

int send_all(int socket_fd, const void* data, size_t length)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = send(socket_fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

long receive_some(int socket_fd, void* buffer, size_t length)
{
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
