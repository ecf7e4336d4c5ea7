#pragma once
#include "world/types.h"

#include <cstdint>

// The only ways players and grenades change the map. Each runs one complete
// edit; none checks its position (the callers do) and none sends anything.

// Adds [z, z + 1) in column (x, y) with the player's colour (0x00RRGGBB),
// jittered, at full shade. Leaves the edit box alone.
void build_block(BlockPos pos, uint32_t colour);
// Removes [z, z + 1).
void destroy_block(BlockPos pos);
// Removes [max(z - 1, 0), min(z + 2, 62)) in column (x, y).
void destroy_three_blocks(BlockPos pos);
// Removes the 3 x 3 x 3 box around pos, clamped to the map (no wrap) and to z
// 0..61; the recompile still reaches its face neighbours across the edges.
void destroy_block_cube(BlockPos pos);

// A ring of damaged voxels and their colours before the first hit. Nothing in
// the server damages blocks yet; building clears an entry at its position.
constexpr int32_t BLOCK_DAMAGE_SLOTS = 32;
struct BlockDamage {
    int32_t x;
    int32_t y;
    int32_t z;
    uint32_t old_colour;
    int32_t hits;
    double expires; // server clock
};
extern BlockDamage block_damage[BLOCK_DAMAGE_SLOTS];
extern int32_t block_damage_head; // the oldest entry
extern int32_t block_damage_count;

void clear_block_damage(BlockPos pos);
// Darkens the voxel's colour and counts a hit; 1 when the hits just reached 3.
int damage_block(BlockPos pos, double t);
// Restores and drops every entry whose time ran out before t.
void expire_block_damage(double t);
// No damaged voxel.
void reset_block_damage();
