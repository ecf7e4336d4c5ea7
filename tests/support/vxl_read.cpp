/*
 * Decodes a map stream into a solid mask and a colour table per column. One offset runs through
 * all the columns: each starts where the one before ended, and the last must end exactly at the
 * stream's end.
 */
#include "vxl_read.h"

#include <cstring>

namespace {

constexpr size_t COLUMNS = 512 * 512;

uint64_t levels(int32_t from, int32_t to) // [from, to)
{
    uint64_t bits = 0;
    for (int32_t z = from; z < to && z < 64; z++) bits |= uint64_t{1} << z;
    return bits;
}

uint32_t word_at(const std::vector<uint8_t>& s, size_t at)
{
    uint32_t v;
    memcpy(&v, s.data() + at, 4);
    return v;
}

// One column from `at`; false when it runs past the stream or is malformed.
bool read_column(const std::vector<uint8_t>& s, size_t& at, ReadColumn& c)
{
    for (;;) {
        if (at + 4 > s.size()) return false;
        const int32_t length = s[at], top = s[at + 1], top_end = s[at + 2];
        const int32_t tops = top_end - top + 1;
        if (top > 63 || tops < 0 || at + 4 + 4 * static_cast<size_t>(tops) > s.size()) return false;
        for (int32_t i = 0; i < tops; i++) c.colour[top + i] = word_at(s, at + 4 + 4 * i);
        // Length 0 marks the column's last span: solid down to level 63, with no bottom colours.
        if (length == 0) {
            c.solid |= levels(top, 64);
            at += 4 + 4 * static_cast<size_t>(tops);
            return true;
        }
        const size_t next = at + 4 * static_cast<size_t>(length);
        // The length counts the header word and both colour lists. Length 4 with tops 10..11
        // leaves 4 - 1 - 2 = 1 bottom colour; if the next header's air starts at 20, that colour
        // is level 19's and 10..19 are solid.
        const int32_t bottoms = length - 1 - tops;
        if (bottoms < 0 || next + 4 > s.size()) return false;
        const int32_t next_air = s[next + 3];
        if (next_air - bottoms < top) return false;
        c.solid |= levels(top, next_air);
        for (int32_t i = 0; i < bottoms; i++)
            c.colour[next_air - bottoms + i] = word_at(s, at + 4 + 4 * (tops + i));
        at = next;
    }
}

} // namespace

std::vector<ReadColumn> read_map_columns(const std::vector<uint8_t>& stream)
{
    std::vector<ReadColumn> columns(COLUMNS);
    size_t at = 0;
    for (ReadColumn& c : columns)
        if (!read_column(stream, at, c)) return {};
    if (at != stream.size()) return {};
    return columns;
}
