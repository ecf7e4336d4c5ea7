/*
 * Fills the global settings from the ini file. load_server_config parses the file and keeps the
 * dictionary in server_config, from which read_start_settings takes the start keys, so it has to
 * run second. Both use small getters with a default for each key, which also covers a null
 * dictionary.
 */
#include "shell/config.h"

#include <cstdio>
#include <cstring>

dictionary* server_config = nullptr;
int config_language = 0;
int config_interactive = 0;
int config_logging = 0;
int cap_limit = 3;
uint8_t fog_colour[3] = {127, 127, 127};
TeamInfo teams[2] = {{"Team 1", {196, 0, 0}}, {"Team 2", {0, 196, 0}}};
char master_host_name[HOST_NAME_BYTES] = "127.0.0.1";
char ip_echo_host_name[HOST_NAME_BYTES] = "127.0.0.1";

// The result is 0 even for a failed load, which shows only as a null *out.
int load_config_file(const char* path, dictionary** out)
{
    *out = iniparser_load(path);
    return 0;
}

static int get_int(const char* key, int fallback)
{
    return iniparser_getint(server_config, key, fallback);
}

// Keeps the low 8 bits, so values outside 0..255 wrap instead of being clamped: 300 gives 44 and
// -1 gives 255.
static uint8_t get_low_byte(const char* key, int fallback)
{
    return static_cast<uint8_t>(static_cast<unsigned>(get_int(key, fallback)) & 0xffu);
}

// Copies at most size - 1 characters of the key's text into out.
static void get_text(const char* key, const char* fallback, char* out, size_t size)
{
    const char* value = iniparser_getstring(server_config, key, fallback);
    if (!value) value = fallback;
    snprintf(out, size, "%s", value);
}

void load_server_config()
{
    if (server_config) iniparser_freedict(server_config);
    load_config_file(CONFIG_FILE_NAME, &server_config);
    config_language = get_int("server:language", 0);
    // Exactly 1 switches this and logging on; 2 or -1 counts as off.
    config_interactive = get_int("server:interactive", 0) == 1 ? 1 : 0;
    config_logging = get_int("server:logging", 0) == 1 ? 1 : 0;
    int limit = get_int("server:caplimit", 3);
    // Clamped to 1..63: 64 and above give 63, 0 and below give 1.
    cap_limit = limit >= 64 ? 63 : limit <= 0 ? 1 : limit;
    fog_colour[0] = get_low_byte("server:bfog", 127);
    fog_colour[1] = get_low_byte("server:gfog", 127);
    fog_colour[2] = get_low_byte("server:rfog", 127);
    teams[0].colour[0] = get_low_byte("server:bteam1", 196);
    teams[0].colour[1] = get_low_byte("server:gteam1", 0);
    teams[0].colour[2] = get_low_byte("server:rteam1", 0);
    teams[1].colour[0] = get_low_byte("server:bteam2", 0);
    teams[1].colour[1] = get_low_byte("server:gteam2", 196);
    teams[1].colour[2] = get_low_byte("server:rteam2", 0);
    get_text("server:team1name", "Team 1", teams[0].name, 10);
    get_text("server:team2name", "Team 2", teams[1].name, 10);
    get_text("server:masterhost", DEFAULT_MASTER_HOST, master_host_name, sizeof master_host_name);
    get_text("server:ipechohost", DEFAULT_IP_ECHO_HOST, ip_echo_host_name, sizeof ip_echo_host_name);
}

void read_start_settings(StartSettings* out)
{
    memset(out, 0, sizeof *out);
    out->has_map = server_config && iniparser_find_entry(server_config, "server:map");
    if (out->has_map) {
        const char* name = iniparser_getstring(server_config, "server:map", "");
        if (!name) name = "";
        // Cut the name so that the whole path, ".vxl" and terminator included, fits.
        int room = static_cast<int>(sizeof out->map_path) - 4 - 4 - 1;
        // The 260-byte path leaves 251 characters for the name, after 4 for "vxl/", 4 for ".vxl"
        // and 1 for the terminator.
        snprintf(out->map_path, sizeof out->map_path, "vxl/%.*s.vxl", room, name);
    }
    char mode[16];
    get_text("server:gamemode", "ctf", mode, sizeof mode);
    // Case counts: any text other than lower-case "ctf" selects mode 1, a misspelling included.
    out->mode = strcmp(mode, "ctf") == 0 ? 0 : 1;
    // As unsigned, a negative number becomes huge and ends at 32, while 0 becomes 1.
    uint32_t players = static_cast<uint32_t>(get_int("server:players", 32));
    out->max_players = players == 0 ? 1 : players > 32 ? 32 : players;
    get_text("server:name", "Nemlos Wild", out->name, sizeof out->name);
    out->register_server = get_int("server:register", 0) != 0 ? 1 : 0;
}

void reset_config()
{
    if (server_config) iniparser_freedict(server_config);
    // Cleared after the free so that the next load or reset does not free the dictionary again.
    server_config = nullptr;
    config_language = 0;
    config_interactive = 0;
    config_logging = 0;
    cap_limit = 3;
    fog_colour[0] = fog_colour[1] = fog_colour[2] = 127;
    teams[0] = TeamInfo{"Team 1", {196, 0, 0}};
    teams[1] = TeamInfo{"Team 2", {0, 196, 0}};
    snprintf(master_host_name, sizeof master_host_name, "%s", DEFAULT_MASTER_HOST);
    snprintf(ip_echo_host_name, sizeof ip_echo_host_name, "%s", DEFAULT_IP_ECHO_HOST);
}
