#pragma once
// The messages of damage and death as the server sends them, for the tests
// that read them from the outbox.
#include "outbox.h"
#include "world/types.h"

#include <cstddef>
#include <cstdint>

// The record's first `length` bytes, as they go on the wire.
template <typename Record> Bytes bytes_of(const Record& record, size_t length = sizeof(Record))
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + length);
}

// MSG_HIT to the victim alone: his health and where the damage came from.
Sent hit_to(int32_t victim, int hp, int source_is_player, Vec3 from);
// MSG_KILL to every peer.
Sent kill_to_all(int victim, int killer, int kill_type, int respawn_seconds);
