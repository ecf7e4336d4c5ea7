#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// Lays out a map in the column store, one span per column: column i gets
// colour_count(i) top colours (1..15) reaching down to the bottom; the first
// random_columns columns get random colour bytes from seed, the rest one
// fixed colour. Returns the map stream the layout stands for: every column's
// bytes, in index order.
std::vector<uint8_t> lay_out_map(const std::function<int(int)>& colour_count, int random_columns,
                                 uint32_t seed = 1);
// Four colours in every column.
std::vector<uint8_t> lay_out_plain_map(int random_columns, uint32_t seed = 1);
