#pragma once
// The chat commands: a chat line that begins with "/" is handed here instead
// of being relayed. "/help", "/ping <id>", "/votekick <id>" and the yes vote
// for everybody; "/kick <id>", "/ban <id>" and "/admin <id>" for admins.
#include "protocol/messages.h"
#include "rules/player.h"

// The reply to "/help", sent as it stands.
constexpr const char* CHAT_HELP_LINE =
    "'/help' 'ping #' 'votekick #' ADMIN CMDS:'/kick #' '/ban #' 'admin #'";

// Runs the command of msg, whose text begins with "/", for sender. The chat
// handler has counted it for the spam limit, named the sender in player_id
// and terminated the text. A command that does not apply does nothing and
// is not answered. After a command that removed the sender himself (his own
// deciding vote, an admin's kick or ban of his own id) his slot is free.
void chat_command(Player& sender, const ChatMsg& msg);

// A system line from the server (player 255, CHAT_SYSTEM) holding text as
// it stands, cut after 109 characters: to one player, or with no player to
// every peer.
void send_system_line(const char* text, const Player* to);
