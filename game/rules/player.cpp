/*
 * Holds the table of player slots and moves each record through its stages. A join fills the
 * record with init_player, and every later life goes through spawn_player, which rewrites
 * position, view, inputs, timers and supplies but keeps team, weapon, kills and name. Both end in
 * restock_player, which reads the weapon's row, so the weapon must be set first. The ranking is a
 * snapshot that goes stale as kills change, until it is sorted again.
 */
#include "rules/player.h"

#include "rules/game_mode.h"
#include "world/queries.h"

#include <cmath>
#include <cstring>

Player players[MAX_PLAYERS];

// Rows are indexed by Player::weapon, so their order must follow the WEAPON_ constants.
const WeaponInfo weapons[WEAPON_COUNT] = {
    // damage: torso, head, arms, legs
    {{49, 100, 33, 33}, 0.5f, 2.5f, 10, 50, 1}, // WEAPON_SEMI
    {{24, 75, 16, 16}, 0.1f, 2.5f, 30, 120, 1}, // WEAPON_SMG
    {{19, 33, 14, 14}, 1.0f, 0.5f, 6, 48, 0},   // WEAPON_SHOTGUN
};

int32_t player_ranking[MAX_PLAYERS];

// Keys held in an earlier life must not act in the next one; a leftover crouch would also make the
// physics use the crouched offset at a standing spawn height.
static void clear_inputs(Player& player)
{
    player.input_forward = 0;
    player.input_back = 0;
    player.input_left = 0;
    player.input_right = 0;
    player.input_jump = 0;
    player.input_crouch = 0;
    player.input_sneak = 0;
    player.input_fire = 0;
}

// At most 15 characters, always terminated, whatever the client sent.
static void copy_name(char (&dest)[16], const char* name)
{
    // Zeroing all 16 bytes first supplies the terminator, since the loop stops at index 14, and
    // wipes the rest of a longer old name. A null name gives an empty one.
    std::memset(dest, 0, sizeof dest);
    for (size_t i = 0; name && i < sizeof dest - 1 && name[i]; i++) dest[i] = name[i];
}

void restock_player(Player& player)
{
    player.blocks = MAX_BLOCKS;
    player.clip_ammo = weapons[player.weapon].clip_size;
    player.reserve_ammo = weapons[player.weapon].reserve_size;
    player.grenades = MAX_GRENADES;
    player.health = MAX_HEALTH;
}

void init_player(Player& player, int32_t id, int32_t team, int32_t weapon, int32_t tool, int32_t kills,
                 uint32_t block_colour, const char* name)
{
    // A placeholder position: the join handler spawns the player at once.
    player.position = {256.0f, 256.0f, 128.0f};
    player.eye = player.position;
    player.velocity = {0.0f, 0.0f, 0.0f};
    player.right = {1.0f, 0.0f, 0.0f};
    player.up = {0.0f, 0.0f, 1.0f};
    player.forward = {0.0f, -1.0f, 0.0f};

    player.weapon = weapon;
    clear_inputs(player);
    player.tool = tool;
    player.block_colour = block_colour;
    set_player_team(player, team);

    player.alive = 1;
    player.connected = 1;
    player.wading = 0;
    player.airborne = 0;
    player.kills = kills;
    restock_player(player);

    player.next_shot_time = 0.0;
    player.reload_end_time = 0.0;
    player.climb_time = 0.0;
    player.respawn_time = 0;
    player.grief_time = 0;
    player.next_restock_time = 0;

    player.id = id;
    player.admin = 0;
    player.spam_count = 0;
    copy_name(player.name, name);
}

void spawn_player(int32_t id, float x, float y)
{
    Player& player = players[id];
    if (player.team == TEAM_1) { // facing +x
        player.right = {0.0f, 1.0f, 0.0f};
        player.forward = {1.0f, 0.0f, 0.0f};
    } else { // facing -x
        player.right = {0.0f, -1.0f, 0.0f};
        player.forward = {-1.0f, 0.0f, 0.0f};
    }
    player.up = {0.0f, 0.0f, 1.0f};

    // The feet (z + 2.25) start 0.15 above the column's top voxel; the
    // player falls onto it.
    const int32_t top = get_column_top(static_cast<int32_t>(x), static_cast<int32_t>(y));
    player.position = {x, y, static_cast<float>(top - static_cast<double>(2.4f))};
    player.eye = player.position;
    player.velocity = {0.0f, 0.0f, 0.0f};

    clear_inputs(player);
    player.tool = TOOL_GUN;
    player.block_colour = 0x7f7f7f;
    player.alive = 1;
    player.next_shot_time = 0.0;
    // Cancels a reload left pending at death, so no reload step follows the full restock.
    player.reload_end_time = 0.0;
    player.climb_time = 0.0;
    player.wading = 0;
    player.airborne = 0;
    restock_player(player);
}

void set_player_team(Player& player, int32_t team)
{
    player.team = team;
}

// The bound is inclusive: with distance 16, offsets of (16, 16, 16) still give 0. A NaN coordinate
// also counts as within, because its comparison is false.
int32_t exceeds_axis_distance(const Vec3& a, const Vec3& b, float distance)
{
    if (std::fabs(static_cast<double>(a.x) - b.x) > distance) return 1;
    if (std::fabs(static_cast<double>(a.y) - b.y) > distance) return 1;
    if (std::fabs(static_cast<double>(a.z) - b.z) > distance) return 1;
    return 0;
}

void rank_players_by_kills()
{
    for (int i = 0; i < MAX_PLAYERS; i++) player_ranking[i] = i;
    // Insertion sort; the strict comparison keeps ties in slot order. Kills 2, 5, 5 in slots 0 to
    // 2 rank as 1, 2, 0.
    for (int i = 1; i < MAX_PLAYERS; i++) {
        int32_t id = player_ranking[i];
        int j = i;
        for (; j > 0 && players[id].kills > players[player_ranking[j - 1]].kills; j--)
            player_ranking[j] = player_ranking[j - 1];
        player_ranking[j] = id;
    }
}

void clear_teams_and_kills()
{
    for (Player& p : players) {
        p.team = TEAM_NONE;
        p.kills = 0;
    }
}

void reset_players()
{
    // Unlike init_player, this also nulls peer.
    for (Player& p : players) p = Player{};
}

int64_t respawn_delay()
{
    return game_mode == GAME_MODE_TC ? 8 : 5;
}
