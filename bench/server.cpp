// The running server: the start without a map, an idle main loop, a timed
// map change with one client connected, a join storm of 31 clients and a
// flood of abandoned connects. Binds UDP 32887; run it alone from a Release
// build, or in a network namespace of its own when the port may be taken:
//   unshare -n sh -c 'ip link set lo up && build/release/bench/bench_server'
#include "shell/server.h"

#include "admin/removal.h"
#include "bench_folder.h"
#include "mapgen/terrain.h"
#include "platform/clock.h"
#include "platform/console_keys.h"
#include "platform/paths.h"
#include "protocol/map_stream.h"
#include "protocol/messages.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "shell/config.h"
#include "shell/console_log.h"
#include "shell/main_loop.h"
#include "shell/round.h"
#include "shell/server_state.h"
#include "world/map_file.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Starts the server with a generated map and 32 slots; false after marking
// the benchmark skipped.
bool start_bench_server(benchmark::State& state)
{
    if (start_server(nullptr, 0, 32, "bench", 0) == START_OK) return true;
    state.SkipWithError("start failed (UDP 32887 taken?)");
    return false;
}

// Generation, save, load, floating pass, mode, ENet and the game host.
void BM_start_without_map(benchmark::State& state)
{
    BenchFolder folder;
    for (auto _ : state) {
        if (int rc = start_server(nullptr, 0, 32, "bench", 0); rc != START_OK) {
            state.SkipWithError(("start failed: " + std::to_string(rc)).c_str());
            break;
        }
        state.PauseTiming();
        deinit_server();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_start_without_map)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

// The loop with nothing to do for three seconds, the console polled on a pipe
// that stays open as a quiet terminal would: ticks per second and the share
// of one core.
void BM_idle_loop(benchmark::State& state)
{
    BenchFolder folder;
    if (!start_bench_server(state)) return;
    int keys[2];
    if (pipe(keys) != 0) state.SkipWithError("no pipe");
    key_input = fdopen(keys[0], "r");
    reset_console_keys();
    for (auto _ : state) {
        LoopState loop{0, 0};
        int ticks = 0;
        const double cpu_before = cpu_seconds();
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(3);
        while (Clock::now() < end) {
            const double before = last_tick_clock;
            run_loop_pass(loop);
            ticks += last_tick_clock != before ? 1 : 0;
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["ticks_per_s"] = ticks / wall;
        state.counters["cpu_percent"] = 100.0 * (cpu_seconds() - cpu_before) / wall;
    }
    fclose(key_input);
    close(keys[1]);
    key_input = stdin;
    reset_console_keys();
    deinit_server();
}
BENCHMARK(BM_idle_loop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

constexpr char OTHER_MAP_PATH[] = "vxl/other.vxl";

// A timed map change with one admitted client: load, parse, floating pass,
// round reset, mode init, map and state to everybody, all inside one tick.
// The changes alternate between two generated maps, so that every one
// compresses its map.
void BM_timed_map_change(benchmark::State& state)
{
    BenchFolder folder;
    if (!start_bench_server(state)) return;
    generate_map(12345);
    save_map(OTHER_MAP_PATH);
    snprintf(current_map_path, sizeof current_map_path, "%s", GENERATED_MAP_PATH);
    map_change_time = 1;
    change_map_if_due(wall_clock()); // back to the start's map, nobody connected
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    enet_host_compress_with_range_coder(client);
    ENetAddress to;
    enet_address_set_host(&to, "127.0.0.1");
    to.port = GAME_PORT;
    enet_host_connect(client, &to, 1, client_checksum);
    // Serviced between changes only: the client takes in everything queued.
    auto drain = [&](int ms) {
        ENetEvent e;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            LoopState loop{0, 0};
            run_loop_pass(loop);
            while (enet_host_service(client, &e, 1) > 0)
                if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        }
    };
    drain(1500);
    if (!players[0].connected) {
        state.SkipWithError("the client was not admitted");
        enet_host_destroy(client);
        deinit_server();
        return;
    }
    double worst = 0;
    bool other = false;
    const int64_t compressions_before = map_compressions;
    for (auto _ : state) {
        other = !other;
        snprintf(current_map_path, sizeof current_map_path, "%s",
                 other ? OTHER_MAP_PATH : GENERATED_MAP_PATH);
        map_change_time = 1;
        const auto start = Clock::now();
        change_map_if_due(wall_clock());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (map_change_time != 0) {
            state.SkipWithError("the change was not made");
            break;
        }
        worst = ms > worst ? ms : worst;
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        drain(300);
        state.ResumeTiming();
    }
    state.counters["tick_intervals"] = worst / (1000.0 * TICK_INTERVAL);
    state.counters["compressions_per_change"] =
        static_cast<double>(map_compressions - compressions_before) / static_cast<double>(state.iterations());
    enet_host_destroy(client);
    deinit_server();
}
BENCHMARK(BM_timed_map_change)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(3);

// A client of the storm and flood benchmarks: what of its join burst arrived.
struct BurstClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool dropped = false;   // the server's side ended the connection
    bool served = false;    // the whole map, then the state data
    uint32_t announced = 0; // the map start's compressed size
    size_t map_bytes = 0;   // chunk data received so far
    bool map_started = false;

    explicit BurstClient(uint8_t last_octet)
    {
        ENetAddress from{0, 0};
        enet_address_set_host(&from, ("127.0.0." + std::to_string(last_octet)).c_str());
        host = enet_host_create(&from, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(host);
    }
    ~BurstClient() { enet_host_destroy(host); }
    BurstClient(const BurstClient&) = delete;
    BurstClient& operator=(const BurstClient&) = delete;

    void connect()
    {
        ENetAddress to;
        enet_address_set_host(&to, "127.0.0.1");
        to.port = GAME_PORT;
        peer = enet_host_connect(host, &to, 1, client_checksum);
    }
    void note(const ENetPacket* p)
    {
        if (p->dataLength == sizeof(MapStartMsg) && p->data[0] == MSG_MAP_START) {
            memcpy(&announced, p->data + 4, 4);
            map_bytes = 0;
            map_started = true;
        } else if (p->dataLength > 1 && p->data[0] == MSG_MAP_CHUNK) {
            map_bytes += p->dataLength - 1;
        } else if (p->dataLength == sizeof(StateDataMsg) && p->data[0] == MSG_STATE_DATA) {
            served = map_started && map_bytes == announced;
        }
    }
    void service()
    {
        ENetEvent e;
        while (enet_host_service(host, &e, 0) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) dropped = true;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                note(e.packet);
                enet_packet_destroy(e.packet);
            }
        }
    }
};

