/*
 * Plays the bot like an ordinary client, driven by repeated honest_play calls after honest_begin
 * has set the timers. A call waits for the map, joins, and once alive moves the bot, reports its
 * motion, changes activity when the current one has run out and runs that activity's step when it
 * is due. Steps share the Bot's timers, aim and held keys, and each sets the time of the next.
 * Clip, blocks and grenades are estimates kept here, which the server's messages overwrite on a
 * spawn. The send helpers expect own_id to be known, which ready guarantees.
 */
#include "honest.h"

#include "protocol/messages.h"
#include "rules/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// These values index ACTIVITIES, so the table's rows must stay in the same order.
constexpr int ACT_IDLE = 0;
constexpr int ACT_WALK = 1;
constexpr int ACT_FIGHT = 2;
constexpr int ACT_DIG = 3;
constexpr int ACT_BUILD = 4;
constexpr int ACT_GUN_DIG = 5;
constexpr int ACT_GRENADE = 6;
constexpr int ACT_CHAT = 7;
constexpr int ACT_LOADOUT = 8;
constexpr int ACTIVITY_COUNT = 9;

// How often each activity is picked and how long it lasts.
struct ActivityInfo {
    // A share of the sum of all weights; the rows add up to 100, so each reads as a percentage.
    int weight;
    float min_seconds;
    float max_seconds;
};
constexpr ActivityInfo ACTIVITIES[ACTIVITY_COUNT] = {
    {6, 1.0f, 3.0f},  // idle
    {30, 1.0f, 4.0f}, // walk
    {25, 2.0f, 6.0f}, // fight
    {10, 2.0f, 5.0f}, // dig with the spade
    {10, 2.0f, 5.0f}, // build
    {6, 1.0f, 3.0f},  // destroy with the gun
    {4, 0.5f, 1.0f},  // grenade
    {8, 1.0f, 4.0f},  // chat
    {1, 0.5f, 0.5f},  // change weapon or team
};

// Reach kept inside the server's 4 blocks per axis.
constexpr float SAFE_REACH = 3.5f;
// Targets within this on x and y (the server accepts hits within 128).
constexpr float FIGHT_RANGE = 100.0f;
// Our reported position strays at most this far from the server's.
constexpr float DRIFT_LIMIT = 1.0f;
// The server's walk on flat ground: speed reached, and how fast it is
// reached (per second), with the factors of crouch, sneak and the air.
constexpr float WALK_SPEED = 8.0f;
// With this rate a quarter second brings a standing bot to about 63% of full speed.
constexpr float WALK_RATE = 4.0f;
constexpr float CROUCH_FACTOR = 0.3f;
constexpr float SNEAK_FACTOR = 0.5f;
// A standing player's position above the ground.
constexpr float STAND_HEIGHT = 2.25f;
// A rise we do not walk up (the server steps up one block at a time).
constexpr int32_t WALL_RISE = 1;

const char* const CHAT_LINES[] = {
    "hello",
    "gg",
    "push the left side",
    "need blocks here",
    "watch the bridge",
    "nice shot",
    "50% of them are on the hill",
    "%s %n %x",
    "follow me",
    "hold this spot",
};
constexpr int CHAT_LINE_COUNT = sizeof CHAT_LINES / sizeof CHAT_LINES[0];

// Walks the table with one roll, taking off each weight it passes. A roll of 40 loses 6 for idle
// and 30 for walk; the remaining 4 is below 25, so fight is picked.
int pick_activity(Bot& bot)
{
    int sum = 0;
    for (const ActivityInfo& a : ACTIVITIES) sum += a.weight;
    int roll = bot_random_below(bot.rng, sum);
    for (int i = 0; i < ACTIVITY_COUNT; i++) {
        if (roll < ACTIVITIES[i].weight) return i;
        roll -= ACTIVITIES[i].weight;
    }
    // Not reached with positive weights, since the roll is below their sum.
    return ACT_IDLE;
}

Vec3 normalised(Vec3 v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector too short to have a direction, or one holding NaN, becomes the x axis, so callers
    // can rely on a unit vector.
    if (!(length > 1e-6f)) return Vec3{1.0f, 0.0f, 0.0f};
    return Vec3{v.x / length, v.y / length, v.z / length};
}

