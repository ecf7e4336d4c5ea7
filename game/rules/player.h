#pragma once
#include "world/types.h"

#include <cstdint>
#include <enet/enet.h>

constexpr int MAX_PLAYERS = 32;

constexpr int32_t TEAM_NONE = -1; // connected but not joined
constexpr int32_t TEAM_1 = 0;
constexpr int32_t TEAM_2 = 1;

constexpr int32_t TOOL_SPADE = 0;
constexpr int32_t TOOL_BLOCK = 1;
constexpr int32_t TOOL_GUN = 2; // the only tool that fires
constexpr int32_t TOOL_GRENADE = 3;

constexpr int32_t WEAPON_SEMI = 0;
constexpr int32_t WEAPON_SMG = 1;
constexpr int32_t WEAPON_SHOTGUN = 2;
constexpr int WEAPON_COUNT = 3;

// Hit types, the index into WeaponInfo::damage.
constexpr int32_t HIT_TORSO = 0;
constexpr int32_t HIT_HEAD = 1;
constexpr int32_t HIT_ARMS = 2;
constexpr int32_t HIT_LEGS = 3;
constexpr int HIT_TYPE_COUNT = 4;

constexpr int32_t MAX_BLOCKS = 50;
constexpr int32_t MAX_GRENADES = 3;
constexpr int32_t MAX_HEALTH = 100;

// One player slot. Flags are int32 holding 0 or 1. The time stamps on the
// server clock are doubles like the clock itself; the wall-clock ones are
// whole calendar seconds.
struct Player {
    Vec3 position; // physics reference point, near the top of the body
    Vec3 eye;      // equal to position except while z lags after a step-up
    Vec3 velocity; // blocks per 1/32 s, z positive downward
    Vec3 right;
    Vec3 up;
    Vec3 forward; // as the client sent it, not normalised
    int32_t team;
    int32_t weapon; // always 0..WEAPON_COUNT-1
    int32_t input_forward;
    int32_t input_back;
    int32_t input_left;
    int32_t input_right;
    int32_t input_jump; // consumed by the physics on its next step
    int32_t input_crouch;
    int32_t input_sneak;
    int32_t input_fire;
    int32_t tool;
    uint32_t block_colour; // 0x00RRGGBB
    int32_t alive;
    int32_t connected;
    int32_t airborne;
    int32_t wading;
    int32_t kills;
    int32_t blocks;
    int32_t clip_ammo;
    int32_t reserve_ammo;
    int32_t grenades;
    int32_t health;
    double next_shot_time;     // server clock
    double reload_end_time;    // server clock of the next reload step; 0 = not reloading
    double climb_time;         // server clock of the last step-up
    int64_t respawn_time;      // wall clock
    int64_t grief_time;        // wall clock
    int64_t next_restock_time; // wall clock
    int32_t id;                // the slot index; the peer's data points here
    int32_t admin;
    int32_t spam_count;
    ENetPeer* peer;
    char name[16]; // at most 15 characters, always terminated
};

extern Player players[MAX_PLAYERS];

// Joined: connected and on a team (an admitted player who has not joined is
// TEAM_NONE). Only joined players are in the audiences of the send functions.
inline bool is_joined(const Player& player)
{
    return player.connected != 0 && player.team >= 0;
}

// The players the rules count: connected, alive and on one of the two teams.
inline bool is_live_joined(const Player& player)
{
    return player.connected != 0 && player.alive != 0 && (player.team == TEAM_1 || player.team == TEAM_2);
}

// The fields of a weapon row the server reads.
struct WeaponInfo {
    int32_t damage[HIT_TYPE_COUNT]; // by hit type
    float fire_interval;            // seconds between shots
    float reload_time;              // a whole-clip reload, or one shell
    int32_t clip_size;
    int32_t reserve_size;      // rounds given at a restock
    int32_t reload_whole_clip; // 1: one step fills the clip; 0: one round per step
};

extern const WeaponInfo weapons[WEAPON_COUNT];

// Fills the record of a client that joins; peer is left as the connect set it.
void init_player(Player& player, int32_t id, int32_t team, int32_t weapon, int32_t tool, int32_t kills,
                 uint32_t block_colour, const char* name);
// Places joined player id on the ground of column (x, y), alive and restocked.
// Sends nothing: the caller announces the spawn.
void spawn_player(int32_t id, float x, float y);
void restock_player(Player& player);
// Seconds a dead player waits, by game mode.
int64_t respawn_delay();
void set_player_team(Player& player, int32_t team);

// 1 when a and b differ by more than distance on any one axis.
int32_t exceeds_axis_distance(const Vec3& a, const Vec3& b, float distance);

// The round reset's part: nobody on a team, nobody with kills.
void clear_teams_and_kills();
// Every slot free and zero, as in a fresh process.
void reset_players();

// All 32 slot ids, highest kills first, equal kills in ascending id order.
extern int32_t player_ranking[MAX_PLAYERS];
void rank_players_by_kills();
