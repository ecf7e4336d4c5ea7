#include "shell/server.h"

#include "admin/removal.h"
#include "mapgen/terrain.h"
#include "platform/clock.h"
#include "platform/console_keys.h"
#include "platform/paths.h"
#include "platform/pause.h"
#include "platform/random.h"
#include "protocol/map_stream.h"
#include "rules/game_mode.h"
#include "rules/grenade.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "shell/config.h"
#include "shell/console_log.h"
#include "shell/lang.h"
#include "shell/main_loop.h"
#include "shell/master.h"
#include "shell/public_ip.h"
#include "shell/round.h"
#include "shell/server_state.h"
#include "world/edit.h"
#include "world/floating.h"
#include "world/map_file.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>

namespace {

constexpr int STRING_REGISTER_PROMPT = 0;
constexpr int STRING_CONNECTING_MASTER = 9;
constexpr int STRING_CLIENT_SHORT = 11;
constexpr int STRING_REGISTRATION_DONE = 14;
constexpr int STRING_MASTER_UNREACHABLE = 18;
constexpr int STRING_HOST_FAILED = 19;
constexpr int STRING_REGISTRATION_UNSENT = 21;
constexpr int STRING_GENERATING_MAP = 24;
constexpr int STRING_MAP_PROMPT = 31;
constexpr int STRING_PLAYERS_PROMPT = 43;
constexpr int STRING_NO_PUBLIC_IP = 46;
constexpr int STRING_CONTINUING = 47;
constexpr int STRING_MASTER_CONNECTED = 67;
constexpr int STRING_REGISTRATION_SENT = 68;
constexpr int STRING_PUBLIC_IP = 72;
constexpr int STRING_NAME_PROMPT = 73;
constexpr int STRING_ASKING_PUBLIC_IP = 74;
constexpr int STRING_HOST_CREATED = 81;
constexpr int STRING_NO_CLIENT_FILE = 90;

constexpr const char GAME_MODE_PROMPT[] = "Game mode ('ctf' or 'tc'):\n";
// A larger "client.exe" is refused as too large for memory, without trying
// (a folder of that name reports a length near 2^63 on some file systems).
constexpr long CLIENT_FILE_LIMIT = 1L << 30;

// A start failure the operator must see: the text, then "pause".
int fail_with_pause(int string, int code)
{
    server_print(get_lang_string(string));
    pause_console();
    return code;
}

// Lays the map: the caller's file, or a generated map saved as
// "vxl/lastgen.vxl" and read back. A refused file counts as none. When the
// generated map cannot be saved or read back, the store still holds it as the
// generator laid it out.
void load_start_map(FILE* map_file)
{
    shared_file = map_file;
    if (shared_file && read_map_file(shared_file)) {
        shared_file = nullptr;
        return;
    }
    server_print(get_lang_string(STRING_GENERATING_MAP));
    generate_map(static_cast<uint32_t>(wall_clock()));
    snprintf(current_map_path, sizeof current_map_path, "%s", GENERATED_MAP_PATH);
    save_map(current_map_path);
    shared_file = fopen(current_map_path, "rb");
    read_map_file(shared_file);
    shared_file = nullptr;
}

// Makes the executable's directory the working directory. 0, or -1 when the
// executable's path is unknown.
int enter_executable_directory()
{
    // Any path the platform allows, not only what fits scratch_buffer.
    char path[EXECUTABLE_PATH_BYTES];
    if (executable_path(path, EXECUTABLE_PATH_BYTES) == 0) return -1;
    char* slash = strrchr(path, '/');
    if (!slash) return 0;
    slash[slash == path ? 1 : 0] = '\0';
    set_working_directory(path); // a failure leaves the directory as it was
    return 0;
}

// ENet's defaults let every peer of this untrusted port make the server
// assemble packets of up to 32 MB and hold as much not yet taken. No message
// the server takes exceeds 113 bytes, none it sends exceeds 1024, and the
// packet limit binds sends too: four times the largest sent message refuses
// a larger packet at its first fragment. The waiting data is what ENet has
// received for a peer and the loop has not taken yet (a tick's messages, or
// those queued behind a lost reliable one): 64 KB is hundreds of the largest
// messages, and bounds all 32 peers to about 2 MB.
void limit_incoming_data(ENetHost* host)
{
    host->maximumPacketSize = 4 * 1024;
    host->maximumWaitingData = 64 * 1024;
}

// client_checksum from the whole of "client.exe": 0, or a START_ code after
// the message and the pause.
int read_client_checksum()
{
    shared_file = fopen(CLIENT_FILE_NAME, "rb");
    if (!shared_file) return fail_with_pause(STRING_NO_CLIENT_FILE, START_ERR_CLIENT_FILE);
    long length = -1;
    if (fseek(shared_file, 0, SEEK_END) == 0) length = ftell(shared_file);
    void* image = nullptr;
    bool whole = false;
    if (length >= 0 && length <= CLIENT_FILE_LIMIT && fseek(shared_file, 0, SEEK_SET) == 0) {
        image = malloc(length > 0 ? static_cast<size_t>(length) : 1);
        whole =
            image && fread(image, 1, static_cast<size_t>(length), shared_file) == static_cast<size_t>(length);
    }
    fclose(shared_file);
    shared_file = nullptr;
    if (!whole) {
        free(image);
        return fail_with_pause(STRING_CLIENT_SHORT, START_ERR_CLIENT_FILE);
    }
    ENetBuffer buffer;
    buffer.data = image;
    buffer.dataLength = static_cast<size_t>(length);
    client_checksum = enet_crc32(&buffer, 1);
    free(image);
    return 0;
}

// Connects to the server list and registers: 0, or START_ERR_GENERAL after
// the message and the pause when the registration cannot be queued. An
// unreachable server list does not stop the start.
int register_with_master(uint32_t max_players, const char* server_name)
{
    server_print(get_lang_string(STRING_CONNECTING_MASTER));
    if (connect_master(&master_host, &master_peer, master_host_name, 0, MASTER_PORT, MASTER_CONNECT_DATA,
                       1) != 0) {
        server_print(get_lang_string(STRING_MASTER_UNREACHABLE));
    } else {
        server_print(get_lang_string(STRING_MASTER_CONNECTED));
        if (send_master_registration(master_peer, max_players, server_name, scratch_buffer) != 0)
            return fail_with_pause(STRING_REGISTRATION_UNSENT, START_ERR_GENERAL);
        server_print(get_lang_string(STRING_REGISTRATION_SENT));
    }
    server_print(get_lang_string(STRING_REGISTRATION_DONE));
    server_print(get_lang_string(STRING_CONTINUING));
    return 0;
}

void report_public_ip()
{
    server_print(get_lang_string(STRING_ASKING_PUBLIC_IP));
    if (query_public_ip(scratch_buffer) != 0) {
        server_print(get_lang_string(STRING_NO_PUBLIC_IP));
        return;
    }
    server_print(get_lang_string(STRING_PUBLIC_IP, static_cast<uint32_t>(inet_addr(scratch_buffer))));
}

// The rest of a line that did not match its question.
void discard_line(FILE* in)
{
    int c;
    do c = getc(in);
    while (c != EOF && c != '\n');
}

// The rest of a word longer than its buffer.
void discard_word(FILE* in)
{
    int c;
    while ((c = getc(in)) != EOF && !isspace(c)) {
    }
    if (c != EOF) ungetc(c, in);
}

enum Answer { ANSWER_MATCHED, ANSWER_UNMATCHED, ANSWER_END };

// Shows the prompt (as text, never as a format) and reads one answer with the
// single-item pattern. An answer that does not match is thrown away to the
// end of its line.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
Answer ask(const char* prompt, const char* pattern, void* out)
{
    FILE* in = key_input ? key_input : stdin;
    console_write(prompt);
    int got = fscanf(in, pattern, out);
    if (got == 1) return ANSWER_MATCHED;
    if (got == EOF || feof(in)) return ANSWER_END;
    discard_line(in);
    return feof(in) ? ANSWER_END : ANSWER_UNMATCHED;
}
#pragma GCC diagnostic pop

// A word answer ("\n%Ns"): what does not fit its buffer is discarded.
Answer ask_word(const char* prompt, const char* pattern, char* out)
{
    Answer a = ask(prompt, pattern, out);
    if (a == ANSWER_MATCHED) discard_word(key_input ? key_input : stdin);
    return a;
}

} // namespace