void hold_keys(Bot& bot, uint32_t keys)
{
    // Sends only on a change, so steps may ask for the same keys each time without adding traffic.
    // The same holds for hold_tool.
    if (keys == bot.keys) return;
    bot.keys = keys;
    bot_send_input(bot, keys);
}

void hold_tool(Bot& bot, int tool)
{
    if (bot.tool == tool) return;
    bot.tool = tool;
    bot_send_tool(bot, tool);
}

// A counted action may go only when the budget allows it.
int take_counted(Bot& bot)
{
    // This spends budget, so callers ask last, after every other reason to give up. It runs on the
    // calendar second, not on the steady time the script uses.
    if (!spam_budget_take(bot.budget, bot_wall_second())) return 0;
    bot.stats.counted_actions++;
    return 1;
}

// The nearest live enemy whose position we know, within range on x and y; -1 if none.
int nearest_enemy(const Bot& bot, float range)
{
    int best = -1;
    float best_distance = 1e9f;
    for (int id = 0; id < BOT_SLOTS; id++) {
        const OtherPlayer& o = bot.others[id];
        // A zeroed entry fails on known, so empty slots and players who left drop out here.
        if (id == bot.own_id || !o.known || !o.alive || !o.have_position || o.team == bot.team) continue;
        const float dx = std::fabs(o.position.x - bot.position.x);
        const float dy = std::fabs(o.position.y - bot.position.y);
        if (dx > range || dy > range) continue;
        // Distance is the sum of both axes, not a straight line: an enemy 30 and 40 blocks off
        // counts 70 and loses to one at 0 and 60. On a tie the lower id stays.
        if (dx + dy < best_distance) {
            best_distance = dx + dy;
            best = id;
        }
    }
    return best;
}

// Turns toward the target; 1 when it lies in front of us afterwards.
int aim_at(Bot& bot, int target)
{
    const OtherPlayer& o = bot.others[target];
    const Vec3 to{o.position.x - bot.position.x, o.position.y - bot.position.y,
                  o.position.z - bot.position.z};
    bot.forward = normalised(to);
    const float ahead = to.x * bot.forward.x + to.y * bot.forward.y + to.z * bot.forward.z;
    // For a unit vector along the offset this is its length, so it is 0 only when the target
    // stands practically where we do and there is no direction to aim in.
    return ahead > 0.0f ? 1 : 0;
}

// Gives a column near us and the z to act on there, within reach; 0 when
// the chosen column is out of reach.
int near_block(Bot& bot, int above_top, int32_t* x, int32_t* y, int32_t* z)
{
    *x = static_cast<int32_t>(std::floor(bot.position.x)) + bot_random_below(bot.rng, 5) - 2;
    *y = static_cast<int32_t>(std::floor(bot.position.y)) + bot_random_below(bot.rng, 5) - 2;
    // Tested before the lookup, because bot_column_top would clamp an outside column to the edge
    // and return the height of another one.
    if (*x < 0 || *x >= MAP_SIDE || *y < 0 || *y >= MAP_SIDE) return 0;
    *z = bot_column_top(bot, *x, *y) - (above_top ? 1 : 0);
    // Row 63, also the answer without a map, is left alone, and so is a build above the topmost
    // row.
    if (*z < 0 || *z > 62) return 0;
    const float dx = std::fabs(static_cast<float>(*x) + 0.5f - bot.position.x);
    const float dy = std::fabs(static_cast<float>(*y) + 0.5f - bot.position.y);
    const float dz = std::fabs(static_cast<float>(*z) + 0.5f - bot.position.z);
    // The offsets of -2 to 2 put the column's centre at most 2.5 away on x and y, so height
    // decides. Standing on a top of 40 we are at z 37.75: digging there is 2.75 away and passes,
    // while a column one lower is 3.75 away and fails.
    return dx <= SAFE_REACH && dy <= SAFE_REACH && dz <= SAFE_REACH ? 1 : 0;
}

void begin_activity(Bot& bot, double now)
{
    // The trigger is let go before anything else, so no activity inherits a held shot.
    hold_keys(bot, bot.keys & ~INPUT_FIRE);
    bot.activity = pick_activity(bot);
    const ActivityInfo& a = ACTIVITIES[bot.activity];
    bot.activity_end = now + bot_random_range(bot.rng, a.min_seconds, a.max_seconds);
    // Due at once: honest_play runs the first step in the same call that picked the activity.
    bot.next_action = now;
    bot.target = -1;
    // Walking keeps the held keys until its first step chooses new ones; every other activity
    // starts standing still.
    if (bot.activity != ACT_WALK) hold_keys(bot, 0);
}

