// The load harness: the real start and the real main loop in-process on
// loopback, bots as separate processes, every tick timed. Binds UDP 32887 and
// 127.0.0.2 upward: run it through scripts/load, which gives it a network
// namespace of its own.
//
// The server's own work is the whole tick less the time spent inside
// enet_host_service and enet_host_flush. This executable is linked with
// --wrap for those two (and for send_map, which marks the ticks that send a
// map), so the calls the server core makes pass through the timers below and
// nothing is added to the server.
#include "bench_folder.h"
#include "platform/console_keys.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "shell/main_loop.h"
#include "shell/round.h"
#include "shell/server.h"
#include "shell/server_state.h"
#include "world/map_store.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <filesystem>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using Clock = std::chrono::steady_clock;

// --- the wrapped calls ---------------------------------------------------

namespace {
double enet_seconds = 0; // spent inside the server's ENet servicing and flushing
int maps_sent = 0;       // map transfers queued (a join or a map change)

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}
} // namespace

extern "C" {
int __real_enet_host_service(ENetHost* host, ENetEvent* event, enet_uint32 timeout);
void __real_enet_host_flush(ENetHost* host);
// send_map(const Player*), by its linker name.
void __real__Z8send_mapPK6Player(const Player* player);

int __wrap_enet_host_service(ENetHost* host, ENetEvent* event, enet_uint32 timeout)
{
    const auto start = Clock::now();
    const int rc = __real_enet_host_service(host, event, timeout);
    enet_seconds += seconds_since(start);
    return rc;
}
void __wrap_enet_host_flush(ENetHost* host)
{
    const auto start = Clock::now();
    __real_enet_host_flush(host);
    enet_seconds += seconds_since(start);
}
void __wrap__Z8send_mapPK6Player(const Player* player)
{
    maps_sent++;
    __real__Z8send_mapPK6Player(player);
}
}

