#pragma once
// Globals that the start-up sets and the rest of the server reads.
#include <cstdint>
#include <cstdio>
#include <enet/enet.h>

constexpr enet_uint16 GAME_PORT = 32887;
constexpr int MAP_PATH_CAPACITY = 260;
constexpr int SCRATCH_BUFFER_BYTES = 512;

// 0: standalone, run_kyr_server shuts down itself; else a host program does.
extern int server_embedded;
// The game host on GAME_PORT; null before start-up and after shutdown.
extern ENetHost* game_host;
extern ENetAddress game_address;
// The connect data a client must present: enet_crc32 of "client.exe".
extern uint32_t client_checksum;
// "vxl/" + name + ".vxl" of the map in play.
extern char current_map_path[MAP_PATH_CAPACITY];
// Shared short-lived text buffer and file handle; each user holds them only
// within one operation.
extern char scratch_buffer[SCRATCH_BUFFER_BYTES];
extern FILE* shared_file;

// Standalone, no checksum, no map path, an empty scratch buffer. The game
// host and the shared file stay with their owners.
void reset_server_globals();
