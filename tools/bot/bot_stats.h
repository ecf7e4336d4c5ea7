#pragma once
#include "bot.h"

#include <cstdio>

// One line of counts and rates, the form the load harness reads:
// "bot key=value ..." with per-id send rates as tx=<id>:<per second>,...
void print_bot_stats(FILE* out, const Bot& bot, double seconds);
