#pragma once
// What several benchmarks set up alike: a generated map in play, and a game
// host with 32 clients connected over loopback, client i on slot i.
#include "mapgen/terrain.h"
#include "rules/player.h"
#include "shell/server_state.h"
#include "world/edit.h"
#include "world/floating.h"
#include "world/map_file.h"

#include <cstdint>
#include <cstdlib>
#include <enet/enet.h>

// The terrain of seed 1, parsed and without floating structures.
inline void load_generated_map()
{
    if (!edit_arena && alloc_edit_arena() != 0) std::abort();
    reset_row_cache();
    generate_heightmap(1);
    build_map_from_heightmap(gen_heightmap);
    parse_map();
    remove_all_floating();
}

// Installed as game_host; each slot's peer is set.
struct LoopbackPeers {
    ENetHost* clients = nullptr;
    int64_t received = 0; // messages the clients have taken

    LoopbackPeers()
    {
        if (enet_initialize() != 0) std::abort();
        ENetAddress address{ENET_HOST_ANY, 0};
        enet_address_set_host(&address, "127.0.0.1");
        game_host = enet_host_create(&address, MAX_PLAYERS, 1, 0, 0);
        clients = enet_host_create(nullptr, MAX_PLAYERS, 1, 0, 0);
        if (game_host == nullptr || clients == nullptr) std::abort();
        enet_host_compress_with_range_coder(game_host);
        enet_host_compress_with_range_coder(clients);
        for (int i = 0; i < MAX_PLAYERS; i++) enet_host_connect(clients, &game_host->address, 1, 0);
        int connected = 0;
        ENetEvent event;
        while (connected < MAX_PLAYERS) {
            while (enet_host_service(clients, &event, 0) > 0) {
            }
            while (enet_host_service(game_host, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_CONNECT) players[connected++].peer = event.peer;
        }
    }
    ~LoopbackPeers()
    {
        for (Player& p : players) p.peer = nullptr;
        enet_host_destroy(clients);
        enet_host_destroy(game_host);
        game_host = nullptr;
        enet_deinitialize();
    }
    LoopbackPeers(const LoopbackPeers&) = delete;
    LoopbackPeers& operator=(const LoopbackPeers&) = delete;

    // Sends what was queued and lets the clients take it, as the next pass
    // of the loop would.
    void drain()
    {
        ENetEvent event;
        enet_host_flush(game_host);
        for (int i = 0; i < 4; i++) {
            while (enet_host_service(clients, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    received++;
                    enet_packet_destroy(event.packet);
                }
            while (enet_host_service(game_host, &event, 0) > 0) {
            }
        }
    }
};
