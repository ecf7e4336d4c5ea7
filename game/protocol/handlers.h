#pragma once
// The message handlers. Each takes the event of a packet the dispatcher has
// checked (the sender holds a slot, the packet has data), reads the packet
// and never keeps or destroys it. A handler makes its own checks first, in
// its rule's order, then takes its record with receive_record (receive.h);
// the first failed check drops the message without any effect.
//
// A handler is called only once its row in message_list.h names it.
#include <enet/enet.h>

// The dispatcher's entry for an id the server drops.
inline void no_handler(const ENetEvent&) {}

// move_handlers.cpp: movement, input, tool and colour.
void handle_position(const ENetEvent& event);    // MSG_POSITION
void handle_orientation(const ENetEvent& event); // MSG_ORIENTATION
void handle_input(const ENetEvent& event);       // MSG_INPUT
void handle_set_tool(const ENetEvent& event);    // MSG_SET_TOOL
void handle_set_colour(const ENetEvent& event);  // MSG_SET_COLOUR and MSG_FOG_COLOUR

// combat_handlers.cpp: hit, reload, loadout and grenade.
void handle_hit(const ENetEvent& event);           // MSG_HIT
void handle_grenade(const ENetEvent& event);       // MSG_GRENADE
void handle_weapon_reload(const ENetEvent& event); // MSG_WEAPON_RELOAD
void handle_change_team(const ENetEvent& event);   // MSG_CHANGE_TEAM
void handle_change_weapon(const ENetEvent& event); // MSG_CHANGE_WEAPON

// join_handlers.cpp: join, block action and chat.
void handle_join(const ENetEvent& event);         // MSG_EXISTING_PLAYER
void handle_block_action(const ENetEvent& event); // MSG_BLOCK_ACTION
void handle_chat(const ENetEvent& event);         // MSG_CHAT
