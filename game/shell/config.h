#pragma once
#include <cstdint>
#include <iniparser/iniparser.h>

// The settings read once at start from "server_config.ini". A missing or
// refused file is no error: every key then takes its default.

struct TeamInfo {
    char name[12];     // at most 9 characters and a terminator
    uint8_t colour[3]; // blue, green, red
};

constexpr int HOST_NAME_BYTES = 256;

// The parsed file, or null; never freed.
extern dictionary* server_config;
// "server:language" as read; 0..5 choose a language, anything else none.
extern int config_language;
extern int config_interactive;
extern int config_logging;
extern int cap_limit;
extern uint8_t fog_colour[3]; // blue, green, red
extern TeamInfo teams[2];
// Where the server list and the IP-echo service are found.
extern char master_host_name[HOST_NAME_BYTES];
extern char ip_echo_host_name[HOST_NAME_BYTES];

constexpr const char CONFIG_FILE_NAME[] = "server_config.ini";
constexpr const char DEFAULT_MASTER_HOST[] = "127.0.0.1";
constexpr const char DEFAULT_IP_ECHO_HOST[] = "127.0.0.1";

// *out = the parsed file, or null when it is missing or refused.
int load_config_file(const char* path, dictionary** out);
// Loads "server_config.ini" from the working directory and fills the settings
// above, in the order of the keys.
void load_server_config();

// The five start keys, read in order from server_config.
struct StartSettings {
    bool has_map;         // "server:map" exists
    char map_path[260];   // "vxl/" + value + ".vxl", cut to fit
    int mode;             // 0 capture the flag, 1 territory control
    uint32_t max_players; // 1..32
    char name[32];        // at most 31 characters
    int register_server;  // non-zero registers with the server list
};
void read_start_settings(StartSettings* out);

// Forgets the dictionary and puts every setting back to its default.
void reset_config();
