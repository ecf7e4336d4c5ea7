#pragma once
#include <cstdint>

// Detection and removal of solid pieces that no longer reach the ground. A
// piece is grounded when side contact between spans of horizontally adjacent
// in-map columns (no wrap) leads to the last span of some column. The tables
// of the search lie in floating_internal.h.

// The floating-structure work of one tick, after every block action of it.
void update_world();
// The same over the whole map, row by row, after a map load.
void remove_all_floating();

// Back to the start state: no candidates, no records, every bucket cleared
// at the next pass.
void reset_floating_structures();
