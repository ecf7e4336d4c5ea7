#pragma once
#include <cstdint>

// The public-IP query: one HTTP/1.0 GET to the IP-echo service named by
// ip_echo_host_name (configuration), on TCP port 80, whose reply body is the
// server's address as dotted text.

constexpr uint16_t IP_ECHO_PORT = 80;
constexpr int IP_QUERY_TIMEOUT_MS = 3000;
// The caller's buffer: the request, then the reply (at most 511 bytes kept),
// then the body as a NUL-terminated text.
constexpr int IP_QUERY_BUFFER_BYTES = 512;

// 0 with the reply's body in buffer (IP_QUERY_BUFFER_BYTES), 1 on any
// failure: no address for the name, no connection, no Content-Length, a
// negative or missing length, or headers without their end.
int query_public_ip(char* buffer);
