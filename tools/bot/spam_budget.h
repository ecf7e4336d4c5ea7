#pragma once
// The pace of counted actions (every chat line, and block actions made with
// anything but the gun). The server adds one per counted action, takes 3 off
// at each new wall-clock second and kicks a sender whose count was above 10
// before the action. An honest sender keeps a copy of that count, never
// letting it below 0 and never letting it above BUDGET_CEILING. That gives at
// most 3 actions per second over any long stretch, at most
// BUDGET_CEILING + 3 = 11 in any one second, and one second's decay of
// margin against the server seeing a second's boundary late.
#include <cstdint>

constexpr int32_t SPAM_DECAY_PER_SECOND = 3;
constexpr int32_t BUDGET_CEILING = 8;

struct SpamBudget {
    int32_t count;  // our copy of the server's counter
    int64_t second; // the wall-clock second the count was last decayed for
};

// A fresh budget at wall-clock second now.
void spam_budget_reset(SpamBudget& budget, int64_t now);
// 1, counting the action, when a counted action may be sent at wall-clock
// second now; else 0.
int spam_budget_take(SpamBudget& budget, int64_t now);
