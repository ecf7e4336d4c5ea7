#pragma once
#include <cstdint>

// The carrier id leaves the game or dies: the enemy intel he carries falls
// where he stands and every peer is told. Nothing happens when he carries none.
void drop_intel(int32_t id);
