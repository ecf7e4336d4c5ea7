#pragma once
#include "loopback.h"

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Sends a marker message (a type no real message has) reliably to all peers
// and pumps until each of the clients has received it. Reliable delivery keeps
// order, so what a client got before the marker is everything the server
// queued to it before; that is returned per client (marker dropped) and the
// clients' inboxes are cleared. Fails the test when a marker does not arrive.
std::vector<std::vector<Bytes>> received_before_marker(LoopbackNet& net, const std::vector<int>& clients);
std::vector<Bytes> received_before_marker(LoopbackNet& net, int client);

// A record's bytes, as the server sends it whole.
template <typename Record> Bytes record_bytes(const Record& record)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}
