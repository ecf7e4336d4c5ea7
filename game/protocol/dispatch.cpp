/*
 * Expands the shared message list into one switch case per row, so adding a row there routes its
 * message without a change here.
 */
#include "protocol/dispatch.h"

#include "protocol/handlers.h"
#include "protocol/messages.h"

void dispatch_message(int32_t type, const ENetEvent& event)
{
    switch (type) {
#define KYR_DISPATCH_CASE(id, constant, in_record, out_record, handler)                                      \
    case constant:                                                                                           \
        handler(event);                                                                                      \
        break;
        // Two rows with the same id constant would give duplicate case labels and fail to compile.
        KYR_MESSAGE_LIST(KYR_DISPATCH_CASE)
#undef KYR_DISPATCH_CASE
    default:
        break;
    }
}
