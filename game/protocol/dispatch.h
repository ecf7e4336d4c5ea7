#pragma once
// Routes a received message to the handler its id names in the message list.
#include "protocol/message_list.h"

#include <cstdint>
#include <enet/enet.h>
#include <string_view>

// Calls the handler of type (the packet's type byte) with the event. A type
// without a handler does nothing; the caller has checked the sender's slot
// and owns the packet.
void dispatch_message(int32_t type, const ENetEvent& event);

#define KYR_MESSAGE_HANDLED(id, constant, in_record, out_record, handler)                                    \
    std::string_view(#handler) != std::string_view("no_handler"),
// 1 for the ids the dispatcher hands to a handler, by id.
constexpr bool MESSAGE_HANDLED[] = {KYR_MESSAGE_LIST(KYR_MESSAGE_HANDLED)};
#undef KYR_MESSAGE_HANDLED

constexpr bool message_handled(int32_t type)
{
    return type >= 0 && type < static_cast<int32_t>(sizeof MESSAGE_HANDLED) && MESSAGE_HANDLED[type];
}
