/*
 * Turns raw ENet packet bytes into a message id or a filled record.
 */
#include "protocol/messages.h"

int32_t message_type(const ENetPacket* packet)
{
    if (packet == nullptr || packet->data == nullptr || packet->dataLength < 2) return MSG_NONE;
    return packet->data[0];
}

int32_t unpack_message(const ENetPacket* packet, void* record)
{
    // Tested first, so a call with neither gives -3.
    if (record == nullptr) return -3;
    if (packet == nullptr || packet->data == nullptr) return -1;
    memcpy(record, packet->data, packet->dataLength);
    return 0;
}
