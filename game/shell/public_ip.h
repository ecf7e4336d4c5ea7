#pragma once
#include <cstdint>

// The public-IP query: one HTTP/1.0 GET to the IP-echo service named by
// ip_echo_host_name (configuration), on TCP port 80, whose reply body is the
// server's address as dotted text.

constexpr uint16_t IP_ECHO_PORT = 80;
// The longest wait for the connection and for each read of the reply.
constexpr int IP_QUERY_TIMEOUT_MS = 3000;
// From the request to the end of the reply: what has come by then is the
// reply, as when a read waits too long.
constexpr int IP_REPLY_DEADLINE_MS = 5000;
// The caller's buffer: the request, then the reply (at most 511 bytes kept),
// then the body as a NUL-terminated text.
constexpr int IP_QUERY_BUFFER_BYTES = 512;

// 0 with the reply's body in buffer (IP_QUERY_BUFFER_BYTES), 1 on any
// failure: no address for the name, no connection, no Content-Length, a
// negative or missing length, or headers without their end.
int query_public_ip(char* buffer);
