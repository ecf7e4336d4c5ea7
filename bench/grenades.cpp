// Grenades per tick: 64 in flight with 32 players, and one explosion with 32
// players inside its box, each beside a baseline in the same run. The
// explosion talks to real peers over loopback. Run from a Release build:
// build/release/bench/bench_grenades.
#include "bench_setup.h"
#include "platform/random.h"
#include "protocol/messages.h"
#include "rules/grenade.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "shell/server_state.h"
#include "world/block_actions.h"
#include "world/edit.h"
#include "world/floating.h"
#include "world/map_store.h"
#include "world/queries.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>

namespace {

constexpr int32_t GROUND = 40;
constexpr float TICK = 1.0f / 60.0f;

// Every column one span, solid from level GROUND down, as the edit engine
// compiles it between solid neighbours.
void lay_flat_map()
{
    if (edit_arena == nullptr && alloc_edit_arena() != 0) abort();
    reset_row_cache();
    uint32_t* p = &column_store[1];
    for (int32_t i = 0; i < MAP_COLUMNS; i++) {
        column_table[i] = reinterpret_cast<SpanHeader*>(p);
        p[0] = static_cast<uint32_t>(GROUND) << 8 | static_cast<uint32_t>(GROUND) << 16;
        p[1] = 0x7f808080u;
        p += 2;
    }
    reset_column_store(p);
    reset_floating_structures();
}

float random_in(float lo, float hi)
{
    return lo + (hi - lo) * static_cast<float>(rand15()) / 32767.0f;
}

// 32 live players on the two teams, spread over the map.
void place_players()
{
    for (int32_t id = 0; id < MAX_PLAYERS; id++) {
        Player& p = players[id];
        p = Player{};
        p.connected = 1;
        p.alive = 1;
        p.id = id;
        p.team = id % 2;
        p.health = MAX_HEALTH;
        p.position = {random_in(10, 500), random_in(10, 500), static_cast<float>(GROUND) - 2.4f};
        p.eye = p.position;
    }
}

// 64 grenades thrown from above the ground, some about to bounce.
void throw_grenades(Grenade* table)
{
    for (int i = 0; i < MAX_THROWN_GRENADES; i++)
        table[i] = {{random_in(10, 500), random_in(10, 500), random_in(30, 39.9f)},
                    {random_in(-1, 1), random_in(-1, 1), random_in(-0.5f, 1.5f)},
                    1e9,
                    i % MAX_PLAYERS};
}

// The world's share of a flight tick: one blocking test per grenade.
void BM_blocking_tests_of_64_grenades(benchmark::State& state)
{
    lay_flat_map();
    srand15(3);
    Grenade table[MAX_THROWN_GRENADES];
    throw_grenades(table);
    for (auto _ : state) {
        int solid = 0;
        for (const Grenade& g : table)
            solid += is_voxel_blocking(static_cast<int32_t>(g.position.x), static_cast<int32_t>(g.position.y),
                                       static_cast<int32_t>(g.position.z));
        benchmark::DoNotOptimize(solid);
    }
}

// Target: at most 5 µs per tick. Each tick starts from the same throws
// (a 2.5 KB copy), so bounces and free flight stay in the same mix.
void BM_update_grenades_64_flying(benchmark::State& state)
{
    lay_flat_map();
    srand15(3);
    place_players();
    Grenade table[MAX_THROWN_GRENADES];
    throw_grenades(table);
    server_clock = 100.0;
    tick_delta = TICK;
    for (auto _ : state) {
        std::memcpy(thrown_grenades, table, sizeof table);
        thrown_grenade_count = MAX_THROWN_GRENADES;
        update_grenades();
        benchmark::ClobberMemory();
    }
    thrown_grenade_count = 0;
}

// Blast sites just above a 4-block grid of untouched ground: 16384 before the map is laid again.
struct BlastSites {
    int32_t next = 0;
    Vec3 take()
    {
        if (next == (MAP_WIDTH / 4) * (MAP_WIDTH / 4)) {
            lay_flat_map();
            next = 0;
        }
        const int32_t cell = next++;
        return {static_cast<float>(cell % (MAP_WIDTH / 4) * 4) + 2.5f,
                static_cast<float>(cell / (MAP_WIDTH / 4) * 4) + 2.5f, static_cast<float>(GROUND) - 0.5f};
    }
};

// 32 players around the blast, 6.4 to 16 blocks off and in sight: hurt, none
// killed. The thrower's team mates would be spared, so all others play against him.
void gather_players_around(const Vec3& g)
{
    for (int32_t id = 0; id < MAX_PLAYERS; id++) {
        Player& p = players[id];
        const double angle = id * (2.0 * M_PI / MAX_PLAYERS);
        const float radius = 7.0f + static_cast<float>(id % 9);
        p.eye = {g.x + radius * static_cast<float>(std::cos(angle)),
                 g.y + radius * static_cast<float>(std::sin(angle)), g.z - 3.0f};
        p.position = p.eye;
        p.team = id == 0 ? TEAM_1 : TEAM_2;
        p.health = MAX_HEALTH;
        p.alive = 1;
    }
}

// The explosion's blast alone: the block message to every peer and the cut.
void BM_blast_alone(benchmark::State& state)
{
    lay_flat_map();
    LoopbackPeers net;
    place_players();
    BlastSites sites;
    for (auto _ : state) {
        state.PauseTiming();
        net.drain();
        update_world();
        const Vec3 g = sites.take();
        state.ResumeTiming();
        const BlockPos v = {static_cast<int32_t>(g.x), static_cast<int32_t>(g.y), static_cast<int32_t>(g.z)};
        BlockActionMsg m{};
        m.type = MSG_BLOCK_ACTION;
        m.action = BLOCK_ACTION_GRENADE;
        m.block = v;
        enet_host_broadcast(game_host, 0, enet_packet_create(&m, sizeof m, ENET_PACKET_FLAG_RELIABLE));
        destroy_block_cube(v);
    }
}

// Target: at most 50 µs, the hurt players' messages and the blast included.
void BM_explosion_among_32_players(benchmark::State& state)
{
    lay_flat_map();
    LoopbackPeers net;
    place_players();
    BlastSites sites;
    server_clock = 100.0;
    tick_delta = TICK;
    int32_t hurt = 0, killed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        net.drain();
        update_world();
        const Vec3 g = sites.take();
        gather_players_around(g);
        thrown_grenades[0] = {g, {0, 0, 0}, 0.0, 0};
        thrown_grenade_count = 1;
        state.ResumeTiming();
        update_grenades();
        state.PauseTiming();
        hurt = killed = 0;
        for (const Player& p : players) {
            hurt += p.health < MAX_HEALTH;
            killed += p.alive == 0;
        }
        state.ResumeTiming();
    }
    state.counters["hurt"] = hurt;
    state.counters["killed"] = killed;
}

} // namespace

BENCHMARK(BM_blocking_tests_of_64_grenades)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_update_grenades_64_flying)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_blast_alone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_explosion_among_32_players)->Unit(benchmark::kMicrosecond);
