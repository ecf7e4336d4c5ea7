#pragma once
// Hostile play: malformed and impossible messages, floods, votes among
// hostile bots, broken map downloads and wrong checksums. Hostile bots are
// told apart by names beginning with HOSTILE_PREFIX; no vote ever names
// anybody else.
#include "bot.h"

constexpr char HOSTILE_PREFIX[] = "hx";

// What one hostile connection is for.
constexpr int PLAN_WRONG_CHECKSUM = 0; // connect with a wrong checksum and wait to be dropped
constexpr int PLAN_MAP_ABORT = 1;      // vanish in the middle of the map
constexpr int PLAN_GARBAGE = 2;        // join, send garbage, vote, flood until kicked
constexpr int PLAN_COUNT = 3;

// Picks the plan of the next connection and sets its timers.
int hostile_begin(Bot& bot, double now);
// One step of the plan: PLAY_GO_ON, or PLAY_LEAVE when the connection is done with.
int hostile_play(Bot& bot, int plan, double now);
