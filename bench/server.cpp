// The running server: the start without a map, an idle main loop, and a timed
// map change with one client connected. Binds UDP 32887; run it alone from a
// Release build: build/release/bench/bench_server.
#include "shell/server.h"

#include "bench_folder.h"
#include "platform/clock.h"
#include "platform/console_keys.h"
#include "platform/paths.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "shell/config.h"
#include "shell/console_log.h"
#include "shell/main_loop.h"
#include "shell/server_state.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <enet/enet.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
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
    if (start_server(nullptr, 0, 32, "bench", 0) != START_OK) {
        state.SkipWithError("start failed (UDP 32887 taken?)");
        return;
    }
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

// A timed map change to the generated map with one admitted client: load,
// parse, floating pass, round reset, mode init, map and state to everybody,
// all inside one tick.
void BM_timed_map_change(benchmark::State& state)
{
    BenchFolder folder;
    if (start_server(nullptr, 0, 32, "bench", 0) != START_OK) {
        state.SkipWithError("start failed (UDP 32887 taken?)");
        return;
    }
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
    for (auto _ : state) {
        snprintf(current_map_path, sizeof current_map_path, "%s", GENERATED_MAP_PATH);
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
    enet_host_destroy(client);
    deinit_server();
}
BENCHMARK(BM_timed_map_change)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(3);

} // namespace
