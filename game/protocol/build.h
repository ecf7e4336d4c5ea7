#pragma once
// Building a message: a record zero in every byte (padding included, since
// the records spell it out as fields) with its type set, then one packet of
// its first `length` bytes. ENet copies the bytes, so the record may be a
// local of the builder.
#include <cstddef>
#include <cstdint>
#include <enet/enet.h>

template <typename Record> Record new_record(uint8_t type)
{
    Record record{};
    record.type = type;
    return record;
}

// The whole record unless a trimmed length is given; null when ENet cannot
// allocate, which every send function passes over.
template <typename Record>
ENetPacket* record_packet(const Record& record, enet_uint32 flags, size_t length = sizeof(Record))
{
    return enet_packet_create(&record, length, flags);
}
