#pragma once
// The common steps of taking a received record, for every handler.
#include "protocol/messages.h"
#include "protocol/session.h"

#include <cstdint>
#include <enet/enet.h>

// Records whose byte 1 names the player they are about. HitMsg names its
// target there instead (target_id) and is never rewritten.
template <typename Record>
concept RecordWithPlayerId = requires(Record record)
{
    record.player_id;
};

// Zero-fills record and unpacks the event's packet into it through the
// record's size-checked unpacker; false, with the handling to end there, when
// the packet does not fit. A shorter packet fills only the leading bytes, the
// rest reads as zero. The sender's own slot id then replaces whatever the
// client put into player_id.
template <typename Record> bool receive_record(const ENetEvent& event, Record& record)
{
    record = Record{};
    if (unpack_checked<Record>(event.packet, &record) != 0) return false;
    if constexpr (RecordWithPlayerId<Record>) record.player_id = static_cast<uint8_t>(event_player_id(event));
    return true;
}