namespace {

struct LoadOptions {
    int honest = 15;
    int hostile = 0;
    double duration = 60;   // seconds the bots play
    double warmup = 10;     // seconds at the start left out of the steady figures
    int join_storm = 0;     // every bot at once; else one every STAGGER seconds
    double map_change = 0;  // seconds after the start of a map change; 0 none
    int soak = 0;           // resident memory sampled through the run
    double leave_every = 0; // passed to honest bots; 0 never leave
    unsigned long seed = 1;
    std::string bot;                    // the bot executable
    std::vector<std::string> bot_extra; // --bot-arg values
};

constexpr double STAGGER = 0.1;
constexpr double GRACE = 30.0; // seconds past the duration for bots to finish
constexpr double SOAK_SAMPLE_INTERVAL = 10.0;
constexpr double REAP_INTERVAL = 0.25; // seconds between checks for bots that ended

struct BotProcess {
    pid_t pid;
    int honest;
    std::string name;
    std::string stats_path;
    int status;
    int finished;
};

struct TickFigures {
    std::vector<double> whole; // microseconds
    std::vector<double> own;
};

// Room for every tick of the run, touched now: vectors that grew during a
// soak would show as the resident memory growing, and it is the server's we
// judge.
constexpr double TICKS_PER_SECOND_ROOM = 64.0;
void make_room(TickFigures& t, double seconds)
{
    const size_t ticks = static_cast<size_t>(seconds * TICKS_PER_SECOND_ROOM) + 1024;
    for (std::vector<double>* v : {&t.whole, &t.own}) {
        v->resize(ticks);
        v->clear();
    }
}

int load_finished = 0;
void report_unplanned_exit()
{
    // The server core ends the process itself only when its map store is
    // exhausted or a map cannot be compressed.
    if (!load_finished) fprintf(stderr, "load: the server ended the process (map store exhausted?)\n");
}

void usage()
{
    fprintf(stderr,
            "usage: bench_load [--honest N] [--hostile N] [--duration S] [--warmup S] [--join-storm]\n"
            "                  [--map-change S] [--soak] [--leave-every S] [--seed N] [--bot PATH]\n"
            "                  [--bot-arg ARG]...\n");
}

int parse_options(int argc, char** argv, LoadOptions& o)
{
    o.bot = KYR_BOT_EXE;
    for (int i = 1; i < argc; i++) {
        const std::string key = argv[i];
        if (key == "--join-storm") {
            o.join_storm = 1;
            continue;
        }
        if (key == "--soak") {
            o.soak = 1;
            continue;
        }
        if (i + 1 >= argc) return -1;
        const char* value = argv[++i];
        if (key == "--honest")
            o.honest = atoi(value);
        else if (key == "--hostile")
            o.hostile = atoi(value);
        else if (key == "--duration")
            o.duration = atof(value);
        else if (key == "--warmup")
            o.warmup = atof(value);
        else if (key == "--map-change")
            o.map_change = atof(value);
        else if (key == "--leave-every")
            o.leave_every = atof(value);
        else if (key == "--seed")
            o.seed = strtoul(value, nullptr, 0);
        else if (key == "--bot")
            o.bot = value;
        else if (key == "--bot-arg")
            o.bot_extra.push_back(value);
        else
            return -1;
    }
    if (o.honest < 0 || o.hostile < 0 || o.honest + o.hostile > 31 || o.duration <= 0) return -1;
    return 0;
}

pid_t spawn_bot(const LoadOptions& o, int index, int honest, const std::string& name,
                const std::string& stats)
{
    char bind[32], seed[32], checksum[32], duration[32], leave[32];
    snprintf(bind, sizeof bind, "127.0.0.%d", 2 + index);
    snprintf(seed, sizeof seed, "%lu", o.seed * 1000 + static_cast<unsigned long>(index));
    snprintf(checksum, sizeof checksum, "%u", client_checksum);
    snprintf(duration, sizeof duration, "%.1f", o.duration);
    snprintf(leave, sizeof leave, "%.1f", o.leave_every);
    std::vector<std::string> args = {o.bot,
                                     "--bind",
                                     bind,
                                     "--seed",
                                     seed,
                                     "--checksum",
                                     checksum,
                                     "--duration",
                                     duration,
                                     "--mode",
                                     honest ? "honest" : "hostile",
                                     "--team",
                                     index % 2 ? "1" : "0",
                                     "--weapon",
                                     std::to_string(index % 3),
                                     "--name",
                                     name,
                                     "--stats",
                                     stats,
                                     "--leave-every",
                                     leave};
    for (const std::string& extra : o.bot_extra) args.push_back(extra);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, o.bot.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void print_figures(const char* label, const TickFigures& t)
{
    printf("%-28s ticks=%zu whole_us p50=%.0f p99=%.0f max=%.0f | own_us p50=%.0f p99=%.0f max=%.0f\n", label,
           t.whole.size(), percentile(t.whole, 0.5), percentile(t.whole, 0.99), percentile(t.whole, 1.0),
           percentile(t.own, 0.5), percentile(t.own, 0.99), percentile(t.own, 1.0));
}

long resident_kib()
{
    FILE* f = fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    long size = 0, resident = 0;
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident KiB of the column store. Edits place columns at a cursor that
// moves on through the store and wraps at its end, so its pages are touched
// one after another until the first wrap: bounded growth, not a leak, and
// shown apart from the rest.
long store_resident_kib()
{
    const long page = sysconf(_SC_PAGESIZE);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(column_store) & ~static_cast<uintptr_t>(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(column_store + COLUMN_STORE_DWORDS);
    const size_t pages = (end - begin + static_cast<uintptr_t>(page) - 1) / static_cast<uintptr_t>(page);
    std::vector<unsigned char> in(pages);
    if (mincore(reinterpret_cast<void*>(begin), pages * static_cast<size_t>(page), in.data()) != 0) return 0;
    long resident = 0;
    for (unsigned char c : in) resident += c & 1;
    return resident * (page / 1024);
}

std::string read_line(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return "";
    char line[8192];
    std::string text = fgets(line, sizeof line, f) ? line : "";
    fclose(f);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

double field(const std::string& line, const char* key)
{
    const std::string k = std::string(" ") + key + "=";
    const size_t at = line.find(k);
    return at == std::string::npos ? -1 : atof(line.c_str() + at + k.size());
}

} // namespace

int main(int argc, char** argv)
{
    LoadOptions o;
    if (parse_options(argc, argv, o) != 0) {
        usage();
        return 2;
    }
    o.bot = std::filesystem::absolute(o.bot).string(); // the start moves into its own folder
    atexit(report_unplanned_exit);
    signal(SIGPIPE, SIG_IGN);
    int keys[2];
    if (pipe(keys) != 0) return 2;
    key_input = fdopen(keys[0], "r"); // a quiet console
    reset_console_keys();

    int result = 0;
    {
        BenchFolder folder;
        const auto start_begin = Clock::now();
        if (int rc = start_server(nullptr, 0, 32, "load", 0); rc != START_OK) {
            fprintf(stderr, "load: start failed: %d (UDP 32887 taken?)\n", rc);
            load_finished = 1;
            return 2;
        }
        printf("start: %.0f ms\n", seconds_since(start_begin) * 1000.0);

        std::vector<BotProcess> bots;
        const int total = o.honest + o.hostile;
        TickFigures steady, all;
        double map_tick_max = 0;
        int map_ticks = 0;
        // The steady ticks less the second's tick and the one after it: the
        // second's positions go to every peer from one, out of the next.
        TickFigures between;
        int after_second = 0;
        make_room(between, o.duration + GRACE);
        make_room(steady, o.duration + GRACE);
        make_room(all, o.duration + GRACE);
        std::vector<long> soak_samples, store_samples;
        store_samples.reserve(static_cast<size_t>((o.duration + GRACE) / SOAK_SAMPLE_INTERVAL) + 16);
        soak_samples.reserve(static_cast<size_t>((o.duration + GRACE) / SOAK_SAMPLE_INTERVAL) + 16);
        LoopState loop{0, 0};
        const auto t0 = Clock::now();
        double next_spawn = 0, next_sample = o.warmup, next_reap = 0;
        int map_changed = 0;
        for (;;) {
            const double t = seconds_since(t0);
            while (static_cast<int>(bots.size()) < total && (o.join_storm || t >= next_spawn)) {
                const int index = static_cast<int>(bots.size());
                const int honest = index < o.honest;
                BotProcess b{};
                b.honest = honest;
                b.name = (honest ? "hb" : "hx") + std::to_string(index);
                b.stats_path = folder.path() + "/" + b.name + ".stats";
                b.pid = spawn_bot(o, index, honest, b.name, b.stats_path);
                if (b.pid < 0) {
                    fprintf(stderr, "load: cannot start %s\n", o.bot.c_str());
                    b.finished = 1;
                    b.status = -1;
                }
                bots.push_back(b);
                next_spawn = t + STAGGER;
            }
            if (o.map_change > 0 && !map_changed && t >= o.map_change) {
                snprintf(current_map_path, sizeof current_map_path, "%s", GENERATED_MAP_PATH);
                map_change_time = 1; // due at the next new second
                map_changed = 1;
            }
            const double before = last_tick_clock;
            const double enet_before = enet_seconds;
            const int maps_before = maps_sent;
            const auto pass_start = Clock::now();
            if (run_loop_pass(loop) < 0) break;
            if (last_tick_clock != before) {
                const double whole = seconds_since(pass_start) * 1e6;
                const double own = whole - (enet_seconds - enet_before) * 1e6;
                all.whole.push_back(whole);
                all.own.push_back(own);
                if (maps_sent != maps_before) {
                    map_ticks++;
                    map_tick_max = std::max(map_tick_max, whole);
                } else if (t >= o.warmup) {
                    steady.whole.push_back(whole);
                    steady.own.push_back(own);
                    if (!loop.new_second && !after_second) {
                        between.whole.push_back(whole);
                        between.own.push_back(own);
                    }
                }
                after_second = loop.new_second;
            }
            if (o.soak && t >= next_sample) {
                const long resident = resident_kib(), store = store_resident_kib();
                soak_samples.push_back(resident);
                store_samples.push_back(store);
                // The curve as it goes, so that a long run shows it while running.
                // Bytes malloc hands out against what it holds: a leak grows
                // the first, fragmentation only the second.
                const struct mallinfo2 heap = mallinfo2();
                printf("resident t=%.0f s: %ld KiB; less the column store %ld KiB (store %ld KiB, cursor at "
                       "word %d); malloc in use %zu KiB, held %zu KiB\n",
                       t, resident, resident - store, store, column_store_cursor,
                       (heap.uordblks + heap.hblkhd) / 1024, (heap.arena + heap.hblkhd) / 1024);
                fflush(stdout);
                next_sample = t + SOAK_SAMPLE_INTERVAL;
            }
            // A wait call per bot on every pass cost the harness more than
            // the server's own work; the bots end seconds apart anyway.
            if (t < next_reap) continue;
            next_reap = t + REAP_INTERVAL;
            int running = 0;
            for (BotProcess& b : bots) {
                if (b.finished) continue;
                if (waitpid(b.pid, &b.status, WNOHANG) == b.pid)
                    b.finished = 1;
                else
                    running++;
            }
            if (static_cast<int>(bots.size()) == total && running == 0) break;
            if (t > o.duration + GRACE) {
                for (BotProcess& b : bots)
                    if (!b.finished) kill(b.pid, SIGKILL);
                for (BotProcess& b : bots)
                    if (!b.finished) {
                        waitpid(b.pid, &b.status, 0);
                        b.finished = 1;
                    }
                fprintf(stderr, "load: bots still running after the grace time were killed\n");
                result = 1;
                break;
            }
        }

        int honest_dropped = 0, honest_failed = 0, crashed = 0;
        double last_map_wait = 0;
        // What the server took from the honest bots, summed: that they really play.
        const char* const PLAY_FIELDS[] = {"spawns",     "hurt_by_players", "kills",
                                           "own_blocks", "corrections",     "system_lines"};
        double play[6] = {}, honest_seconds = 0;
        for (const BotProcess& b : bots) {
            const std::string line = read_line(b.stats_path);
            printf("%s\n", line.empty() ? ("bot name=" + b.name + " no stats").c_str() : line.c_str());
            last_map_wait = std::max(last_map_wait, field(line, "map_wait_max"));
            if (WIFSIGNALED(b.status)) {
                crashed++;
                fprintf(stderr, "load: %s ended by signal %d\n", b.name.c_str(), WTERMSIG(b.status));
            }
            const int code = WIFEXITED(b.status) ? WEXITSTATUS(b.status) : -1;
            if (b.honest && (code == 1 || field(line, "dropped") > 0)) honest_dropped++;
            if (b.honest) {
                for (int i = 0; i < 6; i++) play[i] += std::max(0.0, field(line, PLAY_FIELDS[i]));
                honest_seconds += std::max(0.0, field(line, "seconds"));
            }
            if (b.honest && code != 0) honest_failed++;
            if (!b.honest && code != 0) crashed++;
        }
        printf("honest play:");
        for (int i = 0; i < 6; i++) printf(" %s=%.0f", PLAY_FIELDS[i], play[i]);
        printf(" (corrections per bot-minute %.2f)\n",
               honest_seconds > 0 ? play[4] * 60.0 / honest_seconds : 0.0);
        print_figures("ticks after warm-up, no map", steady);
        print_figures("  of them between seconds", between);
        print_figures("all ticks", all);
        // ENet's own counters: each datagram is a send call, and on loopback
        // the kernel delivers it to the bot inside that call.
        if (game_host != nullptr && !all.whole.empty()) {
            const double ticks = static_cast<double>(all.whole.size());
            printf("datagrams per tick: sent %.1f, received %.1f; bytes per tick sent %.0f\n",
                   game_host->totalSentPackets / ticks, game_host->totalReceivedPackets / ticks,
                   game_host->totalSentData / ticks);
        }
        printf("map ticks=%d longest=%.0f us; longest wait of a bot for its map: %.3f s\n", map_ticks,
               map_tick_max, last_map_wait);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        printf("peak resident: %ld KiB\n", usage.ru_maxrss);
        if (o.soak && !soak_samples.empty()) {
            const auto [lo, hi] = std::minmax_element(soak_samples.begin(), soak_samples.end());
            printf("resident after warm-up: first %ld KiB, last %ld KiB, spread %ld KiB over %zu samples\n",
                   soak_samples.front(), soak_samples.back(), *hi - *lo, soak_samples.size());
            long rest_lo = 0, rest_hi = 0;
            for (size_t i = 0; i < soak_samples.size(); i++) {
                const long rest = soak_samples[i] - store_samples[i];
                rest_lo = i == 0 ? rest : std::min(rest_lo, rest);
                rest_hi = i == 0 ? rest : std::max(rest_hi, rest);
            }
            printf("resident less the column store: spread %ld KiB; the store grew %ld KiB\n",
                   rest_hi - rest_lo, store_samples.back() - store_samples.front());
        }
        printf("honest bots disconnected without choosing to: %d; honest bots failed: %d; bots crashed: %d\n",
               honest_dropped, honest_failed, crashed);
        if (honest_failed > 0 || crashed > 0) result = 1;
        deinit_server();
    }
    fclose(key_input);
    close(keys[1]);
    key_input = stdin;
    load_finished = 1;
    return result;
}
