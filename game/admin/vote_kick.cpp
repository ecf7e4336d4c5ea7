/*
 * Keeps one vote at a time in the shared vote_kick record and a spam counter in each player's
 * slot. A vote that reaches its count and a counter past its limit both end in remove_player,
 * whose kick path also clears a vote against that player.
 */
#include "admin/vote_kick.h"

#include "admin/removal.h"
#include "protocol/build.h"
#include "protocol/messages.h"
#include "protocol/send.h"
#include "rules/player.h"

VoteKick vote_kick = {-1, 0, 0, {}};

namespace {

constexpr uint8_t NOTICE_VOTE_EXPIRED = 89;
constexpr int32_t SPAM_DECAY = 3;

} // namespace

void expire_vote_kick(int64_t now)
{
    // The end second still belongs to the vote: started at 100, it runs through 130 and expires at
    // 131.
    if (vote_kick.target < 0 || now <= vote_kick.end_time) return;
    auto notice = new_record<NoticeMsg>(MSG_NOTICE);
    notice.player_id = SERVER_PLAYER_ID;
    notice.string_id = NOTICE_VOTE_EXPIRED;
    send_to_all(record_packet(notice, ENET_PACKET_FLAG_RELIABLE));
    vote_kick.target = -1;
}

int32_t votes_needed(int32_t connected)
{
    // Multiplied before dividing to keep the fraction: 9 players give 18 / 5 = 3.
    const int32_t share = 2 * connected / 5;
    return share > 2 ? share : 2;
}

int32_t start_vote_kick(int32_t target, int64_t now)
{
    if (vote_kick.target >= 0) return 0;
    vote_kick.end_time = now + VOTE_KICK_SECONDS;
    vote_kick.target = target;
    vote_kick.vote_count = 0; // forgets the voters of the last vote
    return 1;
}

int32_t cast_yes_vote(int32_t voter)
{
    for (int32_t i = 0; i < vote_kick.vote_count && i < VOTE_KICK_VOTERS; i++)
        if (vote_kick.voters[i] == voter) return VOTE_REPEATED;
    vote_kick.vote_count++;
    const int32_t needed = votes_needed(player_count);
    if (vote_kick.vote_count >= needed) {
        remove_player(vote_kick.target, REMOVE_KICK); // ends the vote
        return VOTE_DECIDED;
    }
    // At most 12 votes are ever needed, so the record never fills.
    if (vote_kick.vote_count <= VOTE_KICK_VOTERS) vote_kick.voters[vote_kick.vote_count - 1] = voter;
    return needed - vote_kick.vote_count;
}

void decay_spam_counters()
{
    // A counter of 1 drops to -2 and stays there until the next message.
    for (Player& p : players)
        if (p.spam_count > 0) p.spam_count -= SPAM_DECAY;
}

int32_t spam_limit_kicks(int32_t id)
{
    Player& sender = players[id];
    // Compares the count before this message: without decay, the twelfth from 0 kicks.
    const int32_t before = sender.spam_count++;
    if (before <= SPAM_LIMIT) return 0;
    remove_player(id, REMOVE_KICK);
    return 1;
}

void reset_vote_kick()
{
    vote_kick = {-1, 0, 0, {}};
}
