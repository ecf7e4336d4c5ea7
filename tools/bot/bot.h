#pragma once
// One bot: its connection, what it knows of the game, and its script's state.
#include "bot_options.h"
#include "bot_random.h"
#include "map_download.h"
#include "spam_budget.h"
#include "world/types.h"

#include <cstdint>
#include <enet/enet.h>

constexpr int BOT_SLOTS = 32;
// Byte 0 values, plus one entry for empty packets.
constexpr int BOT_COUNTED_IDS = 257;

// What a client knows of its weapons: how fast it fires and reloads.
struct BotWeapon {
    float fire_interval; // seconds between shots
    float reload_time;   // seconds for a whole clip, or per shell
    int clip_size;
    int whole_clip; // 1: one step refills the clip; 0: shell by shell
};
extern const BotWeapon bot_weapons[3];

struct OtherPlayer {
    int known; // announced by an existing-player or create-player message
    int team;
    int alive;
    int have_position;
    Vec3 position;
    char name[16];
};

struct BotStats {
    uint64_t sent[BOT_COUNTED_IDS];
    uint64_t received[BOT_COUNTED_IDS];
    uint64_t sent_bytes;
    uint64_t received_bytes;
    uint64_t map_compressed_bytes; // over all maps received whole
    uint64_t map_bytes;            // inflated
    int maps;                      // maps received whole and well-formed
    int map_failures;              // maps that did not arrive in time or did not inflate
    double map_wait_max;           // seconds from the start message's request to the last chunk
    int connects;                  // connections the server accepted at the ENet level
    int joins;                     // join requests sent
    int chosen_leaves;
    int dropped;         // disconnections the bot did not choose
    int corrections;     // positions the server sent back to us
    int counted_actions; // chat lines and block actions without the gun
    // What the server showed it accepted from us.
    int spawns;          // our own create-player messages: joins and respawns taken
    int hurt_by_players; // health messages with a player as the source
    int kills;           // kills by our gun or grenade
    int own_blocks;      // block actions the server relayed under our id
    int system_lines;    // server lines to us (warnings, refusals)
};

struct Bot {
    const BotOptions* options;
    BotRandom rng;
    BotStats stats;
    double start_time; // steady seconds at start
    double end_time;

    // Connection.
    ENetHost* host;
    ENetPeer* peer;
    int connected;
    int leaving; // we asked for the disconnect
    double connect_time;

    // The map and the session.
    MapDownload map;
    double map_request_time; // when the connection (or the map change) started the download
    int have_map;
    uint8_t* tops; // first solid z of each column, MAP_COLUMN_COUNT bytes
    int own_id;    // -1 until the state data names it
    int ready;     // the join burst is complete: map and state data in
    int joined;    // join request sent and not undone by a map change
    int alive;
    int team;
    int weapon;
    int tool;
    Vec3 position; // the server's last known position plus our small moves
    Vec3 anchor;   // the server's last known position
    Vec3 forward;
    Vec3 velocity;      // blocks per second on x and y, as the server's physics would give
    double last_motion; // when the position was last moved on
    uint32_t keys;
    int clip;
    int grenades;
    int blocks;
    OtherPlayer others[BOT_SLOTS];

    // Script.
    SpamBudget budget;
    int activity;
    double activity_end;
    double next_orientation;
    double next_position;
    double next_action;
    double reload_end;
    double leave_at; // when the script leaves next; 0 never
    int target;
};

// Seconds of a steady clock.
double bot_now();
// The calendar second, the clock the server's spam counter decays by.
int64_t bot_wall_second();

// Sends one message: the record's first `length` bytes with the flag, counted in the stats.
void bot_send(Bot& bot, const void* record, size_t length, uint32_t flags);
// Takes one received message into what the bot knows.
void bot_take_message(Bot& bot, const uint8_t* data, size_t length);
// Forgets the session: map, id, players (a new connection starts from nothing).
void bot_forget_session(Bot& bot);
// The first solid z of column (x, y), clamped into the map; 63 without a map.
int32_t bot_column_top(const Bot& bot, int32_t x, int32_t y);
