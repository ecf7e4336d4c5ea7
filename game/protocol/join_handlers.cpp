// The handlers of the join, block actions and chat: handle_join,
// handle_block_action and handle_chat.
#include "protocol/handlers.h"
