#include "hostile.h"

#include "honest.h"
#include "protocol/messages.h"
#include "rules/player.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The sizes of the records the server reads, by id; 0 where it reads none.
constexpr size_t RECORD_SIZES[MESSAGE_ID_COUNT] = {
    sizeof(PositionMsg),
    sizeof(OrientationMsg),
    sizeof(InputMsg),
    sizeof(HitMsg),
    sizeof(GrenadeMsg),
    sizeof(SetToolMsg),
    sizeof(SetColourMsg),
    sizeof(ExistingPlayerMsg),
    0,
    0,
    sizeof(BlockActionMsg),
    0,
    0,
    sizeof(ChatMsg),
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    sizeof(SetColourMsg),
    sizeof(WeaponReloadMsg),
    sizeof(ChangeTeamMsg),
    sizeof(ChangeWeaponMsg),
    0,
    0,
    0,
};

// Seconds between two garbage messages, and how long that phase lasts.
constexpr double GARBAGE_INTERVAL = 0.01;
constexpr float GARBAGE_MIN_SECONDS = 4.0f;
constexpr float GARBAGE_MAX_SECONDS = 12.0f;
// Counted messages in a flood: past the kick for certain.
constexpr int FLOOD_COUNT = 40;

struct HostileState {
    double plan_end;   // when the connection is given up in any case
    double phase_end;  // end of the garbage phase
    uint32_t abort_at; // compressed bytes after which the map download is abandoned
    int flooded;       // the flood went out; wait for the kick
    double next_garbage;
};
HostileState hostile;

float impossible_float(Bot& bot)
{
    static constexpr float VALUES[] = {std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       1e30f,
                                       -1e30f,
                                       -1000.0f,
                                       600.0f,
                                       std::numeric_limits<float>::denorm_min()};
    return VALUES[bot_random_below(bot.rng, sizeof VALUES / sizeof VALUES[0])];
}

int is_hostile_name(const char* name)
{
    return strncmp(name, HOSTILE_PREFIX, sizeof HOSTILE_PREFIX - 1) == 0;
}

// A message of a random id with a wrong length and random bytes. A chat text
// never begins with "/", so no random bytes ever make a command or a vote.
void send_garbage(Bot& bot)
{
    uint8_t bytes[1100];
    const int id = bot_random_chance(bot.rng, 85) ? bot_random_below(bot.rng, MESSAGE_ID_COUNT)
                                                  : bot_random_below(bot.rng, 256);
    const size_t record = id < MESSAGE_ID_COUNT ? RECORD_SIZES[id] : 0;
    // No empty packets: ENet's range coder reads through the null data of one.
    size_t length;
    switch (bot_random_below(bot.rng, 4)) {
    case 0:
        length = 1;
        break;
    case 1:
        length = record > 1 ? record - 1 : 2;
        break;
    case 2:
        length = record + 1;
        break;
    default:
        length = 1 + static_cast<size_t>(bot_random_below(bot.rng, sizeof bytes - 1));
        break;
    }
    for (size_t i = 0; i < length; i++) bytes[i] = static_cast<uint8_t>(bot_random_next(bot.rng));
    bytes[0] = static_cast<uint8_t>(id);
    if (id == MSG_CHAT && length > 3 && bytes[3] == '/') bytes[3] = 'x';
    const uint32_t flags =
        bot_random_chance(bot.rng, 50) ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
    bot_send(bot, bytes, length, flags);
}

void send_impossible_hit(Bot& bot)
{
    HitMsg m{};
    m.type = MSG_HIT;
    m.target_id = static_cast<uint8_t>(bot_random_chance(bot.rng, 50) ? bot_random_below(bot.rng, 256)
                                                                      : bot_random_below(bot.rng, BOT_SLOTS));
    m.hit_type = static_cast<uint8_t>(bot_random_chance(bot.rng, 50) ? bot_random_below(bot.rng, 256) : 1);
    bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_RELIABLE);
}

void send_impossible_motion(Bot& bot)
{
    Vec3 v{impossible_float(bot), impossible_float(bot), impossible_float(bot)};
    if (bot_random_chance(bot.rng, 30)) v = Vec3{bot.position.x + 50.0f, bot.position.y, bot.position.z};
    const int which = bot_random_below(bot.rng, 3);
    if (which == 0) {
        bot_send_position(bot, v);
    } else if (which == 1) {
        bot_send_orientation(bot, bot_random_chance(bot.rng, 30) ? Vec3{0.0f, 0.0f, 0.0f} : v);
    } else {
        GrenadeMsg m{};
        m.type = MSG_GRENADE;
        m.fuse = impossible_float(bot);
        m.position = v;
        m.velocity = v;
        bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_RELIABLE);
    }
}

