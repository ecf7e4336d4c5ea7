// The map transfer against a bare compress2 of the same bytes, side by side:
// a transfer that must compress (the map edited before each one), one that
// sends the kept stream again, and the heap both take.
#include "mapgen/terrain.h"
#include "protocol/join_burst.h"
#include "protocol/map_stream.h"
#include "rules/player.h"
#include "shell/server_state.h"
#include "world/block_actions.h"
#include "world/edit.h"
#include "world/map_file.h"
#include "world/map_store.h"
#include "world/queries.h"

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
    if (alloc_map_compressor() != 0) abort();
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

// zlib's compress2 at its default level, the stream's length in *length.
void zlib_compress(const std::vector<uint8_t>& map, std::vector<uint8_t>& stream, uLongf* length)
{
    *length = stream.size();
    if (compress2(stream.data(), length, map.data(), map.size(), Z_DEFAULT_COMPRESSION) != Z_OK) abort();
}

void BM_bare_compress2(benchmark::State& state)
{
    lay_out_generated_map(1);
    std::vector<uint8_t> map = serialised_map();
    std::vector<uint8_t> stream(compressBound(map.size()));
    uLongf length = 0;
    for (auto _ : state) {
        zlib_compress(map, stream, &length);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["map_bytes"] = static_cast<double>(map.size());
    state.counters["stream_bytes"] = static_cast<double>(length);
}

// A voxel in the air just above the ground of the map's middle column: a
// block built there and destroyed again changes the map's bytes each time.
BlockPos air_above_ground()
{
    int32_t top = get_column_top(256, 256);
    if (top <= 0) abort();
    return BlockPos{256, 256, top - 1};
}

// One transfer to a fresh connection; with edit, the map changes before it
// (untimed), so the transfer must compress.
void run_send_map(benchmark::State& state, bool edit)
{
    lay_out_generated_map(1);
    Loopback net;
    const BlockPos spot = air_above_ground();
    bool built = false;
    send_map(&players[0]); // the first stream, kept
    size_t peak_extra = 0, retained = 0;
    const int64_t compressions_before = map_compressions;
    for (auto _ : state) {
        state.PauseTiming();
        if (edit) {
            if (built)
                destroy_block(spot);
            else
                build_block(spot, 0x406080);
            built = !built;
        }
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
    // The map as the last transfer sent it, against zlib's stream of it.
    std::vector<uint8_t> map = serialised_map();
    std::vector<uint8_t> zlib_stream(compressBound(map.size()));
    uLongf zlib_length = 0;
    zlib_compress(map, zlib_stream, &zlib_length);
    MapStream kept = current_map_stream();
    state.counters["compressions_per_send"] =
        static_cast<double>(map_compressions - compressions_before) / static_cast<double>(state.iterations());
    state.counters["map_bytes"] = static_cast<double>(map.size());
    state.counters["stream_bytes"] = static_cast<double>(kept.length);
    state.counters["stream_vs_zlib"] = static_cast<double>(kept.length) / static_cast<double>(zlib_length);
    // A transfer takes no heap of its own beyond the kept bytes and stream,
    // which exist before it (they are not counted here); what stays
    // afterwards are the queued packets, which ENet holds until delivered.
    state.counters["peak_extra_bytes"] = static_cast<double>(peak_extra);
    state.counters["queued_packets_bytes"] = static_cast<double>(retained);
}

void BM_send_map_edited(benchmark::State& state)
{
    run_send_map(state, true);
}

void BM_send_map_unchanged(benchmark::State& state)
{
    run_send_map(state, false);
}

// What the map stream keeps between transfers: the serialised map and the
// stream buffer (the compressor's bound for it), and the compressor itself.
void BM_kept_heap(benchmark::State& state)
{
    free_map_stream();
    size_t before = heap_now;
    lay_out_generated_map(1);
    size_t with_compressor = heap_now;
    Loopback net;
    size_t before_send = heap_now;
    for (auto _ : state) {
        state.PauseTiming();
        free_map_stream();
        if (alloc_map_compressor() != 0) abort();
        net.connect();
        before_send = heap_now;
        state.ResumeTiming();
        send_map(&players[0]);
        state.PauseTiming();
        net.connect(); // drops the queued packets
        state.ResumeTiming();
    }
    state.counters["compressor_bytes"] = static_cast<double>(with_compressor - before);
    state.counters["kept_bytes"] = static_cast<double>(heap_now - before_send);
    state.counters["map_bytes"] = static_cast<double>(serialised_map().size());
}

} // namespace

BENCHMARK(BM_bare_compress2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_send_map_edited)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_send_map_unchanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_kept_heap)->Unit(benchmark::kMillisecond)->Iterations(3);
