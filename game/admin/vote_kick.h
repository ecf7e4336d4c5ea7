#pragma once
// Vote-kick and the chat spam limit: the running vote, its votes and its
// expiry, and the players' spam counters with their decay. Expiry and decay
// run from the main loop's wall-clock work; the chat commands start votes and
// cast them, the chat and block-action handlers count spam.
#include <cstdint>

constexpr int VOTE_KICK_VOTERS = 31;
// Wall-clock seconds a vote runs before the main loop ends it.
constexpr int64_t VOTE_KICK_SECONDS = 30;
// A counted message from a counter above this kicks its sender.
constexpr int32_t SPAM_LIMIT = 10;

// The running vote-kick; target -1 when none runs.
struct VoteKick {
    int32_t target;
    int64_t end_time; // wall-clock second at which the vote runs out
    int32_t vote_count;
    int32_t voters[VOTE_KICK_VOTERS]; // ids in the order of their votes
};

extern VoteKick vote_kick;

// Votes that kick when `connected` players hold a slot: the larger of 2 and
// two fifths of them, rounded down.
int32_t votes_needed(int32_t connected);

// Starts a vote against target at wall-clock second now, unless one runs
// already; 1 when it started.
int32_t start_vote_kick(int32_t target, int64_t now);

// cast_yes_vote when the voter has voted in this vote already.
constexpr int32_t VOTE_REPEATED = -1;
// cast_yes_vote when the vote decided: the target has been removed as kicked.
constexpr int32_t VOTE_DECIDED = 0;
// A yes vote of player voter in the running vote, the needed count taken
// from player_count now. Gives VOTE_REPEATED, VOTE_DECIDED, or the votes
// still needed. After VOTE_DECIDED the target's slot is free, and it may have
// been the voter's own.
int32_t cast_yes_vote(int32_t voter);

// A vote whose end time has passed ends, and every peer is told. The rest of
// the record is left as it was.
void expire_vote_kick(int64_t now);
// Once per new wall-clock second: every spam counter above 0 falls by 3.
void decay_spam_counters();

// Counts one message of player id for the spam limit. When his counter stood
// above SPAM_LIMIT before it, he is removed as kicked and 1 comes back: the
// handler ends there and touches neither his slot nor his peer again.
int32_t spam_limit_kicks(int32_t id);

// No vote runs and none has been counted.
void reset_vote_kick();