// Faces the nearest enemy, or the middle of the map when none is known.
void head_for_enemy(Bot& bot)
{
    const int enemy = nearest_enemy(bot, static_cast<float>(MAP_SIDE));
    const float mid = static_cast<float>(MAP_SIDE) / 2.0f;
    const float x = enemy >= 0 ? bot.others[enemy].position.x : mid;
    const float y = enemy >= 0 ? bot.others[enemy].position.y : mid;
    // z is 0, so the view is level and a height difference does not tilt it.
    bot.forward = normalised(Vec3{x - bot.position.x, y - bot.position.y, 0.0f});
}

void walk_step(Bot& bot, double now)
{
    static constexpr uint32_t MOVES[] = {
        INPUT_FORWARD, INPUT_FORWARD | INPUT_LEFT, INPUT_FORWARD | INPUT_RIGHT, INPUT_BACK, INPUT_LEFT,
        INPUT_RIGHT};
    // One of six choices at equal odds; three of them include forward, so the bot tends to
    // advance.
    uint32_t keys = MOVES[bot_random_below(bot.rng, 6)];
    if (bot_random_chance(bot.rng, 15)) keys |= INPUT_JUMP;
    if (bot_random_chance(bot.rng, 10)) keys |= INPUT_CROUCH;
    if (bot_random_chance(bot.rng, 10)) keys |= INPUT_SNEAK;
    hold_keys(bot, keys);
    if (bot_random_chance(bot.rng, 50)) {
        head_for_enemy(bot);
        bot.next_action = now + bot_random_range(bot.rng, 0.3f, 1.0f);
        return;
    }
    // Turns the view by up to half a radian, about 29 degrees, either way. The z of 0 also levels
    // an aim left over from a fight.
    const float turn = bot_random_range(bot.rng, -0.5f, 0.5f);
    const float c = std::cos(turn), s = std::sin(turn);
    bot.forward =
        normalised(Vec3{bot.forward.x * c - bot.forward.y * s, bot.forward.x * s + bot.forward.y * c, 0.0f});
    bot.next_action = now + bot_random_range(bot.rng, 0.3f, 1.0f);
}

void fight_step(Bot& bot, double now)
{
    // An unknown weapon falls back to the first entry rather than indexing outside the table.
    const BotWeapon& w = bot_weapons[bot.weapon >= 0 && bot.weapon < 3 ? bot.weapon : 0];
    hold_tool(bot, TOOL_GUN);
    if (bot.reload_end > 0) {
        // next_action stays in the past during a reload, so this step is entered on every call
        // until the time is up. A reload left by a change of activity finishes on the next fight
        // step.
        if (now < bot.reload_end) return;
        bot.reload_end = 0;
        bot.clip = w.clip_size;
    }
    if (bot.clip <= 0) {
        hold_keys(bot, bot.keys & ~INPUT_FIRE);
        WeaponReloadMsg m{};
        m.type = MSG_WEAPON_RELOAD;
        m.player_id = static_cast<uint8_t>(bot.own_id);
        m.clip_ammo = 0;
        m.reserve_ammo = static_cast<uint8_t>(w.clip_size * 3);
        bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_RELIABLE);
        // The shotgun loads shell by shell: 6 shells at 0.5 seconds take 3 seconds. The other two
        // need one step of 2.5 seconds.
        const float shells = w.whole_clip ? 1.0f : static_cast<float>(w.clip_size);
        bot.reload_end = now + w.reload_time * shells;
        return;
    }
    // A target is kept while it lives, even when it moves out of range; the range matters only
    // when choosing.
    if (bot.target < 0 || !bot.others[bot.target].alive) bot.target = nearest_enemy(bot, FIGHT_RANGE);
    if (bot.target < 0 || !aim_at(bot, bot.target)) {
        // Nobody in range: close in on the other side.
        head_for_enemy(bot);
        // Holding forward alone also releases the trigger, so the next target goes through the aim
        // step below again.
        hold_keys(bot, INPUT_FORWARD);
        bot.next_action = now + 0.5;
        return;
    }
    // The bot stops to shoot, but a held trigger stays held, which is what lets the following
    // steps go straight to the hit.
    hold_keys(bot, bot.keys & ~(INPUT_FORWARD | INPUT_BACK | INPUT_LEFT | INPUT_RIGHT));
    bot_send_orientation(bot, bot.forward);
    if (!(bot.keys & INPUT_FIRE)) {
        // The aim goes out first; the trigger from the next step on.
        hold_keys(bot, bot.keys | INPUT_FIRE);
        bot.next_action = now + 0.05;
        return;
    }
    static constexpr uint8_t HIT_TYPES[] = {HIT_TORSO, HIT_TORSO, HIT_TORSO, HIT_HEAD, HIT_ARMS, HIT_LEGS};
    HitMsg hit{};
    hit.type = MSG_HIT;
    hit.target_id = static_cast<uint8_t>(bot.target);
    // Half of the hits go to the torso and a sixth each to head, arms and legs.
    hit.hit_type = HIT_TYPES[bot_random_below(bot.rng, 6)];
    bot_send(bot, &hit, sizeof hit, ENET_PACKET_FLAG_RELIABLE);
    bot.clip--;
    bot.next_action = now + w.fire_interval;
}