// The longest tick seen and the compressions made inside it.
struct TickWatch {
    double longest_ms = 0;
    int64_t compressions_in_longest = 0;

    void pass(LoopState& loop)
    {
        const double clock_before = last_tick_clock;
        const int64_t compressions_before = map_compressions;
        const auto start = Clock::now();
        run_loop_pass(loop);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (last_tick_clock != clock_before && ms > longest_ms) {
            longest_ms = ms;
            compressions_in_longest = map_compressions - compressions_before;
        }
    }
};

// As after a restart: no stream kept, so the next transfer compresses.
void drop_kept_stream()
{
    free_map_stream();
    if (alloc_map_compressor() != 0) abort();
}

// The time of one compression of the map in play.
double forced_compression_ms()
{
    drop_kept_stream();
    const auto start = Clock::now();
    current_map_stream();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Ends every client's connection and waits until the server has freed the slots.
void part_all(std::vector<std::unique_ptr<BurstClient>>& clients, LoopState& loop)
{
    for (auto& c : clients)
        if (c->peer != nullptr) enet_peer_disconnect(c->peer, 0);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (player_count > 0 && Clock::now() < end) {
        run_loop_pass(loop);
        for (auto& c : clients) c->service();
    }
    clients.clear();
}

// 31 clients connecting at once, as returning players after a restart: every
// one must be admitted and served its whole map and state data with none
// dropped. Each round starts with no stream kept, so it pays one compression.
// The longest tick is split into the compressions inside it (timed on their
// own in the same run) and the rest, mostly ENet queueing 31 streams.
void BM_join_storm(benchmark::State& state)
{
    BenchFolder folder;
    if (!start_bench_server(state)) return;
    constexpr int STORM_CLIENTS = 31;
    LoopState loop{0, 0};
    TickWatch watch;
    int rounds_served = 0, dropped = 0;
    double compression_ms = 0, worst_round_s = 0;
    for (auto _ : state) {
        compression_ms = forced_compression_ms();
        drop_kept_stream();
        std::vector<std::unique_ptr<BurstClient>> clients;
        for (int k = 0; k < STORM_CLIENTS; k++) clients.push_back(std::make_unique<BurstClient>(10 + k));
        const auto start = Clock::now();
        for (auto& c : clients) c->connect();
        int served = 0;
        const auto end = start + std::chrono::seconds(30);
        while (served < STORM_CLIENTS && Clock::now() < end) {
            watch.pass(loop);
            served = 0;
            for (auto& c : clients) {
                c->service();
                served += c->served ? 1 : 0;
            }
        }
        worst_round_s = std::max(worst_round_s, std::chrono::duration<double>(Clock::now() - start).count());
        for (auto& c : clients) dropped += c->dropped ? 1 : 0;
        rounds_served += served == STORM_CLIENTS ? 1 : 0;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        part_all(clients, loop);
    }
    state.counters["rounds_all_served"] = rounds_served;
    state.counters["clients_dropped"] = dropped;
    state.counters["longest_tick_ms"] = watch.longest_ms;
    state.counters["compressions_in_it"] = static_cast<double>(watch.compressions_in_longest);
    state.counters["compression_ms"] = compression_ms;
    state.counters["queueing_ms"] =
        watch.longest_ms - static_cast<double>(watch.compressions_in_longest) * compression_ms;
    state.counters["slowest_round_s"] = worst_round_s;
    deinit_server();
}
BENCHMARK(BM_join_storm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// 100 connects with the right checksum from one address within a second,
// completed and then abandoned (never serviced again); right after them an
// honest client from another address connects. Its time to the whole map
// and state data is the figure.
void BM_connect_flood(benchmark::State& state)
{
    BenchFolder folder;
    if (!start_bench_server(state)) return;
    constexpr int FLOOD_CONNECTS = 100;
    LoopState loop{0, 0};
    TickWatch watch;
    double honest_s = 0, freed_s = 0; // freed: the first slot the flood held
    int flood_admitted = 0;
    const int64_t compressions_before = map_compressions;
    for (auto _ : state) {
        ENetAddress from{0, 0};
        enet_address_set_host(&from, "127.0.0.50");
        ENetHost* flood = enet_host_create(&from, FLOOD_CONNECTS, 1, 0, 0);
        enet_host_compress_with_range_coder(flood);
        ENetAddress to;
        enet_address_set_host(&to, "127.0.0.1");
        to.port = GAME_PORT;
        const auto flood_start = Clock::now();
        for (int k = 0; k < FLOOD_CONNECTS; k++) {
            enet_host_connect(flood, &to, 1, client_checksum);
            const auto next = flood_start + std::chrono::milliseconds(10 * (k + 1));
            ENetEvent e;
            while (Clock::now() < next) {
                watch.pass(loop);
                while (enet_host_service(flood, &e, 0) > 0)
                    if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
            }
        }
        flood_admitted = player_count;
        // From here the flood is abandoned: its host is never serviced again.
        BurstClient honest(2);
        const auto start = Clock::now();
        honest.connect();
        const auto end = start + std::chrono::seconds(60);
        while (!honest.served && Clock::now() < end) {
            watch.pass(loop);
            honest.service();
            if (freed_s == 0 && player_count < flood_admitted)
                freed_s = std::chrono::duration<double>(Clock::now() - start).count();
        }
        honest_s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(honest_s);
        if (!honest.served) state.SkipWithError("the honest client was not served within 60 s");
        enet_peer_disconnect(honest.peer, 0);
        enet_host_destroy(flood);
        const auto parted = Clock::now() + std::chrono::seconds(40);
        while (player_count > 0 && Clock::now() < parted) {
            run_loop_pass(loop);
            honest.service();
        }
    }
    state.counters["flood_admitted"] = flood_admitted;
    state.counters["honest_served_s"] = honest_s;
    state.counters["first_slot_freed_s"] = freed_s;
    state.counters["compressions"] = static_cast<double>(map_compressions - compressions_before);
    state.counters["longest_tick_ms"] = watch.longest_ms;
    deinit_server();
}
BENCHMARK(BM_connect_flood)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
