// The map transfer against a bare compress2 of the same bytes, side by side,
// and the heap one transfer takes beyond what was there before it.
#include "mapgen/terrain.h"
#include "protocol/join_burst.h"
#include "rules/player.h"
#include "shell/server_state.h"
#include "world/edit.h"
#include "world/map_file.h"
#include "world/map_store.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <malloc.h>
#include <vector>
#include <zlib.h>

// Heap accounting for the whole binary: every malloc family call passes here.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
size_t heap_now = 0;
size_t heap_peak = 0;
void note_alloc(void* p)
{
    if (p == nullptr) return;
    heap_now += malloc_usable_size(p);
    if (heap_now > heap_peak) heap_peak = heap_now;
}
void note_free(void* p)
{
    if (p != nullptr) heap_now -= malloc_usable_size(p);
}
} // namespace

extern "C" void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    note_alloc(p);
    return p;
}
extern "C" void* calloc(size_t n, size_t size)
{
    void* p = __libc_calloc(n, size);
    note_alloc(p);
    return p;
}
extern "C" void* realloc(void* old, size_t n)
{
    note_free(old);
    void* p = __libc_realloc(old, n);
    note_alloc(p != nullptr ? p : (n != 0 ? old : nullptr));
    return p;
}
extern "C" void free(void* p)
{
    note_free(p);
    __libc_free(p);
}

namespace {

// A generated terrain, laid out and parsed as the server start does it.
void lay_out_generated_map(uint32_t seed)
{
    if (edit_arena == nullptr && alloc_edit_arena() != 0) abort();
    reset_row_cache();
    generate_heightmap(seed);
    build_map_from_heightmap(gen_heightmap);
    parse_map();
}

std::vector<uint8_t> serialised_map()
{
    std::vector<uint8_t> out;
    for (int i = 0; i < MAP_COLUMNS; i++) {
        auto p = reinterpret_cast<const uint8_t*>(column_table[i]);
        out.insert(out.end(), p, p + get_column_size(column_table[i]));
    }
    return out;
}

// A game host with one client connected over loopback, the client in slot 0.
struct Loopback {
    ENetHost* client = nullptr;
    ENetPeer* client_peer = nullptr;

    Loopback()
    {
        enet_initialize();
        ENetAddress address{ENET_HOST_ANY, 0};
        enet_address_set_host(&address, "127.0.0.1");
        game_host = enet_host_create(&address, 32, 1, 0, 0);
        enet_host_compress_with_range_coder(game_host);
        client = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(client);
        connect();
    }
    ~Loopback()
    {
        enet_host_destroy(client);
        enet_host_destroy(game_host);
        game_host = nullptr;
        enet_deinitialize();
    }
    // A fresh connection: the transfer queues onto empty queues, as for a newcomer.
    void connect()
    {
        for (Player& p : players) p = Player{};
        if (client_peer != nullptr) enet_peer_reset(client_peer);
        for (size_t i = 0; i < game_host->peerCount; i++) enet_peer_reset(&game_host->peers[i]);
        ENetAddress server{game_host->address.host, game_host->address.port};
        enet_address_set_host(&server, "127.0.0.1");
        client_peer = enet_host_connect(client, &server, 1, 0);
        // Serviced without waiting: a core that slept during the pause would
        // start the timed transfer cold, and the bare compress2 never pauses.
        ENetEvent event;
        while (players[0].peer == nullptr) {
            while (enet_host_service(client, &event, 0) > 0) {
            }
            while (enet_host_service(game_host, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_CONNECT) players[0].peer = event.peer;
        }
        players[0].connected = 1;
        players[0].team = TEAM_NONE;
        players[0].id = 0;
    }
};

void BM_bare_compress2(benchmark::State& state)
{
    lay_out_generated_map(1);
    std::vector<uint8_t> map = serialised_map();
    std::vector<uint8_t> stream(compressBound(map.size()));
    uLongf length = 0;
    for (auto _ : state) {
        length = stream.size();
        if (compress2(stream.data(), &length, map.data(), map.size(), Z_DEFAULT_COMPRESSION) != Z_OK) abort();
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["map_bytes"] = static_cast<double>(map.size());
    state.counters["stream_bytes"] = static_cast<double>(length);
}

void BM_send_map(benchmark::State& state)
{
    lay_out_generated_map(1);
    Loopback net;
    size_t peak_extra = 0, retained = 0;
    for (auto _ : state) {
        state.PauseTiming();
        net.connect();
        size_t before = heap_now;
        heap_peak = heap_now;
        state.ResumeTiming();

        send_map(&players[0]);

        state.PauseTiming();
        peak_extra = heap_peak - before;
        retained = heap_now - before;
        state.ResumeTiming();
    }
    // The peak falls inside compress2: the serialised map, the stream buffer
    // (zlib's bound for the map) and zlib's own state. What stays afterwards
    // are the queued packets, which ENet holds until they are delivered.
    size_t map_bytes = serialised_map().size();
    size_t capacity = compressBound(map_bytes);
    state.counters["peak_extra_bytes"] = static_cast<double>(peak_extra);
    state.counters["map_bytes"] = static_cast<double>(map_bytes);
    state.counters["stream_capacity_bytes"] = static_cast<double>(capacity);
    state.counters["beyond_both_bytes"] =
        static_cast<double>(peak_extra) - static_cast<double>(map_bytes + capacity);
    state.counters["queued_packets_bytes"] = static_cast<double>(retained);
}

} // namespace

BENCHMARK(BM_bare_compress2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_send_map)->Unit(benchmark::kMillisecond)->MinTime(2.0);
