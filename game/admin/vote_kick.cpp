#include "admin/vote_kick.h"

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
    if (vote_kick.target < 0 || now <= vote_kick.end_time) return;
    auto notice = new_record<NoticeMsg>(MSG_NOTICE);
    notice.player_id = SERVER_PLAYER_ID;
    notice.string_id = NOTICE_VOTE_EXPIRED;
    send_to_all(record_packet(notice, ENET_PACKET_FLAG_RELIABLE));
    vote_kick.target = -1;
}

void decay_spam_counters()
{
    for (Player& p : players)
        if (p.spam_count > 0) p.spam_count -= SPAM_DECAY;
}

void reset_vote_kick()
{
    vote_kick = {-1, 0, 0, {}};
}
