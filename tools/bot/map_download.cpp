/*
 * Inflates a map that arrives in packets and checks the framing of each one. Start opens a zlib
 * stream, chunk calls feed it in arrival order and append the output, and any error goes through
 * fail, after which chunks are refused until a new start. MAP_COMPLETE vouches only for the
 * compressed stream; the column walk is a separate check for the caller to run on the bytes.
 */
#include "map_download.h"

#include "protocol/messages.h"

#include <cstring>

void map_download_init(MapDownload& d)
{
    // inflateInit reads the allocator fields, and null there selects zlib's own allocators.
    memset(&d.zs, 0, sizeof d.zs);
    d.zs_open = 0;
    d.announced = 0;
    d.received = 0;
    d.stream_ended = 0;
    // Makes a chunk that comes before any start fail.
    d.state = MAP_FAILED; // nothing started
    d.bytes.clear();
}

void map_download_reset(MapDownload& d)
{
    // Must precede init, which wipes zs and would leak zlib's memory.
    if (d.zs_open) inflateEnd(&d.zs);
    map_download_init(d);
    d.bytes.shrink_to_fit();
}

static int fail(MapDownload& d)
{
    // Clearing zs_open afterwards keeps a later reset from ending the stream twice. Bytes inflated
    // so far stay until the next reset or start.
    if (d.zs_open) inflateEnd(&d.zs);
    d.zs_open = 0;
    d.state = MAP_FAILED;
    return d.state;
}

int map_download_start(MapDownload& d, const uint8_t* data, size_t length)
{
    map_download_reset(d);
    // The length is tested first, so an empty packet is never read.
    if (length != sizeof(MapStartMsg) || data[0] != MSG_MAP_START) return fail(d);
    MapStartMsg start;
    memcpy(&start, data, sizeof start);
    if (start.compressed_size == 0) return fail(d);
    if (inflateInit(&d.zs) != Z_OK) return fail(d);
    // Set only after inflateInit succeeds, so fail never ends a stream that was not opened.
    d.zs_open = 1;
    d.announced = start.compressed_size;
    d.state = MAP_PENDING;
    return d.state;
}

int map_download_chunk(MapDownload& d, const uint8_t* data, size_t length)
{
    if (d.state != MAP_PENDING) return fail(d);
    if (length < 2 || length > sizeof(MapChunkMsg) || data[0] != MSG_MAP_CHUNK) return fail(d);
    // Leaves out the type byte. received never passes announced, so the subtraction below cannot
    // wrap.
    const uint32_t piece = static_cast<uint32_t>(length - 1);
    // Every chunk but the last is full; none runs past the announced size.
    if (piece > d.announced - d.received) return fail(d);
    if (piece < MAP_CHUNK_DATA && d.received + piece != d.announced) return fail(d);
    if (d.stream_ended) return fail(d); // bytes after the end of the zlib stream
    d.zs.next_in = const_cast<Bytef*>(data + 1);
    d.zs.avail_in = piece;
    uint8_t out[16384];
    // Each turn yields at most 16384 bytes, so a piece inflating to 40000 can take turns of 16384,
    // 16384 and 7232.
    while (d.zs.avail_in > 0 && !d.stream_ended) {
        d.zs.next_out = out;
        d.zs.avail_out = sizeof out;
        const int rc = inflate(&d.zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) return fail(d);
        const size_t produced = sizeof out - d.zs.avail_out;
        // Tested before the insert, so a small stream that expands hugely cannot grow the vector
        // past the limit.
        if (d.bytes.size() + produced > MAP_BYTES_LIMIT) return fail(d);
        d.bytes.insert(d.bytes.end(), out, out + produced);
        if (rc == Z_STREAM_END)
            d.stream_ended = 1;
        else if (produced == 0 && d.zs.avail_in > 0)
            return fail(d); // no progress
    }
    // Input left over once the stream has ended is trailing garbage.
    if (d.stream_ended && d.zs.avail_in > 0) return fail(d);
    d.received += piece;
    if (d.received < d.announced) return d.state;
    if (!d.stream_ended) return fail(d); // all bytes in, stream cut short
    inflateEnd(&d.zs);
    d.zs_open = 0;
    d.state = MAP_COMPLETE;
    return d.state;
}

// Each span starts with four bytes: its length in 4-byte words, then the first and last z of its
// top run. tops needs room for MAP_COLUMN_COUNT entries and may be partly filled when the result
// is 0.
int map_column_tops(const uint8_t* map, size_t length, uint8_t* tops)
{
    size_t at = 0;
    for (int32_t column = 0; column < MAP_COLUMN_COUNT; column++) {
        if (tops != nullptr) {
            if (at + 4 > length) return 0;
            tops[column] = map[at + 1];
        }
        for (;;) {
            if (at + 4 > length) return 0;
            const uint8_t span_length = map[at];
            const uint8_t top_start = map[at + 1];
            const uint8_t top_end = map[at + 2];
            if (span_length == 0) {
                if (top_end + 1 < top_start) return 0;
                // A zero length marks the column's last span, sized by its top run: z 10 to 12
                // takes 4 + 4 * 3 = 16 bytes. An end one below the start is an empty run.
                at += 4u + 4u * static_cast<size_t>(top_end + 1 - top_start);
                break;
            }
            at += 4u * span_length;
        }
        if (at > length) return 0;
    }
    return at == length ? 1 : 0;
}
