// kyr_bot: one game client for load and abuse runs. Exit code 0 when all went
// as planned; BOT_EXIT_DROPPED when an honest bot was disconnected without
// choosing to, BOT_EXIT_MAP when its map did not arrive or did not inflate.
#include "bot.h"
#include "bot_link.h"
#include "bot_options.h"
#include "bot_stats.h"
#include "honest.h"
#include "hostile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int BOT_EXIT_OK = 0;
constexpr int BOT_EXIT_DROPPED = 1;
constexpr int BOT_EXIT_MAP = 2;
constexpr int BOT_EXIT_OPTIONS = 3;
constexpr int BOT_EXIT_NO_SERVER = 4;

// Seconds an honest bot keeps trying to reach the server (it may still be starting).
constexpr double CONNECT_PATIENCE = 20.0;
constexpr double LEAVE_WAIT = 5.0;
// Milliseconds of each wait for the server between two script steps.
constexpr int POLL_MS = 2;

void pause_seconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Connects, trying again until patience runs out.
int connect_with_patience(Bot& bot, uint32_t checksum, double patience)
{
    const double give_up = bot_now() + patience;
    while (bot_now() < give_up) {
        if (link_connect(bot, checksum, 2.0) == 0) return 0;
        pause_seconds(0.2);
    }
    return -1;
}

int run_honest(Bot& bot)
{
    while (bot_now() < bot.end_time) {
        if (connect_with_patience(bot, bot.options->checksum, CONNECT_PATIENCE) != 0)
            return bot.stats.connects == 0 ? BOT_EXIT_NO_SERVER : BOT_EXIT_DROPPED;
        honest_begin(bot, bot_now());
        int outcome = PLAY_GO_ON;
        while (outcome == PLAY_GO_ON && bot_now() < bot.end_time) {
            link_poll(bot, POLL_MS);
            if (!bot.connected) return BOT_EXIT_DROPPED;
            outcome = honest_play(bot, bot_now());
        }
        if (!link_leave(bot, LEAVE_WAIT)) {
            bot.stats.dropped++;
            return BOT_EXIT_DROPPED;
        }
        if (outcome == PLAY_MAP_FAILED) {
            if (bot.stats.map_failures == 0) bot.stats.map_failures++;
            return BOT_EXIT_MAP;
        }
        if (outcome == PLAY_LEAVE) {
            bot.stats.chosen_leaves++;
            pause_seconds(bot_random_range(bot.rng, 1.0f, 3.0f));
        }
    }
    return BOT_EXIT_OK;
}

int run_hostile(Bot& bot)
{
    while (bot_now() < bot.end_time) {
        const int plan = hostile_begin(bot, bot_now());
        const uint32_t checksum = plan == PLAN_WRONG_CHECKSUM
                                      ? bot.options->checksum ^ (1u + bot_random_next(bot.rng) % 0xffffu)
                                      : bot.options->checksum;
        if (link_connect(bot, checksum, 2.0) != 0) {
            pause_seconds(0.5);
            continue;
        }
        while (bot_now() < bot.end_time && bot.connected) {
            link_poll(bot, POLL_MS);
            if (hostile_play(bot, plan, bot_now()) != PLAY_GO_ON) break;
        }
        // A dropped hostile bot is no failure: kicks are what it asks for.
        if (bot_random_chance(bot.rng, 50))
            link_abandon(bot);
        else
            link_leave(bot, 1.0);
        pause_seconds(bot_random_range(bot.rng, 0.1f, 1.0f));
    }
    return BOT_EXIT_OK;
}

} // namespace

int main(int argc, char** argv)
{
    static BotOptions options;
    if (parse_bot_options(argc, argv, options) != 0) return BOT_EXIT_OPTIONS;
    if (enet_initialize() != 0) {
        fprintf(stderr, "kyr_bot: enet_initialize failed\n");
        return BOT_EXIT_NO_SERVER;
    }
    static Bot bot;
    bot.options = &options;
    bot.tops = static_cast<uint8_t*>(calloc(MAP_COLUMN_COUNT, 1));
    map_download_init(bot.map);
    bot_forget_session(bot);
    bot_random_seed(bot.rng, options.seed);
    spam_budget_reset(bot.budget, bot_wall_second());
    bot.start_time = bot_now();
    bot.end_time = bot.start_time + options.duration;

    int code = options.mode == BOT_MODE_HONEST ? run_honest(bot) : run_hostile(bot);
    if (options.mode == BOT_MODE_HOSTILE) link_abandon(bot);

    FILE* out = stdout;
    if (options.stats[0] != '\0') out = fopen(options.stats, "w");
    if (out == nullptr) out = stdout;
    print_bot_stats(out, bot, bot_now() - bot.start_time);
    if (out != stdout) fclose(out);
    map_download_reset(bot.map);
    free(bot.tops);
    enet_deinitialize();
    if (code == BOT_EXIT_OK && options.mode == BOT_MODE_HONEST && bot.stats.dropped > 0)
        code = BOT_EXIT_DROPPED;
    return code;
}
