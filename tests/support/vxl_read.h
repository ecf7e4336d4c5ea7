#pragma once
// Reads a map stream as a client does: the columns' span lists back to back,
// in index order (y * 512 + x).
#include <array>
#include <cstdint>
#include <vector>

struct ReadColumn {
    uint64_t solid = 0;                // bit z set for each solid level
    std::array<uint32_t, 64> colour{}; // the stored colour of each visible voxel, 0 elsewhere
};

// Every column of the stream; empty when the stream does not hold exactly
// 512 x 512 well-formed columns.
std::vector<ReadColumn> read_map_columns(const std::vector<uint8_t>& stream);

// The levels top..63 solid.
constexpr uint64_t solid_from(int32_t top)
{
    return ~uint64_t{0} << top;
}