int start_server(FILE* map_file, int mode, uint32_t max_players, const char* server_name, int register_server)
{
    srand15(static_cast<uint32_t>(wall_clock()));
    for (Player& p : players) p.connected = 0;
    if (alloc_edit_arena() != 0 || alloc_map_compressor() != 0) {
        if (map_file) fclose(map_file);
        return START_ERR_GENERAL;
    }
    reset_round();
    load_start_map(map_file);
    parse_map();
    start_clock(&server_clock);
    remove_all_floating();
    install_game_mode(mode);
    mode_hooks.init();
    player_count = 0;
    player_count_changed = 0;
    last_second = wall_clock();
    last_kicked_ip = 0;

    if (enet_initialize() != 0) return START_ERR_NET_INIT;
    if (enter_executable_directory() != 0) return START_ERR_GENERAL;
    if (int rc = read_client_checksum(); rc != 0) return rc;

    if (max_players > MAX_PLAYERS) max_players = MAX_PLAYERS;
    game_host = enet_host_create(&game_address, max_players, 1, 0, 0);
    if (!game_host) return fail_with_pause(STRING_HOST_FAILED, START_ERR_HOST);
    limit_incoming_data(game_host);
    enet_host_compress_with_range_coder(game_host);
    server_print(get_lang_string(STRING_HOST_CREATED));

    if (register_server) {
        if (int rc = register_with_master(max_players, server_name); rc != 0) return rc;
    } else {
        master_host = nullptr;
        master_peer = nullptr;
    }
    report_public_ip();
    return START_OK;
}

