/*
 * Builds the expected damage and death messages, each paired with its receiver, so that tests can
 * compare them whole with what the outbox recorded.
 */
#include "combat_records.h"

#include "protocol/messages.h"

Sent hit_to(int32_t victim, int hp, int source_is_player, Vec3 from)
{
    // Zeroed first, so a field not set below compares as zero.
    SetHpMsg m{};
    m.type = MSG_HIT;
    m.hp = static_cast<uint8_t>(hp);
    m.source_is_player = static_cast<uint8_t>(source_is_player);
    m.source_position = from;
    return {victim, bytes_of(m)};
}

Sent kill_to_all(int victim, int killer, int kill_type, int respawn_seconds)
{
    KillMsg m{};
    m.type = MSG_KILL;
    m.victim_id = static_cast<uint8_t>(victim);
    m.killer_id = static_cast<uint8_t>(killer);
    m.kill_type = static_cast<uint8_t>(kill_type);
    m.respawn_seconds = static_cast<uint8_t>(respawn_seconds);
    return {OUTBOX_ALL_PEERS, bytes_of(m)};
}
