#pragma once
// Reading the send seam's outbox in tests.
#include "protocol/send_seam.h"

#include <cstdint>
#include <enet/enet.h>
#include <ostream>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The bytes of every message recorded for recipient (a slot, or
// OUTBOX_ALL_PEERS), in order; resets are skipped.
std::vector<Bytes> outbox_messages_to(int32_t recipient);
// What a client on that slot would have received: its own messages and the
// broadcasts, in order.
std::vector<Bytes> outbox_received_by(int32_t slot);
// One message recorded, with its recipient.
struct Sent {
    int32_t recipient;
    Bytes bytes;
    bool operator==(const Sent&) const = default;
};
void PrintTo(const Sent& sent, std::ostream* out);
// Every message recorded, in order; resets are skipped.
std::vector<Sent> outbox_sends();
// Whether at least one message was recorded and every one went with exactly
// these packet flags.
bool outbox_sent_only_with(enet_uint32 flags);
// The recipients of every reset recorded, in order.
std::vector<int32_t> outbox_resets();

// Turns the outbox on, empty, for the scope's life; off and empty afterwards.
struct OutboxScope {
    OutboxScope()
    {
        clear_outbox();
        outbox_enabled = true;
    }
    ~OutboxScope() { reset_send_seam(); }
    OutboxScope(const OutboxScope&) = delete;
    OutboxScope& operator=(const OutboxScope&) = delete;
};