void dig_step(Bot& bot, double now)
{
    hold_tool(bot, TOOL_SPADE);
    // Set before the early returns, so an attempt without a reachable block or budget also waits
    // instead of retrying on every call.
    bot.next_action = now + bot_random_range(bot.rng, 0.3f, 0.8f);
    int32_t x, y, z;
    if (!near_block(bot, 0, &x, &y, &z) || !take_counted(bot)) return;
    const uint8_t action =
        bot_random_chance(bot.rng, 20) ? BLOCK_ACTION_DESTROY_VERTICAL : BLOCK_ACTION_DESTROY;
    bot_send_block_action(bot, action, x, y, z);
    // Only the single-block dig adds to our stock, and it stops at MAX_BLOCKS.
    if (action == BLOCK_ACTION_DESTROY && bot.blocks < MAX_BLOCKS) bot.blocks++;
}

void build_step(Bot& bot, double now)
{
    hold_tool(bot, TOOL_BLOCK);
    bot.next_action = now + bot_random_range(bot.rng, 0.3f, 0.8f);
    if (bot_random_chance(bot.rng, 20)) {
        SetColourMsg m{};
        m.type = MSG_SET_COLOUR;
        m.player_id = static_cast<uint8_t>(bot.own_id);
        for (uint8_t& c : m.colour) c = static_cast<uint8_t>(bot_random_below(bot.rng, 256));
        bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_RELIABLE);
    }
    int32_t x, y, z;
    // The order matters: stock and reach are checked first, so budget is not spent on a build that
    // is never sent.
    if (bot.blocks <= 0 || !near_block(bot, 1, &x, &y, &z) || !take_counted(bot)) return;
    bot_send_block_action(bot, BLOCK_ACTION_BUILD, x, y, z);
    bot.blocks--;
}

// The gun takes blocks at any distance and is not counted.
void gun_dig_step(Bot& bot, double now)
{
    hold_tool(bot, TOOL_GUN);
    bot.next_action = now + bot_random_range(bot.rng, 0.3f, 0.7f);
    const float reach = bot_random_range(bot.rng, 5.0f, 30.0f);
    // Only the horizontal part of the view is used. From x 100.5 facing along x, a reach of 12.7
    // gives 113.2 and so column 113.
    const int32_t x = static_cast<int32_t>(std::floor(bot.position.x + bot.forward.x * reach));
    const int32_t y = static_cast<int32_t>(std::floor(bot.position.y + bot.forward.y * reach));
    if (x < 0 || x >= MAP_SIDE || y < 0 || y >= MAP_SIDE) return;
    const int32_t z = bot_column_top(bot, x, y);
    if (z > 62) return;
    bot_send_block_action(bot, BLOCK_ACTION_DESTROY, x, y, z);
}

void grenade_step(Bot& bot, double now)
{
    hold_tool(bot, TOOL_GRENADE);
    // One throw per activity: by the time this is due, honest_play has already begun the next one.
    bot.next_action = bot.activity_end;
    if (bot.grenades <= 0) return;
    GrenadeMsg m{};
    m.type = MSG_GRENADE;
    m.player_id = static_cast<uint8_t>(bot.own_id);
    m.fuse = bot_random_range(bot.rng, 1.0f, 3.0f);
    m.position = bot.position;
    m.velocity = bot.forward;
    bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_RELIABLE);
    bot.grenades--;
    (void)now;
}

