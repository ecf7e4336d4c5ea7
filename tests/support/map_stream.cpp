#include "map_stream.h"

#include "protocol/messages.h"

#include <cstring>
#include <gtest/gtest.h>
#include <zlib.h>

using Bytes = std::vector<uint8_t>;

Bytes inflate_received_map(const std::vector<Bytes>& messages, size_t expected_length, size_t* used)
{
    EXPECT_FALSE(messages.empty());
    if (messages.empty()) return {};
    const Bytes& start = messages[0];
    EXPECT_EQ(start.size(), sizeof(MapStartMsg));
    if (start.size() != sizeof(MapStartMsg)) return {};
    EXPECT_EQ(start[0], MSG_MAP_START);
    EXPECT_EQ(Bytes(start.begin() + 1, start.begin() + 4), Bytes(3, 0)); // padding
    uint32_t compressed_size;
    memcpy(&compressed_size, start.data() + 4, 4);
    Bytes stream;
    size_t i = 1;
    while (stream.size() < compressed_size && i < messages.size()) {
        const Bytes& chunk = messages[i++];
        EXPECT_GE(chunk.size(), 2u);
        if (chunk.empty()) break;
        EXPECT_EQ(chunk[0], MSG_MAP_CHUNK);
        EXPECT_LE(chunk.size(), 1024u);
        if (stream.size() + chunk.size() - 1 < compressed_size) {
            EXPECT_EQ(chunk.size(), 1024u) << "a short chunk before the last, message " << i;
        }
        stream.insert(stream.end(), chunk.begin() + 1, chunk.end());
    }
    EXPECT_EQ(stream.size(), compressed_size);
    if (used != nullptr) *used = i;
    Bytes map(expected_length + 1); // room for one byte too many
    uLongf length = map.size();
    EXPECT_EQ(uncompress(map.data(), &length, stream.data(), stream.size()), Z_OK);
    map.resize(length);
    return map;
}
