/*
 * Copies messages and resets out of the send seam's outbox by scanning its entries in index order.
 * Sends and resets share that one list, so each reader filters on the entry's kind. The readers
 * leave the outbox as it is and can be called repeatedly, in any order.
 */
#include "outbox.h"

namespace {

Bytes bytes_of_entry(int32_t i)
{
    const uint8_t* p = outbox_bytes(i);
    return Bytes(p, p + outbox_entry(i).length);
}

} // namespace

std::vector<Bytes> outbox_messages_to(int32_t recipient)
{
    std::vector<Bytes> out;
    for (int32_t i = 0; i < outbox_count(); i++) {
        const OutboxEntry& e = outbox_entry(i);
        if (e.kind == OUTBOX_SEND && e.recipient == recipient) out.push_back(bytes_of_entry(i));
    }
    return out;
}

std::vector<Bytes> outbox_received_by(int32_t slot)
{
    std::vector<Bytes> out;
    for (int32_t i = 0; i < outbox_count(); i++) {
        const OutboxEntry& e = outbox_entry(i);
        // One pass over both recipients keeps a slot's own messages and the broadcasts in the
        // order they were recorded.
        if (e.kind == OUTBOX_SEND && (e.recipient == slot || e.recipient == OUTBOX_ALL_PEERS))
            out.push_back(bytes_of_entry(i));
    }
    return out;
}

// GoogleTest finds this by its name and argument type and uses it to print a Sent when a
// comparison fails.
void PrintTo(const Sent& sent, std::ostream* out)
{
    *out << "to " << sent.recipient << ":";
    // Without the cast the bytes would print as characters.
    for (uint8_t b : sent.bytes) *out << " " << static_cast<int>(b);
}

std::vector<Sent> outbox_sends()
{
    std::vector<Sent> out;
    for (int32_t i = 0; i < outbox_count(); i++)
        if (outbox_entry(i).kind == OUTBOX_SEND)
            out.push_back({outbox_entry(i).recipient, bytes_of_entry(i)});
    return out;
}

bool outbox_sent_only_with(enet_uint32 flags)
{
    int32_t sends = 0;
    for (int32_t i = 0; i < outbox_count(); i++) {
        const OutboxEntry& e = outbox_entry(i);
        if (e.kind != OUTBOX_SEND) continue;
        if (e.flags != flags) return false;
        sends++;
    }
    return sends > 0;
}

std::vector<int32_t> outbox_resets()
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < outbox_count(); i++)
        if (outbox_entry(i).kind == OUTBOX_RESET) out.push_back(outbox_entry(i).recipient);
    return out;
}