void chat_step(Bot& bot, double now)
{
    bot.next_action = now + bot_random_range(bot.rng, 0.5f, 2.0f);
    if (!take_counted(bot)) return;
    char text[CHAT_TEXT_BYTES];
    const int roll = bot_random_below(bot.rng, 10);
    if (roll == 0) {
        snprintf(text, sizeof text, "/help");
    } else if (roll == 1) {
        snprintf(text, sizeof text, "/ping %d", bot.own_id);
    } else {
        // The line is passed as an argument, not as the format, so its percent signs go out as
        // plain text.
        snprintf(text, sizeof text, "%s", CHAT_LINES[bot_random_below(bot.rng, CHAT_LINE_COUNT)]);
    }
    // Of ten rolls, 0 and 1 are commands, 9 goes to the team and the other seven go to everyone.
    bot_send_chat(bot, roll == 9 ? CHAT_TEAM : CHAT_ALL, text);
}

// A change of weapon or team costs a life; the server respawns us.
void loadout_step(Bot& bot, double now)
{
    bot.next_action = bot.activity_end;
    if (bot_random_chance(bot.rng, 50)) {
        ChangeWeaponMsg m{};
        m.type = MSG_CHANGE_WEAPON;
        m.player_id = static_cast<uint8_t>(bot.own_id);
        // Adding 1 or 2 modulo 3 lands on one of the other two weapons: from 2 it gives 0 or 1.
        m.weapon = static_cast<uint8_t>((bot.weapon + 1 + bot_random_below(bot.rng, 2)) % 3);
        bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_RELIABLE);
        bot.weapon = m.weapon;
    } else {
        ChangeTeamMsg m{};
        m.type = MSG_CHANGE_TEAM;
        m.player_id = static_cast<uint8_t>(bot.own_id);
        m.team = static_cast<int8_t>(bot.team == TEAM_1 ? TEAM_2 : TEAM_1);
        bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_RELIABLE);
        // Taken over at once, so nearest_enemy judges by the new side; our next create-player
        // message settles it.
        bot.team = m.team;
    }
    (void)now;
}

void step_activity(Bot& bot, double now)
{
    switch (bot.activity) {
    case ACT_WALK:
        walk_step(bot, now);
        break;
    case ACT_FIGHT:
        fight_step(bot, now);
        break;
    case ACT_DIG:
        dig_step(bot, now);
        break;
    case ACT_BUILD:
        build_step(bot, now);
        break;
    case ACT_GUN_DIG:
        gun_dig_step(bot, now);
        break;
    case ACT_GRENADE:
        grenade_step(bot, now);
        break;
    case ACT_CHAT:
        chat_step(bot, now);
        break;
    case ACT_LOADOUT:
        loadout_step(bot, now);
        break;
    default:
        bot.next_action = bot.activity_end;
        break;
    }
}

// The horizontal speed the held keys drive toward, in blocks per second.
Vec3 walk_target(const Bot& bot)
{
    const uint32_t k = bot.keys;
    float fx = 0.0f, fy = 0.0f;
    // The view turned a quarter on the ground: facing (1, 0) gives right as (0, 1).
    const Vec3 right{-bot.forward.y, bot.forward.x, 0.0f};
    if (k & INPUT_FORWARD) {
        fx += bot.forward.x;
        fy += bot.forward.y;
    } else if (k & INPUT_BACK) {
        fx -= bot.forward.x;
        fy -= bot.forward.y;
    }
    if (k & INPUT_LEFT) {
        fx -= right.x;
        fy -= right.y;
    } else if (k & INPUT_RIGHT) {
        fx += right.x;
        fy += right.y;
    }
    float speed = WALK_SPEED;
    // Crouch wins over sneak; the factors do not combine. Crouching gives 2.4 blocks per second,
    // sneaking 4.
    if (k & INPUT_CROUCH)
        speed *= CROUCH_FACTOR;
    else if (k & INPUT_SNEAK)
        speed *= SNEAK_FACTOR;
    const float length = std::sqrt(fx * fx + fy * fy);
    // No keys, or a view straight up or down, leaves no direction on the ground, so the target
    // speed is zero.
    if (!(length > 1e-6f)) return Vec3{0.0f, 0.0f, 0.0f};
    // Scaling to unit length keeps a diagonal as fast as a straight walk: forward and right
    // together give about 5.66 on each axis, 8 in all. It also removes the slowdown a tilted view
    // would cause.
    return Vec3{fx / length * speed, fy / length * speed, 0.0f};
}

