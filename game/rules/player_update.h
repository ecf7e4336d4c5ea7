#pragma once
#include <cstdint>

// Once per tick, after the network service and the wall-clock work: every
// joined player is respawned when his second has come (dead) or moved, hurt
// by his fall, paced in his shooting and advanced in his reload (alive), in
// slot order; then the mode's rules run and, on a new wall-clock second,
// every position goes out. now is the tick's wall-clock second, new_second 1
// in the first tick of a second.
void update_players(int64_t now, int32_t new_second);
// One step of player id's reload: a whole clip at once, or one round, with
// the next step scheduled while the clip is short and the reserve not empty.
void reload_step(int32_t id);
