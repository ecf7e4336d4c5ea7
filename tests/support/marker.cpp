/*
 * Uses a two-byte marker message as a fence. It is sent to all peers and flushed, both sides are
 * pumped until each listed client holds it, and each inbox is then cut at the marker and cleared.
 */
#include "marker.h"

#include "protocol/send.h"
#include "shell/server_state.h"

#include <gtest/gtest.h>

namespace {

constexpr uint8_t MARKER_TYPE = 201;

bool has_marker(const std::vector<Bytes>& messages)
{
    for (const Bytes& m : messages)
        if (!m.empty() && m[0] == MARKER_TYPE) return true;
    return false;
}

} // namespace

std::vector<std::vector<Bytes>> received_before_marker(LoopbackNet& net, const std::vector<int>& clients)
{
    const uint8_t marker[2] = {MARKER_TYPE, 0};
    send_to_all(create_packet(marker, sizeof marker, ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(game_host);
    EXPECT_TRUE(net.pump_until([&] {
        for (int c : clients)
            if (!has_marker(net.received(c))) return false;
        return true;
    })) << "marker not received";

    std::vector<std::vector<Bytes>> result;
    for (int c : clients) {
        std::vector<Bytes> before;
        for (const Bytes& m : net.received(c)) {
            // Messages behind the marker are not returned, yet they go as well when the whole
            // inbox is cleared below.
            if (!m.empty() && m[0] == MARKER_TYPE) break;
            before.push_back(m);
        }
        result.push_back(before);
        net.clear_received(c);
    }
    return result;
}

std::vector<Bytes> received_before_marker(LoopbackNet& net, int client)
{
    return received_before_marker(net, std::vector<int>{client})[0];
}