// Position and orientation at client rates: near the server's position, a
// small step at a time.
void report_motion(Bot& bot, double now)
{
    // Motion comes first, so the reports below carry the position for this moment.
    bot_move_on(bot, now);
    if (now >= bot.next_orientation) {
        bot_send_orientation(bot, bot.forward);
        // Counted from now, so reports missed during a long pause are not sent in a burst.
        bot.next_orientation = now + 1.0 / bot.options->orientation_hz;
    }
    if (now >= bot.next_position) {
        const float step = 0.15f;
        Vec3 p = bot.position;
        p.x += bot_random_range(bot.rng, -step, step);
        p.y += bot_random_range(bot.rng, -step, step);
        const int standing = std::fabs(bot.velocity.x) + std::fabs(bot.velocity.y) < 0.01f;
        // Only position wanders and the anchor stays, so repeated small steps cannot add up to
        // more than the limit on either axis. A step past it is dropped and the old position is
        // sent.
        if (standing && std::fabs(p.x - bot.anchor.x) <= DRIFT_LIMIT &&
            std::fabs(p.y - bot.anchor.y) <= DRIFT_LIMIT)
            bot.position = p;
        bot_send_position(bot, bot.position);
        bot.next_position = now + 1.0 / bot.options->position_hz;
    }
}

double next_leave(Bot& bot, double now)
{
    if (bot.options->leave_every <= 0) return 0;
    // Adding 1 and dividing by 2^32 + 1 keeps u strictly between 0 and 1, so the logarithm is
    // finite and the time lies after now.
    const double u = (static_cast<double>(bot_random_next(bot.rng)) + 1.0) / 4294967297.0;
    // Exponential waits with leave_every as their mean, so bots do not leave in step. With a mean
    // of 120 and u at 0.5 the wait is about 83 seconds.
    return now - bot.options->leave_every * std::log(u);
}

} // namespace

// Moves our position on as the server's physics would on open ground: the
// speed eases toward the keys' one, a wall or the map's edge stops us, and
// the height follows the ground. What the ground hides (caves, overhangs) the
// server corrects.
void bot_move_on(Bot& bot, double now)
{
    // The cap keeps a late call from turning into one long leap that skips the ground between.
    const float dt = static_cast<float>(std::min(now - bot.last_motion, 0.25));
    bot.last_motion = now;
    if (!(dt > 0.0f)) return;
    const Vec3 target = walk_target(bot);
    // The exponential makes the result independent of the step length: two short steps ease as far
    // as one long one. At 0.25 seconds the factor is about 0.63, taking a start from rest to about
    // 5 of 8 blocks per second.
    const float ease = 1.0f - std::exp(-WALK_RATE * dt);
    bot.velocity.x += (target.x - bot.velocity.x) * ease;
    bot.velocity.y += (target.y - bot.velocity.y) * ease;
    if (std::fabs(bot.velocity.x) + std::fabs(bot.velocity.y) < 0.01f) return;
    // Steps from the anchor rather than the position, so the random offsets made while standing
    // are discarded on the first real move.
    const float x = bot.anchor.x + bot.velocity.x * dt;
    const float y = bot.anchor.y + bot.velocity.y * dt;
    const float edge = static_cast<float>(MAP_SIDE) - 1.0f;
    const int32_t here = bot_column_top(bot, static_cast<int32_t>(std::floor(bot.anchor.x)),
                                        static_cast<int32_t>(std::floor(bot.anchor.y)));
    const int32_t there =
        bot_column_top(bot, static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y)));
    // Smaller z is higher. From a top of 40 a column at 39 can be climbed and one at 38 stops us;
    // drops have no limit until the top reaches 62. Without a map every column reads 63, so the
    // bot stays put.
    if (x < 1.0f || y < 1.0f || x > edge || y > edge || there < here - WALL_RISE || there >= 62) {
        bot.velocity = Vec3{0.0f, 0.0f, 0.0f};
        return;
    }
    // The height jumps with the column: a top of 40 puts us at 37.75.
    bot.anchor = Vec3{x, y, static_cast<float>(there) - STAND_HEIGHT};
    bot.position = bot.anchor;
}

