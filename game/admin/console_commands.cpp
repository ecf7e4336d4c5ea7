/*
 * Takes the operator's keys one at a time, builds a line from them and runs it on Enter. Commands
 * remove players or grant admin, schedule a map change, set the fog or ask the server to stop. Map
 * and fog changes are stored in the server's state, answered on the console and broadcast to the
 * players. A result of -1 passes from run_console_command through console_input to tell the caller
 * to quit.
 */
#include "admin/console_commands.h"

#include "admin/command_scan.h"
#include "admin/lists.h"
#include "admin/removal.h"
#include "platform/console_keys.h"
#include "protocol/build.h"
#include "protocol/messages.h"
#include "protocol/send.h"
#include "rules/player.h"
#include "shell/config.h"
#include "shell/console_log.h"
#include "shell/lang.h"
#include "shell/main_loop.h"
#include "shell/round.h"
#include "shell/server_state.h"

#include <cstdio>
#include <cstring>

// Keeps the unfinished line between calls of console_input, which finds its end with strlen, so it
// must stay terminated.
char console_line[CONSOLE_LINE_BYTES] = {};

namespace {

constexpr int STRING_FOG_SET = 23;
constexpr int STRING_UNKNOWN_COMMAND = 34;
constexpr int STRING_NO_SUCH_MAP = 36;
constexpr int STRING_MAP_CHANGE = 41;

// Command replies go to the console only, never to the log.
void reply(const char* text)
{
    console_printf("\n%s\n", text);
}

// The slot that a line "<command> %i" names, when it is a connected one;
// else -1.
int connected_slot(const char* line, const char* command)
{
    const size_t length = strlen(command);
    int32_t id = -1;
    // Only the prefix is compared and the number may follow directly, so "kick 3" and "kick3" both
    // name slot 3.
    if (strncmp(line, command, length) != 0 || scan_number(line + length, &id, nullptr) != 1) return -1;
    if (id < 0 || id >= MAX_PLAYERS || !players[id].connected) return -1;
    return id;
}

// "fog %i %i %i": 1 with the three numbers, else 0.
int scan_fog(const char* line, int32_t* red, int32_t* green, int32_t* blue)
{
    if (strncmp(line, "fog", 3) != 0) return 0;
    const char* p = line + 3;
    // Each scan moves p past its digits for the next one. A failure part way leaves the earlier
    // numbers written, so they count only when the result is 1.
    return scan_number(p, red, &p) && scan_number(p, green, &p) && scan_number(p, blue, &p);
}

template <typename Record> void broadcast(const Record& record, size_t length = sizeof(Record))
{
    send_to_all(record_packet(record, ENET_PACKET_FLAG_RELIABLE, length));
}

void change_map(const char* word)
{
    char path[MAP_PATH_CAPACITY];
    if (strcmp(word, "reset") == 0)
        snprintf(path, sizeof path, "%s", current_map_path);
    else
        snprintf(path, sizeof path, "vxl/%s.vxl", word);
    // Opened only to see that the map exists; a wrong name leaves the current map and its schedule
    // as they were.
    FILE* file = fopen(path, "rb");
    if (!file) {
        reply(get_lang_string(STRING_NO_SUCH_MAP));
        return;
    }
    fclose(file);
    snprintf(current_map_path, sizeof current_map_path, "%s", path);
    // Only the time is set here; the map itself is not loaded in this function.
    map_change_time = last_second + MAP_CHANGE_DELAY;
    reply(get_lang_string(STRING_MAP_CHANGE, current_map_path, static_cast<int32_t>(MAP_CHANGE_DELAY)));

    // A current path longer than the message's field goes out cut to fit.
    auto msg = new_record<MapChangeMsg>(MSG_MAP_CHANGE);
    msg.delay_seconds = static_cast<uint8_t>(MAP_CHANGE_DELAY);
    copy_text_field(msg.path, current_map_path);
    broadcast(msg, text_message_length(msg));
}

void set_fog(int red, int green, int blue)
{
    // Stored blue first, the order in which the message carries it. Only the low byte is kept, so
    // 256 becomes 0 and -1 becomes 255, while the reply shows the numbers as typed.
    fog_colour[0] = static_cast<uint8_t>(blue & 0xff);
    fog_colour[1] = static_cast<uint8_t>(green & 0xff);
    fog_colour[2] = static_cast<uint8_t>(red & 0xff);
    reply(get_lang_string(STRING_FOG_SET, red, green, blue));
    auto msg = new_record<SetColourMsg>(MSG_FOG_COLOUR);
    msg.player_id = 0;
    memcpy(msg.colour, fog_colour, sizeof msg.colour);
    broadcast(msg);
}

} // namespace

// Tries the commands in turn and returns -1 only for "quit" or "exit". A kick, ban or admin line
// whose slot is not connected matches nothing further down and gets the unknown command reply.
int run_console_command(const char* line)
{
    int id;
    if ((id = connected_slot(line, "kick")) >= 0) {
        remove_player(id, REMOVE_KICK);
        return 0;
    }
    if ((id = connected_slot(line, "ban")) >= 0) {
        remove_player(id, REMOVE_BAN);
        return 0;
    }
    if ((id = connected_slot(line, "admin")) >= 0) {
        append_list_entry(ADMIN_LIST_FILE, id);
        grant_admin(id);
        return 0;
    }
    char word[CONSOLE_LINE_BYTES];
    // The blank in the format also matches no blank at all, and reading stops at the next one:
    // "map foo bar" changes to foo.
    if (sscanf(line, "map %63s", word) == 1) {
        change_map(word);
        return 0;
    }
    int32_t red, green, blue;
    if (scan_fog(line, &red, &green, &blue)) {
        set_fog(red, green, blue);
        return 0;
    }
    if (strcmp(line, "quit") == 0 || strcmp(line, "exit") == 0) return -1;
    reply(get_lang_string(STRING_UNKNOWN_COMMAND));
    return 0;
}

// Handles at most one key per call and returns at once when there is none. The result is -1 if the
// line just entered asks to quit, else 0.
int console_input()
{
    int key = getche();
    if (key == 0) return 0;
    size_t length = strlen(console_line);
    if (key == KEY_BACKSPACE) {
        if (length > 0) {
            console_line[length - 1] = '\0';
            console_printf("\n%s", console_line);
        }
        return 0;
    }
    if (key == KEY_ENTER) {
        if (length == 0) return 0;
        if (run_console_command(console_line) < 0) return -1;
        console_line[0] = '\0';
        return 0;
    }
    // The last byte is reserved for the terminator; further keys are dropped when the line is
    // full.
    if (length < CONSOLE_LINE_BYTES - 1) {
        console_line[length] = static_cast<char>(key);
        console_line[length + 1] = '\0';
    }
    return 0;
}

void reset_console()
{
    console_line[0] = '\0';
}