int start_server_from_config()
{
    StartSettings settings;
    read_start_settings(&settings);
    FILE* map_file = nullptr;
    if (settings.has_map) {
        snprintf(current_map_path, sizeof current_map_path, "%s", settings.map_path);
        map_file = fopen(current_map_path, "rb");
    }
    return start_server(map_file, settings.mode, settings.max_players, settings.name,
                        settings.register_server);
}

// The questions after the map. false when the input ends first.
static bool ask_start_settings(int* mode, unsigned* max_players, char (&name)[32], int* register_server)
{
    *mode = -1;
    while (*mode < 0) {
        Answer a = ask_word(GAME_MODE_PROMPT, "\n%511s", scratch_buffer);
        if (a == ANSWER_END) return false;
        if (a != ANSWER_MATCHED) continue;
        if (strcmp(scratch_buffer, "ctf") == 0) *mode = 0;
        if (strcmp(scratch_buffer, "tc") == 0) *mode = 1;
    }

    *max_players = 0;
    while (*max_players == 0 || *max_players > MAX_PLAYERS) {
        *max_players = 0;
        if (ask(get_lang_string(STRING_PLAYERS_PROMPT), "\n%u", max_players) == ANSWER_END) return false;
    }

    for (;;) {
        Answer a = ask(get_lang_string(STRING_NAME_PROMPT), "\n%31[ a-zA-Z0-9]", name);
        if (a == ANSWER_END) return false;
        if (a == ANSWER_MATCHED) break;
    }

    char answer[64] = {};
    *register_server = -1;
    while (*register_server < 0) {
        Answer a = ask_word(get_lang_string(STRING_REGISTER_PROMPT), "\n%63s", answer);
        if (a == ANSWER_END) return false;
        if (a != ANSWER_MATCHED) continue;
        char c = answer[0];
        if (c == answer_yes_upper || c == answer_yes_lower)
            *register_server = 1;
        else if (c == answer_no_upper || c == answer_no_lower)
            *register_server = 0;
    }
    return true;
}

int start_server_interactive()
{
    // The questions read whole lines: the terminal's own line editing and echo.
    restore_terminal();

    FILE* map_file = nullptr;
    for (;;) {
        snprintf(current_map_path, sizeof current_map_path, "vxl/");
        Answer a = ask(get_lang_string(STRING_MAP_PROMPT), "\n%31[ a-zA-Z0-9]", current_map_path + 4);
        if (a == ANSWER_END) return START_ERR_GENERAL;
        if (a != ANSWER_MATCHED) continue;
        if (strcmp(current_map_path + 4, "gen") == 0) break;
        strcat(current_map_path, ".vxl");
        map_file = fopen(current_map_path, "rb");
        if (map_file) break;
    }

    int mode;
    unsigned max_players;
    char name[32] = {};
    int register_server;
    if (!ask_start_settings(&mode, &max_players, name, &register_server)) {
        if (map_file) fclose(map_file);
        return START_ERR_GENERAL;
    }
    return start_server(map_file, mode, max_players, name, register_server);
}

int init_kyr_server(int embedded)
{
    server_embedded = embedded;
    load_server_config();
    if (config_logging == 1) server_log = open_log(LOG_FILE_NAME);
    load_lang_strings(LANG_FILE_PREFIX, config_language);
    if (config_interactive == 1) {
        if (start_server_interactive() < 0) return INIT_ERR_CONSOLE_START;
    } else if (start_server_from_config() < 0) {
        return INIT_ERR_CONFIG_START;
    }
    return 0;
}

int run_kyr_server()
{
    LoopState state{0, 0};
    while (run_loop_pass(state) >= 0) {
    }
    if (server_embedded == 0) deinit_server();
    return 0;
}

int kyr_server(int embedded)
{
    int rc = init_kyr_server(embedded);
    if (rc < 0) return rc;
    return run_kyr_server();
}

void deinit_server()
{
    free_edit_arena();
    free_map_stream();
    free_lang_strings();
    if (master_host) {
        if (master_peer) disconnect_master(master_host, master_peer);
        enet_host_destroy(master_host);
        master_host = nullptr;
        master_peer = nullptr;
    }
    if (game_host) {
        // Connected clients are not told; their connections simply end, and
        // no slot keeps a pointer into the destroyed host.
        enet_host_destroy(game_host);
        game_host = nullptr;
        for (Player& p : players) p.peer = nullptr;
    }
    enet_deinitialize();
    if (config_logging == 1) {
        close_log(server_log);
        server_log = nullptr;
    }
}
