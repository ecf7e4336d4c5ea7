#include "world/block_actions.h"

#include "world/edit_internal.h"
#include "world/floating_internal.h"
#include "world/map_file.h"
#include "world/queries.h"

#include <algorithm>
#include <cstring>

BlockDamage block_damage[BLOCK_DAMAGE_SLOTS];
int32_t block_damage_head = 0;
int32_t block_damage_count = 0;

// Levels 62 and 63 are never removed by the three-block and cube destroys.
constexpr int32_t DESTROY_Z_LIMIT = 62;

void build_block(BlockPos pos, uint32_t colour)
{
    build_colour = colour | 0x7f000000u;
    voxel_colour_fn = make_build_colour;
    clear_block_damage(pos);
    add_solid_range(edit_column(pos.x, pos.y), pos.z, pos.z + 1);
    finish_edit();
}

static void set_edit_box(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t z0, int32_t z1)
{
    edit_x0 = x0;
    edit_x1 = x1;
    edit_y0 = y0;
    edit_y1 = y1;
    edit_z0 = z0;
    edit_z1 = z1;
}

// Every destroy ends here, after its edit.
static void finish_destroy()
{
    finish_edit();
    collect_float_candidates();
}

// The destroys of one column: the box is [z0, z1) of it.
static void destroy_in_column(BlockPos pos, int32_t z0, int32_t z1)
{
    set_edit_box(pos.x, pos.x + 1, pos.y, pos.y + 1, z0, z1);
    voxel_colour_fn = make_dirt_colour;
    remove_solid_range(edit_column(edit_x0, edit_y0), edit_z0, edit_z1);
    finish_destroy();
}

void destroy_block(BlockPos pos)
{
    destroy_in_column(pos, pos.z, pos.z + 1);
}

void destroy_three_blocks(BlockPos pos)
{
    destroy_in_column(pos, std::max(pos.z - 1, 0), std::min(pos.z + 2, DESTROY_Z_LIMIT));
}

void destroy_block_cube(BlockPos pos)
{
    set_edit_box(std::max(pos.x - 1, 0), std::min(pos.x + 2, MAP_WIDTH), std::max(pos.y - 1, 0),
                 std::min(pos.y + 2, MAP_WIDTH), std::max(pos.z - 1, 0),
                 std::min(pos.z + 2, DESTROY_Z_LIMIT));
    voxel_colour_fn = make_dirt_colour;
    for (int32_t y = edit_y0; y < edit_y1; y++)
        for (int32_t x = edit_x0; x < edit_x1; x++) remove_solid_range(edit_column(x, y), edit_z0, edit_z1);
    finish_destroy();
}

static bool holds(const BlockDamage& d, BlockPos pos)
{
    return d.x == pos.x && d.y == pos.y && d.z == pos.z;
}

// Ring position k (0 = the oldest) as a slot.
static int32_t damage_slot(int32_t k)
{
    return (block_damage_head + k) % BLOCK_DAMAGE_SLOTS;
}

// The oldest entry takes the place of the one dropped.
static void drop_damage_entry(int32_t slot)
{
    block_damage[slot] = block_damage[block_damage_head];
    block_damage_head = (block_damage_head + 1) % BLOCK_DAMAGE_SLOTS;
    block_damage_count--;
}

static void restore_entry_colour(const BlockDamage& d)
{
    restore_damaged_colour(d.x, d.y, d.z, d.old_colour);
}

void clear_block_damage(BlockPos pos)
{
    for (int32_t k = 0; k < block_damage_count; k++) {
        int32_t slot = damage_slot(k);
        if (holds(block_damage[slot], pos)) {
            drop_damage_entry(slot);
            return;
        }
    }
}

int damage_block(BlockPos pos, double t)
{
    if (pos.z >= DESTROY_Z_LIMIT) return 0;
    // Only a stored colour is darkened: for a hidden voxel the slot query names
    // bytes that belong to another span or column.
    VoxelColour* colour =
        find_voxel_colour(pos.x, pos.y, pos.z) ? get_voxel_colour_slot(pos.x, pos.y, pos.z) : nullptr;
    for (int32_t k = 0; k < block_damage_count; k++) {
        BlockDamage& d = block_damage[damage_slot(k)];
        if (!holds(d, pos)) continue;
        if (colour) darken_colour(colour);
        d.hits++;
        d.expires = t + 10.0;
        return d.hits == 3 ? 1 : 0;
    }
    if (!colour) return 0;
    int32_t slot = damage_slot(block_damage_count);
    if (block_damage_count == BLOCK_DAMAGE_SLOTS) {
        restore_entry_colour(block_damage[block_damage_head]);
        block_damage_head = (block_damage_head + 1) % BLOCK_DAMAGE_SLOTS;
    } else {
        block_damage_count++;
    }
    BlockDamage& d = block_damage[slot];
    d.x = pos.x;
    d.y = pos.y;
    d.z = pos.z;
    memcpy(&d.old_colour, colour, 4);
    d.hits = 1;
    d.expires = t + 10.0;
    darken_colour(colour);
    return 0;
}

void expire_block_damage(double t)
{
    // Dropping moves the oldest entry, already looked at, into the freed slot
    // and advances the head, so position k then names the next unseen entry.
    for (int32_t k = 0; k < block_damage_count;) {
        int32_t slot = damage_slot(k);
        if (block_damage[slot].expires < t) {
            restore_entry_colour(block_damage[slot]);
            drop_damage_entry(slot);
        } else {
            k++;
        }
    }
}

void reset_block_damage()
{
    for (BlockDamage& d : block_damage) d = BlockDamage{};
    block_damage_head = 0;
    block_damage_count = 0;
}
