#pragma once
#include <cstddef>
#include <cstdint>

// IPv4 TCP sockets whose connect and reads wait a bounded time, and host-name
// lookup.

constexpr int INVALID_SOCKET_FD = -1;

// The first IPv4 address of a host name or dotted address, in network byte
// order, in *address. 0 on success.
int resolve_host(const char* name, uint32_t* address);
// An IPv4 stream socket, or INVALID_SOCKET_FD.
int open_tcp_socket();
// 0 on success.
int set_receive_timeout(int socket_fd, int milliseconds);
// Connects to address (network byte order) and port (host order), waiting at
// most timeout_ms for the connection; 0 on success.
int connect_socket(int socket_fd, uint32_t address, uint16_t port, int timeout_ms);
// Sends all bytes; 0 on success. A peer that went away gives -1, no signal.
int send_all(int socket_fd, const void* data, size_t length);
// recv, waiting at most timeout_ms for data: the byte count, 0 when the peer
// closed, -1 on an error or when the time ran out (or the receive timeout).
long receive_some(int socket_fd, void* buffer, size_t length, int timeout_ms);
void close_socket(int socket_fd);
