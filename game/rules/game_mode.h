#pragma once
#include "rules/player.h"
#include "world/types.h"

#include <cstdint>

struct StateDataMsg;

constexpr int32_t GAME_MODE_CTF = 0;
constexpr int32_t GAME_MODE_TC = 1;

// The holder of a territory that no team holds.
constexpr int32_t TEAM_NEUTRAL = 2;

constexpr int MAX_GAME_OBJECTS = 16; // the territory control state has room for 16

// Capture the flag object slots; a player of team t carries intel 1 - t and
// scores at base 2 + t.
constexpr int CTF_INTEL_TEAM1 = 0;
constexpr int CTF_INTEL_TEAM2 = 1;
constexpr int CTF_BASE_TEAM1 = 2;
constexpr int CTF_BASE_TEAM2 = 3;

// Set once at start-up with the hooks.
extern int32_t game_mode;

// Everything that differs between the two modes.
struct GameModeHooks {
    void (*init)();                        // place the objects, set the scores
    void (*settle_objects)();              // once per tick
    void (*fill_state)(StateDataMsg& msg); // game_mode byte and the mode part
    void (*update)(int64_t now);           // the mode's rules for one tick
    void (*spawn)(Player& player);         // respawn at a point the mode picks
};

extern GameModeHooks mode_hooks;

// As in a fresh process: capture the flag, no hooks, no objects, no scores,
// the default spawn areas.
void reset_game_mode();

// What both modes share beside the hooks.

// A player is gone or has died: in capture the flag the intel he carries
// drops where he stands. Called by the removal after the slot is freed and
// before the departure is announced.
void on_player_gone(int32_t id);

// The restock rule of both modes: a player short of anything is refilled and
// told, then not again before 4 wall-clock seconds have passed.
void restock_if_due(Player& player, int64_t now);

// Where a joining player of team first spawns, by game mode: capture the
// flag, the team's spawn area; territory control, the area of one of the
// territories the team holds, drawn with one random value over them in index
// order (territory 0 when it holds none); any other mode, column (256, 256).
// z is the column's top.
Vec3 pick_join_spawn_point(int32_t team);

// Mode 0 installs the capture the flag hooks, any other number territory
// control; game_mode follows. The caller then runs the init hook.
void install_game_mode(int32_t mode);

// An intel, a base or a territory.
struct GameObject {
    AreaRect area;           // territory control: where the holding team respawns
    Vec3 position;           // z is the voxel the object rests on
    int32_t players_near[2]; // territory control, by team
    int32_t holder;          // intel: carrier id or -1; territory: team or TEAM_NEUTRAL
    int32_t capture_rate;
    int32_t capturing_team;
    float capture_progress; // 0 to 1
};

extern GameObject game_objects[MAX_GAME_OBJECTS];
extern uint32_t game_object_count;
extern int32_t team_scores[2];

// Capture the flag spawn rectangles by team.
extern AreaRect spawn_areas[2];
// Where each object is placed: the spawn areas in capture the flag, the
// territory strips in territory control.
extern AreaRect placement_areas[MAX_GAME_OBJECTS];

// Moves object index one voxel towards resting on the ground: up when the
// voxel above it is solid, down when the one below it is gone. 1 when it
// moved, 0 when it rests.
int32_t settle_object(int32_t index);

// The settle hooks: every object that lies on the ground, each move told to
// every peer. A carried intel is skipped.
void ctf_settle_objects();
void tc_settle_territories();

// Tells every peer where object index lies now; team is the territory's
// holder in territory control, 0 in capture the flag.
void send_move_object(int32_t index, uint8_t team);

// The touch box: four blocks wide and high, centred 2.25 above the object's voxel.
int32_t touches_object(const Vec3& eye, const Vec3& object_position);
