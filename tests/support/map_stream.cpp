/*
 * Checks the framing of a received map and inflates it with zlib. Both entry points take their
 * data from received_chunks, which strips the type bytes; one joins the chunks and inflates them
 * in a single call, the other keeps one inflate state and feeds it chunk by chunk. A failed EXPECT
 * records the failure but lets the code run on, so the early returns and breaks keep it off data
 * that is not there.
 */
#include "map_stream.h"

#include "protocol/messages.h"

#include <cstring>
#include <gtest/gtest.h>
#include <zlib.h>

using Bytes = std::vector<uint8_t>;

namespace {

// The chunks' data after a checked map start, one entry per chunk.
std::vector<Bytes> received_chunks(const std::vector<Bytes>& messages, size_t* used)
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
    std::vector<Bytes> chunks;
    size_t total = 0;
    size_t i = 1;
    while (total < compressed_size && i < messages.size()) {
        const Bytes& chunk = messages[i++];
        EXPECT_GE(chunk.size(), 2u);
        // With no type byte to strip, size() - 1 below would wrap around.
        if (chunk.empty()) break;
        EXPECT_EQ(chunk[0], MSG_MAP_CHUNK);
        EXPECT_LE(chunk.size(), 1024u);
        // Only the chunk that completes the total may be short: of 2000 compressed bytes the first
        // chunk carries 1023 and the second 977.
        if (total + chunk.size() - 1 < compressed_size) {
            EXPECT_EQ(chunk.size(), 1024u) << "a short chunk before the last, message " << i;
        }
        chunks.emplace_back(chunk.begin() + 1, chunk.end());
        total += chunk.size() - 1;
    }
    EXPECT_EQ(total, compressed_size);
    if (used != nullptr) *used = i;
    return chunks;
}

} // namespace

Bytes inflate_received_map(const std::vector<Bytes>& messages, size_t expected_length, size_t* used)
{
    Bytes stream;
    for (const Bytes& chunk : received_chunks(messages, used))
        stream.insert(stream.end(), chunk.begin(), chunk.end());
    Bytes map(expected_length + 1); // room for one byte too many
    uLongf length = map.size();
    // uncompress takes the buffer size in length and leaves the number of bytes written there.
    EXPECT_EQ(uncompress(map.data(), &length, stream.data(), stream.size()), Z_OK);
    map.resize(length);
    return map;
}

Bytes inflate_received_map_in_pieces(const std::vector<Bytes>& messages, size_t expected_length)
{
    std::vector<Bytes> chunks = received_chunks(messages, nullptr);
    Bytes map(expected_length + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_out = map.data();
    z.avail_out = static_cast<uInt>(map.size());
    int rc = Z_OK;
    for (size_t k = 0; k < chunks.size(); k++) {
        EXPECT_EQ(rc, Z_OK) << "the stream ended before chunk " << k;
        // Once the stream has ended or failed, later chunks have nothing to be inflated into.
        if (rc != Z_OK) break;
        z.next_in = chunks[k].data();
        z.avail_in = static_cast<uInt>(chunks[k].size());
        rc = inflate(&z, Z_NO_FLUSH);
        EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END) << "chunk " << k << ": " << rc;
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    map.resize(z.total_out);
    inflateEnd(&z);
    return map;
}
