#pragma once
// Process start-up and shutdown. The four entry points are exported with C
// linkage so that a host program can run the same server on its own thread:
// init_kyr_server once with a non-zero flag, run_kyr_server when that gave 0,
// then deinit_server. kyr_server combines the first two.
#include <cstdint>
#include <cstdio>

// Results of start_server.
constexpr int START_OK = 0;
constexpr int START_ERR_GENERAL = -1;     // edit arena, executable path, registration send
constexpr int START_ERR_NET_INIT = -2;    // enet_initialize
constexpr int START_ERR_HOST = -3;        // the game host
constexpr int START_ERR_CLIENT_FILE = -4; // "client.exe" missing or short

// Results of init_kyr_server (and so of kyr_server after a failed start).
constexpr int INIT_ERR_CONFIG_START = -1;
constexpr int INIT_ERR_CONSOLE_START = -2;

constexpr const char LOG_FILE_NAME[] = "kyr_server_log.txt";
constexpr const char LANG_FILE_PREFIX[] = "KyrLang";
constexpr const char CLIENT_FILE_NAME[] = "client.exe";
constexpr const char GENERATED_MAP_PATH[] = "vxl/lastgen.vxl";

extern "C" {
// init_kyr_server, then, when it gave 0, run_kyr_server; a failed start's
// code is returned at once.
int kyr_server(int embedded);
// Reads the configuration, opens the log, loads the language strings and
// starts the server from the configuration or the console questions: 0, or
// INIT_ERR_CONFIG_START / INIT_ERR_CONSOLE_START whatever the start gave.
int init_kyr_server(int embedded);
// The main loop until "quit", "exit" or a stop signal; shuts down itself when
// not embedded. Returns 0.
int run_kyr_server();
// Shuts down in order, skipping whatever does not exist.
void deinit_server();
}

// The start proper. map_file is an open map file or null (generate one); mode
// 0 is capture the flag, anything else territory control. Returns a START_ code.
int start_server(FILE* map_file, int mode, uint32_t max_players, const char* server_name,
                 int register_server);
// The five start keys of the configuration.
int start_server_from_config();
// The five start settings asked at the console (key_input), the terminal in
// its normal line mode meanwhile. START_ERR_GENERAL when the input ends
// before every question is answered.
int start_server_interactive();
