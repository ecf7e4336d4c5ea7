/*
 * Calls the resets of edits, block damage and floating structures in turn.
 */
#include "world/world_state.h"

#include "world/block_actions.h"
#include "world/edit.h"
#include "world/floating.h"

void reset_world()
{
    reset_edit_state();
    reset_block_damage();
    reset_floating_structures();
}
