/*
 * Writes a bot's totals and per-message rates as a single line of key=value fields, finished by
 * the tx and rx lists. All rates share one time span, and the line is flushed at once so that a
 * reader gets it whole.
 */
#include "bot_stats.h"

namespace {

void print_rates(FILE* out, const char* key, const uint64_t* counts, double seconds)
{
    fprintf(out, " %s=", key);
    int first = 1;
    for (int id = 0; id < BOT_COUNTED_IDS; id++) {
        // Ids that did not occur are left out. 30 messages of id 3 over 60 seconds print as
        // "3:0.50".
        if (counts[id] == 0) continue;
        fprintf(out, "%s%d:%.2f", first ? "" : ",", id, static_cast<double>(counts[id]) / seconds);
        first = 0;
    }
    // With nothing counted the value is "-", so the key still has one.
    if (first) fputc('-', out);
}

uint64_t total(const uint64_t* counts)
{
    uint64_t sum = 0;
    for (int id = 0; id < BOT_COUNTED_IDS; id++) sum += counts[id];
    return sum;
}

} // namespace

void print_bot_stats(FILE* out, const Bot& bot, double seconds)
{
    const BotStats& s = bot.stats;
    // Keeps the divisions finite for a run that ended at once; the seconds field still shows the
    // time as given.
    const double span = seconds > 0.001 ? seconds : 0.001;
    fprintf(
        out,
        "bot name=%s mode=%s bind=%s seconds=%.1f connects=%d joins=%d leaves=%d dropped=%d maps=%d "
        "map_failures=%d map_bytes=%llu map_compressed=%llu map_wait_max=%.3f corrections=%d "
        "counted=%d counted_per_s=%.2f spawns=%d hurt_by_players=%d kills=%d own_blocks=%d system_lines=%d "
        "sent=%llu sent_per_s=%.1f received=%llu received_bytes=%llu",
        bot.options->name, bot.options->mode == BOT_MODE_HONEST ? "honest" : "hostile", bot.options->bind,
        seconds, s.connects, s.joins, s.chosen_leaves, s.dropped, s.maps, s.map_failures,
        static_cast<unsigned long long>(s.map_bytes), static_cast<unsigned long long>(s.map_compressed_bytes),
        s.map_wait_max, s.corrections, s.counted_actions, s.counted_actions / span, s.spawns,
        s.hurt_by_players, s.kills, s.own_blocks, s.system_lines,
        static_cast<unsigned long long>(total(s.sent)), static_cast<double>(total(s.sent)) / span,
        static_cast<unsigned long long>(total(s.received)),
        static_cast<unsigned long long>(s.received_bytes));
    print_rates(out, "tx", s.sent, span);
    print_rates(out, "rx", s.received, span);
    fputc('\n', out);
    fflush(out);
}
