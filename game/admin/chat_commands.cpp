/*
 * Runs the slash commands of the chat and sends the server's own chat lines. A command is tested
 * as a yes vote first, then as help, then as a word with the id of a connected player. Vote kicks
 * and pings are open to everybody, and what remains goes to the admin commands if the sender is an
 * admin. Replies and announcements go out through send_system_line.
 */
#include "admin/chat_commands.h"

#include "admin/command_scan.h"
#include "admin/lists.h"
#include "admin/removal.h"
#include "admin/vote_kick.h"
#include "platform/clock.h"
#include "protocol/build.h"
#include "protocol/send.h"
#include "shell/lang.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int STRING_VOTES_NEEDED = 44;
constexpr int STRING_VOTE_STARTED = 88;
// The word of a command as "%s" keeps it in a 64-byte buffer.
constexpr size_t COMMAND_WORD_BYTES = 64;

// Announces the votes still missing to everybody, and stays silent once none are. The deciding
// vote can free the sender's slot, so sender must not be used afterwards.
void vote_yes(const Player& sender)
{
    const int32_t still_needed = cast_yes_vote(sender.id);
    if (still_needed > 0) send_system_line(get_lang_string(STRING_VOTES_NEEDED, still_needed), nullptr);
}

void report_ping(const Player& sender, const Player& named)
{
    // The name is an argument here, never part of the format.
    char line[CHAT_TEXT_BYTES];
    snprintf(line, sizeof line, "%s's ping: %ims", named.name, static_cast<int>(named.peer->roundTripTime));
    send_system_line(line, &sender);
}

// The admin commands; a word that is none of them does nothing.
void admin_command(const char* word, int32_t id)
{
    if (strcmp(word, "kick") == 0) {
        remove_player(id, REMOVE_KICK);
    } else if (strcmp(word, "ban") == 0) {
        remove_player(id, REMOVE_BAN);
    } else if (strcmp(word, "admin") == 0) {
        append_list_entry(ADMIN_LIST_FILE, id); // granted even when the list cannot be opened
        grant_admin(id);
    }
}

} // namespace

void send_system_line(const char* text, const Player* to)
{
    auto line = new_record<ChatMsg>(MSG_CHAT);
    line.player_id = SERVER_PLAYER_ID;
    line.chat_type = CHAT_SYSTEM;
    copy_text_field(line.text, text);
    // The length is measured from the text just copied in, so the copy has to come first.
    ENetPacket* packet = record_packet(line, ENET_PACKET_FLAG_RELIABLE, text_message_length(line));
    if (to != nullptr)
        send_to_player(*to, packet);
    else
        send_to_all(packet);
}

void chat_command(Player& sender, const ChatMsg& msg)
{
    const char* command = msg.text + 1;
    // While a vote runs only the first letter counts: with 'y' as the yes letter, "/y" and "/yes"
    // both vote. This comes before all other commands, so one starting with that letter is taken
    // as a vote too.
    if (vote_kick.target >= 0 && command[0] == answer_yes_lower) {
        vote_yes(sender);
        return;
    }
    if (strcmp(command, "help") == 0) {
        send_system_line(CHAT_HELP_LINE, &sender);
        return;
    }
    char word[COMMAND_WORD_BYTES];
    int32_t id = -1;
    // Both items are required, so "/ping" without an id returns 1 here and is ignored.
    if (scan_word_and_number(command, word, sizeof word, &id) != 2) return;
    // The range is checked before id is used as an index.
    if (id < 0 || id >= MAX_PLAYERS || !players[id].connected) return;
    const Player& named = players[id];
    if (strcmp(word, "votekick") == 0) {
        if (start_vote_kick(id, wall_clock()))
            send_system_line(get_lang_string(STRING_VOTE_STARTED, named.name), nullptr);
    } else if (strcmp(word, "ping") == 0) {
        report_ping(sender, named);
    } else if (sender.admin) {
        admin_command(word, id);
    }
}
