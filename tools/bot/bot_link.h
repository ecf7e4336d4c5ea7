#pragma once
// The bot's ENet connection: one client host bound to the bot's own source
// address, range-coder compression as the game host uses, one channel.
#include "bot.h"

// Connects with the checksum as connect data: 0 once connected, -1 when no
// connection was made within timeout seconds.
int link_connect(Bot& bot, uint32_t checksum, double timeout);
// Services the host for up to timeout_ms: received messages go to
// bot_take_message, a disconnect the bot did not ask for is counted as dropped.
void link_poll(Bot& bot, int timeout_ms);
// Leaves in order: 1 when the server acknowledged the disconnect within
// timeout seconds, 0 when it never answered (the server had dropped us).
int link_leave(Bot& bot, double timeout);
// Drops the connection at once, without telling the server.
void link_abandon(Bot& bot);
