#pragma once
// Honest play by a seeded script, the way a game client plays.
#include "bot.h"

constexpr int PLAY_GO_ON = 0;
constexpr int PLAY_LEAVE = 1;      // the script leaves now (and rejoins later)
constexpr int PLAY_MAP_FAILED = 2; // the map did not arrive in time or did not inflate

// Sets up the script's timers at the start of a connection.
void honest_begin(Bot& bot, double now);
// One step of play, called between services of the connection.
int honest_play(Bot& bot, double now);

// Moves the bot's position on to `now` by its held keys, as the server's
// walk would on open ground.
void bot_move_on(Bot& bot, double now);

// Messages an honest client sends, shared with the hostile mode.
void bot_send_join(Bot& bot, int team, int weapon, const char* name);
void bot_send_orientation(Bot& bot, Vec3 forward);
void bot_send_position(Bot& bot, Vec3 position);
void bot_send_input(Bot& bot, uint32_t keys);
void bot_send_tool(Bot& bot, int tool);
void bot_send_chat(Bot& bot, uint8_t chat_type, const char* text);
void bot_send_block_action(Bot& bot, uint8_t action, int32_t x, int32_t y, int32_t z);