void send_impossible_block(Bot& bot)
{
    static constexpr int32_t XS[] = {-1, 512, 100000, -100000, 0, 511};
    static constexpr int32_t ZS[] = {63, 64, -1, 62, 0};
    bot_send_block_action(bot, static_cast<uint8_t>(bot_random_below(bot.rng, 6)),
                          XS[bot_random_below(bot.rng, 6)], XS[bot_random_below(bot.rng, 6)],
                          ZS[bot_random_below(bot.rng, 5)]);
}

// A vote against a hostile bot (maybe ourselves), or a yes vote. Any running
// vote was started by a hostile bot against a hostile bot.
void send_vote(Bot& bot)
{
    char text[64];
    if (bot_random_chance(bot.rng, 60)) {
        snprintf(text, sizeof text, "/y");
    } else {
        int candidates[BOT_SLOTS];
        int n = 0;
        for (int id = 0; id < BOT_SLOTS; id++)
            if (bot.others[id].known && is_hostile_name(bot.others[id].name)) candidates[n++] = id;
        if (n == 0) return;
        snprintf(text, sizeof text, "/votekick %d", candidates[bot_random_below(bot.rng, n)]);
    }
    bot_send_chat(bot, CHAT_ALL, text);
}

void send_bad_join(Bot& bot)
{
    ExistingPlayerMsg m{};
    m.type = MSG_EXISTING_PLAYER;
    m.team = static_cast<int8_t>(bot_random_chance(bot.rng, 50) ? 2 : -1);
    m.weapon = static_cast<uint8_t>(bot_random_chance(bot.rng, 50) ? 3 : 255);
    memset(m.name, 'h', sizeof m.name); // no terminator
    bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_RELIABLE);
}

void garbage_step(Bot& bot)
{
    const int roll = bot_random_below(bot.rng, 100);
    if (roll < 55)
        send_garbage(bot);
    else if (roll < 70)
        send_impossible_hit(bot);
    else if (roll < 85)
        send_impossible_motion(bot);
    else if (roll < 95)
        send_impossible_block(bot);
    else if (roll < 98)
        send_vote(bot);
    else
        send_bad_join(bot);
}

// Past the spam limit at once: chat lines or counted block actions.
void flood(Bot& bot)
{
    const int chat = bot_random_chance(bot.rng, 50);
    if (!chat) bot_send_tool(bot, TOOL_SPADE);
    for (int i = 0; i < FLOOD_COUNT; i++) {
        if (chat) {
            bot_send_chat(bot, CHAT_ALL, "flood flood flood");
        } else {
            const int32_t x = static_cast<int32_t>(bot.position.x), y = static_cast<int32_t>(bot.position.y);
            bot_send_block_action(bot, BLOCK_ACTION_DESTROY, x, y, bot_column_top(bot, x, y));
        }
    }
}

int garbage_plan(Bot& bot, double now)
{
    if (!bot.ready) return PLAY_GO_ON; // a refused peer waits for nothing until the plan ends
    if (!bot.joined) {
        if (bot_random_chance(bot.rng, 30)) send_bad_join(bot);
        char name[NAME_BYTES];
        snprintf(name, sizeof name, "%s", bot.options->name);
        bot_send_join(bot, bot.options->team, bot.options->weapon, name);
        bot.joined = 1;
        hostile.phase_end = now + bot_random_range(bot.rng, GARBAGE_MIN_SECONDS, GARBAGE_MAX_SECONDS);
        hostile.plan_end = hostile.phase_end + 20.0;
    }
    if (now < hostile.phase_end) {
        while (hostile.next_garbage <= now) {
            garbage_step(bot);
            hostile.next_garbage += GARBAGE_INTERVAL;
        }
        return PLAY_GO_ON;
    }
    if (!hostile.flooded) {
        flood(bot);
        hostile.flooded = 1;
        hostile.plan_end = now + 3.0; // the kick resets us without a word
    }
    return PLAY_GO_ON;
}

} // namespace

int hostile_begin(Bot& bot, double now)
{
    const int roll = bot_random_below(bot.rng, 100);
    const int plan = roll < 20 ? PLAN_WRONG_CHECKSUM : (roll < 40 ? PLAN_MAP_ABORT : PLAN_GARBAGE);
    hostile.plan_end = now + (plan == PLAN_WRONG_CHECKSUM ? 2.0 : 15.0);
    hostile.phase_end = 0;
    hostile.abort_at = static_cast<uint32_t>(bot_random_below(bot.rng, 40) + 1) * MAP_CHUNK_DATA;
    hostile.flooded = 0;
    hostile.next_garbage = now;
    return plan;
}

int hostile_play(Bot& bot, int plan, double now)
{
    if (now >= hostile.plan_end) return PLAY_LEAVE;
    if (plan == PLAN_MAP_ABORT) {
        const int started = bot.map.state == MAP_PENDING;
        return (started && bot.map.received >= hostile.abort_at) || bot.have_map ? PLAY_LEAVE : PLAY_GO_ON;
    }
    if (plan == PLAN_GARBAGE) return garbage_plan(bot, now);
    return PLAY_GO_ON;
}
