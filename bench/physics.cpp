// Movement physics on generated terrain: 32 players walking the uneven
// ground, turning now and then, jumping, stepping up and meeting walls; beside
// it, the most point queries one tick of one player may make.
#include "rules/physics.h"

#include "bench_setup.h"
#include "platform/random.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "world/queries.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>

namespace {

constexpr int DIRECTIONS = 256;
Vec3 directions[DIRECTIONS];

// Every player joined, spawned on a random ground point, holding forward in a
// random direction, and left to land.
void place_walkers()
{
    srand15(7);
    for (int i = 0; i < DIRECTIONS; i++) {
        const double a = rand15() * (6.283185307179586 / 32768.0);
        directions[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f};
    }
    std::memset(players, 0, sizeof players);
    const AreaRect inland = {16, 16, 496, 496};
    for (int32_t id = 0; id < MAX_PLAYERS; id++) {
        init_player(players[id], id, id & 1, WEAPON_SEMI, TOOL_GUN, 0, 0x7f7f7f, "walker");
        Vec3 at;
        pick_ground_point(&at, &inland);
        spawn_player(id, at.x, at.y);
        set_orientation(players[id], directions[id]);
        players[id].input_forward = 1;
    }
    tick_delta = TICK_INTERVAL;
    server_clock = 100.0;
    for (int t = 0; t < 60; t++) {
        server_clock += TICK_INTERVAL;
        for (int32_t id = 0; id < MAX_PLAYERS; id++) move_player(id);
    }
}

// One call per iteration, the players in turn; a new tick starts with player
// 0. Each player turns every 64 ticks and jumps every 97.
void BM_move_player_walking(benchmark::State& state)
{
    load_generated_map();
    place_walkers();
    int64_t calls = 0;
    int64_t step_ups = 0;
    int64_t ticks = 0;
    double speed_sum = 0.0;
    int32_t id = 0;
    for (auto _ : state) {
        Player& p = players[id];
        if (id == 0) {
            server_clock += TICK_INTERVAL;
            ticks++;
        }
        if ((ticks + id) % 64 == 0) set_orientation(p, directions[(ticks / 64 + id * 7) & (DIRECTIONS - 1)]);
        if ((ticks + id) % 97 == 0) p.input_jump = 1;
        benchmark::DoNotOptimize(move_player(id));
        step_ups += p.climb_time == server_clock;
        speed_sum += std::hypot(p.velocity.x, p.velocity.y);
        calls++;
        id = (id + 1) & (MAX_PLAYERS - 1);
    }
    // How far the walk is from a stand-still: 0.25 is full walking speed.
    state.counters["mean_speed"] = calls ? speed_sum / static_cast<double>(calls) : 0.0;
    state.counters["step_ups_per_1000"] =
        calls ? 1000.0 * static_cast<double>(step_ups) / static_cast<double>(calls) : 0.0;
}
BENCHMARK(BM_move_player_walking)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The query budget of one tick of one player: 36 point queries around the
// walkers' positions.
void BM_36_point_queries(benchmark::State& state)
{
    load_generated_map();
    place_walkers();
    int32_t id = 0;
    for (auto _ : state) {
        const Vec3& p = players[id].position;
        int blocked = 0;
        for (int k = 0; k < 36; k++) {
            const float dx = (k & 1) ? 0.45f : -0.45f;
            const float dy = (k & 2) ? 0.45f : -0.45f;
            blocked += is_point_blocking(p.x + dx, p.y + dy, p.z + 0.9f * static_cast<float>(k & 3));
        }
        benchmark::DoNotOptimize(blocked);
        id = (id + 1) & (MAX_PLAYERS - 1);
    }
}
BENCHMARK(BM_36_point_queries)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
