#pragma once
// Vote-kick and the chat spam limit: the running vote and its expiry, and the
// decay of the players' spam counters, both run from the main loop's
// wall-clock work.
#include <cstdint>

constexpr int VOTE_KICK_VOTERS = 31;

// The running vote-kick; target -1 when none runs.
struct VoteKick {
    int32_t target;
    int64_t end_time; // wall-clock second at which the vote runs out
    int32_t vote_count;
    int32_t voters[VOTE_KICK_VOTERS]; // ids in the order of their votes
};

extern VoteKick vote_kick;

// A vote whose end time has passed ends, and every peer is told. The rest of
// the record is left as it was.
void expire_vote_kick(int64_t now);
// Once per new wall-clock second: every spam counter above 0 falls by 3.
void decay_spam_counters();

// No vote runs and none has been counted.
void reset_vote_kick();
