/*
 * Holds the storage that start-up fills and shutdown clears; the host and file pointers begin
 * null, meaning nothing is open yet.
 */
#include "shell/server_state.h"

int server_embedded = 0;
ENetHost* game_host = nullptr;
ENetAddress game_address = {ENET_HOST_ANY, GAME_PORT};
uint32_t client_checksum = 0;
char current_map_path[MAP_PATH_CAPACITY] = {};
char scratch_buffer[SCRATCH_BUFFER_BYTES] = {};
FILE* shared_file = nullptr;

void reset_server_globals()
{
    server_embedded = 0;
    client_checksum = 0;
    current_map_path[0] = '\0';
    scratch_buffer[0] = '\0';
}