void bot_send_join(Bot& bot, int team, int weapon, const char* name)
{
    ExistingPlayerMsg m{};
    m.type = MSG_EXISTING_PLAYER;
    m.player_id = static_cast<uint8_t>(bot.own_id);
    m.weapon = static_cast<uint8_t>(weapon);
    m.tool = static_cast<uint8_t>(TOOL_GUN);
    m.team = static_cast<int8_t>(team);
    copy_text_field(m.name, name);
    // Sends only the length the name needs, and reliably, since joined is set once and a lost
    // request would not be repeated.
    bot_send(bot, &m, existing_player_length(m), ENET_PACKET_FLAG_RELIABLE);
    bot.stats.joins++;
}

void bot_send_orientation(Bot& bot, Vec3 forward)
{
    OrientationMsg m{};
    m.type = MSG_ORIENTATION;
    m.player_id = static_cast<uint8_t>(bot.own_id);
    m.forward = forward;
    // Unsequenced, because a lost report is soon replaced by the next and is not worth a resend.
    // Position reports go the same way; messages that change state are sent reliably.
    bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_UNSEQUENCED);
}

void bot_send_position(Bot& bot, Vec3 position)
{
    PositionMsg m{};
    m.type = MSG_POSITION;
    m.player_id = static_cast<uint8_t>(bot.own_id);
    m.position = position;
    bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_UNSEQUENCED);
}

void bot_send_input(Bot& bot, uint32_t keys)
{
    InputMsg m{};
    m.type = MSG_INPUT;
    m.player_id = static_cast<uint8_t>(bot.own_id);
    m.keys = keys;
    bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_RELIABLE);
}

void bot_send_tool(Bot& bot, int tool)
{
    SetToolMsg m{};
    m.type = MSG_SET_TOOL;
    m.player_id = static_cast<uint8_t>(bot.own_id);
    m.tool = static_cast<uint8_t>(tool);
    bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_RELIABLE);
}

void bot_send_chat(Bot& bot, uint8_t chat_type, const char* text)
{
    ChatMsg m{};
    m.type = MSG_CHAT;
    m.player_id = static_cast<uint8_t>(bot.own_id);
    m.chat_type = chat_type;
    copy_text_field(m.text, text);
    bot_send(bot, &m, text_message_length(m), ENET_PACKET_FLAG_RELIABLE);
}

void bot_send_block_action(Bot& bot, uint8_t action, int32_t x, int32_t y, int32_t z)
{
    BlockActionMsg m{};
    m.type = MSG_BLOCK_ACTION;
    m.player_id = static_cast<uint8_t>(bot.own_id);
    m.action = action;
    m.block = BlockPos{x, y, z};
    bot_send(bot, &m, sizeof m, ENET_PACKET_FLAG_RELIABLE);
}

void honest_begin(Bot& bot, double now)
{
    bot.activity = ACT_IDLE;
    // Already over, so the first call with a live player picks a real activity.
    bot.activity_end = now;
    bot.next_orientation = now;
    bot.next_position = now;
    bot.next_action = now;
    bot.last_motion = now;
    bot.velocity = Vec3{0.0f, 0.0f, 0.0f};
    bot.leave_at = next_leave(bot, now);
}

int honest_play(Bot& bot, double now)
{
    if (!bot.ready) {
        const int failed = bot.stats.map_failures > 0;
        if (failed || now - bot.map_request_time > bot.options->map_timeout) return PLAY_MAP_FAILED;
        return PLAY_GO_ON;
    }
    // Checked before joining, so a leave that falls due during a map wait happens without a join
    // first.
    if (bot.leave_at > 0 && now >= bot.leave_at) return PLAY_LEAVE;
    // A map change clears joined, so the bot asks again by itself once the new map and state data
    // are in.
    if (!bot.joined) {
        bot_send_join(bot, bot.options->team, bot.options->weapon, bot.options->name);
        bot.joined = 1;
        bot.weapon = bot.options->weapon;
        bot.team = bot.options->team;
    }
    // Set by our create-player message and cleared by our death, so the script pauses between a
    // kill and the respawn.
    if (!bot.alive) return PLAY_GO_ON;
    report_motion(bot, now);
    // Must come before the step: activities that act once set next_action to activity_end, and the
    // old one would otherwise run again.
    if (now >= bot.activity_end) begin_activity(bot, now);
    if (now >= bot.next_action) step_activity(bot, now);
    return PLAY_GO_ON;
}
