#include "shell/public_ip.h"

#include "platform/clock.h"
#include "platform/tcp.h"
#include "shell/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads the reply until the service closes, an error, a read that waits
// IP_QUERY_TIMEOUT_MS, or the reply's deadline; keeps the first 511 bytes and
// drops the rest. Returns the length kept.
static int read_reply(int fd, char* buffer, int64_t deadline)
{
    int kept = 0;
    for (;;) {
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0) break;
        char discard[512];
        bool room = kept < IP_QUERY_BUFFER_BYTES - 1;
        char* into = room ? buffer + kept : discard;
        size_t size = room ? static_cast<size_t>(IP_QUERY_BUFFER_BYTES - 1 - kept) : sizeof discard;
        long n = receive_some(fd, into, size,
                              static_cast<int>(left < IP_QUERY_TIMEOUT_MS ? left : IP_QUERY_TIMEOUT_MS));
        if (n <= 0) break;
        if (room) kept += static_cast<int>(n);
    }
    buffer[kept] = '\0';
    return kept;
}

int query_public_ip(char* buffer)
{
    uint32_t address = 0;
    if (resolve_host(ip_echo_host_name, &address) != 0) return 1;
    int fd = open_tcp_socket();
    if (fd == INVALID_SOCKET_FD) return 1;
    set_receive_timeout(fd, IP_QUERY_TIMEOUT_MS);
    if (connect_socket(fd, address, IP_ECHO_PORT, IP_QUERY_TIMEOUT_MS) != 0) {
        close_socket(fd);
        return 1;
    }
    // A service that trickles its reply must not hold the start.
    const int64_t deadline = monotonic_ms() + IP_REPLY_DEADLINE_MS;
    int len = snprintf(buffer, IP_QUERY_BUFFER_BYTES,
                       "GET /n09230945.asp HTTP/1.0\r\nAccept: */*\r\nHost: %s\r\nUser-Agent: MSIE\r\n\r\n",
                       ip_echo_host_name);
    if (len < 0 || len >= IP_QUERY_BUFFER_BYTES || send_all(fd, buffer, static_cast<size_t>(len)) != 0) {
        close_socket(fd);
        return 1;
    }
    int kept = read_reply(fd, buffer, deadline);
    close_socket(fd);

    // The length starts one blank after the header name and its colon.
    const char* header = strstr(buffer, "Content-Length:");
    if (!header || header[15] == '\0') return 1;
    char* end = nullptr;
    long length = strtol(header + 16, &end, 0);
    if (end == header + 16 || length < 0) return 1;
    const char* headers_end = strstr(buffer, "\r\n\r\n");
    if (!headers_end) return 1;
    const char* body = headers_end + 4;
    long available = buffer + kept - body;
    if (length > available) length = available;
    memmove(buffer, body, static_cast<size_t>(length));
    buffer[length] = '\0';
    return 0;
}
