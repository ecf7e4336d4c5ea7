/*
 * Lowers the count for the seconds passed, then tests it against the ceiling, so a refused action
 * adds nothing.
 */
#include "spam_budget.h"

void spam_budget_reset(SpamBudget& budget, int64_t now)
{
    budget.count = 0;
    budget.second = now;
}

int spam_budget_take(SpamBudget& budget, int64_t now)
{
    // A clock that stands still or steps back leaves the count unchanged.
    if (now > budget.second) {
        const int64_t seconds = now - budget.second;
        const int64_t decayed = budget.count - seconds * SPAM_DECAY_PER_SECOND;
        budget.count = decayed > 0 ? static_cast<int32_t>(decayed) : 0;
        budget.second = now;
    }
    if (budget.count >= BUDGET_CEILING) return 0;
    budget.count++;
    return 1;
}
