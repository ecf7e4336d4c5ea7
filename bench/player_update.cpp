// One tick of the players' update with 32 joined players on generated
// terrain, each on a real ENet peer over loopback: walking, turning, firing
// and reloading (three weapons), with capture the flag's rules. The tick
// without a new second and the tick of a new second (every position to every
// other player twice) are measured apart, beside the physics of the same 32
// players alone. Run from a Release build: build/release/bench/bench_player_update.
#include "rules/player_update.h"

#include "bench_setup.h"
#include "platform/random.h"
#include "rules/game_mode.h"
#include "rules/physics.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "world/queries.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>

namespace {

constexpr int64_t NOW = 1700000000;
constexpr int DIRECTIONS = 256;
Vec3 directions[DIRECTIONS];

// Joined, spawned on a random ground point, walking in a random direction,
// the gun in hand; weapons by slot. Left to land.
void place_players()
{
    srand15(7);
    for (int i = 0; i < DIRECTIONS; i++) {
        const double a = rand15() * (6.283185307179586 / 32768.0);
        directions[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f};
    }
    install_game_mode(GAME_MODE_CTF);
    mode_hooks.init();
    const AreaRect inland = {16, 16, 496, 496};
    for (int32_t id = 0; id < MAX_PLAYERS; id++) {
        Player& p = players[id];
        init_player(p, id, id & 1, id % WEAPON_COUNT, TOOL_GUN, 0, 0x7f7f7f, "walker");
        p.peer->data = &p.id;
        Vec3 at;
        pick_ground_point(&at, &inland);
        spawn_player(id, at.x, at.y);
        set_orientation(p, directions[id]);
        p.input_forward = 1;
    }
    tick_delta = TICK_INTERVAL;
    server_clock = 100.0;
    for (int t = 0; t < 60; t++) {
        server_clock += TICK_INTERVAL;
        update_players(NOW, 0);
    }
}

// What the clients do between two ticks: turn now and then, jump, hold fire
// while a round is in the clip and no reload runs, ask for a reload when the
// clip is empty. The reserve never runs dry.
void play_between_ticks(int64_t tick)
{
    for (int32_t id = 0; id < MAX_PLAYERS; id++) {
        Player& p = players[id];
        if ((tick + id) % 64 == 0) set_orientation(p, directions[(tick / 64 + id * 7) & (DIRECTIONS - 1)]);
        if ((tick + id) % 97 == 0) p.input_jump = 1;
        p.reserve_ammo = weapons[p.weapon].reserve_size;
        if (p.clip_ammo == 0 && p.reload_end_time == 0.0)
            p.reload_end_time = server_clock + weapons[p.weapon].reload_time;
        p.input_fire = p.clip_ammo > 0 && p.reload_end_time == 0.0;
    }
}

struct Counts {
    int64_t ticks = 0;
    int64_t shots = 0;
    int64_t reload_steps = 0;
};

// Shots and reload steps of the tick just run, from the clips it changed.
void count_tick(Counts& counts, const int32_t (&clips_before)[MAX_PLAYERS])
{
    counts.ticks++;
    for (int32_t id = 0; id < MAX_PLAYERS; id++) {
        counts.shots += players[id].clip_ammo < clips_before[id];
        counts.reload_steps += players[id].clip_ammo > clips_before[id];
    }
}

void run_ticks(benchmark::State& state, int32_t new_second)
{
    load_generated_map();
    LoopbackPeers net;
    place_players();
    net.drain();
    net.received = 0;
    Counts counts;
    int32_t clips[MAX_PLAYERS];
    for (auto _ : state) {
        state.PauseTiming();
        net.drain();
        play_between_ticks(counts.ticks);
        for (int32_t id = 0; id < MAX_PLAYERS; id++) clips[id] = players[id].clip_ammo;
        server_clock += TICK_INTERVAL;
        state.ResumeTiming();
        update_players(NOW, new_second);
        state.PauseTiming();
        count_tick(counts, clips);
        state.ResumeTiming();
    }
    net.drain();
    const double ticks = static_cast<double>(counts.ticks);
    state.counters["shots_per_tick"] = static_cast<double>(counts.shots) / ticks;
    state.counters["reload_steps_per_tick"] = static_cast<double>(counts.reload_steps) / ticks;
    state.counters["messages_per_tick"] = static_cast<double>(net.received) / ticks;
    mode_hooks = {};
}

// Target: at most 50 µs.
void BM_update_players_32_walking_firing(benchmark::State& state)
{
    run_ticks(state, 0);
}

// Target: at most 600 µs; about 2,000 position messages queued.
void BM_update_players_32_new_second(benchmark::State& state)
{
    run_ticks(state, 1);
}

// The baseline: the same players' physics alone, one tick of all 32.
void BM_move_player_32_same_walk(benchmark::State& state)
{
    load_generated_map();
    LoopbackPeers net;
    place_players();
    int64_t tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        play_between_ticks(tick++);
        server_clock += TICK_INTERVAL;
        state.ResumeTiming();
        for (int32_t id = 0; id < MAX_PLAYERS; id++) benchmark::DoNotOptimize(move_player(id));
    }
    mode_hooks = {};
}

} // namespace

BENCHMARK(BM_move_player_32_same_walk)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_update_players_32_walking_firing)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_update_players_32_new_second)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
