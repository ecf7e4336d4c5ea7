#pragma once
// The map as a client takes it in: a start message announcing the size of
// the compressed stream, then chunks inflated one by one as they arrive, and
// at the end a walk over the columns that proves the stream is a whole map.
#include <cstddef>
#include <cstdint>
#include <vector>
#include <zlib.h>

constexpr int32_t MAP_SIDE = 512;
constexpr int32_t MAP_COLUMN_COUNT = MAP_SIDE * MAP_SIDE;
// No map can inflate to more than the server's column store holds.
constexpr size_t MAP_BYTES_LIMIT = 16u * 1024u * 1024u;

constexpr int MAP_PENDING = 0;  // more chunks to come
constexpr int MAP_COMPLETE = 1; // every announced byte arrived and the stream ended
constexpr int MAP_FAILED = -1;  // framing, zlib or size error; the download is over

struct MapDownload {
    z_stream zs;
    int zs_open;                // inflateInit done, inflateEnd owed
    uint32_t announced;         // compressed bytes the start message announced
    uint32_t received;          // compressed bytes taken so far
    int stream_ended;           // zlib reported the end of the stream
    int state;                  // MAP_PENDING, MAP_COMPLETE or MAP_FAILED
    std::vector<uint8_t> bytes; // the inflated map
};

// Zero, with no stream open. Call once before first use.
void map_download_init(MapDownload& d);
// Ends any stream and frees the inflated bytes.
void map_download_reset(MapDownload& d);
// A MSG_MAP_START record (the whole packet): starts a new download,
// forgetting any earlier one. Gives the new state.
int map_download_start(MapDownload& d, const uint8_t* data, size_t length);
// A MSG_MAP_CHUNK record (the whole packet, type byte included).
int map_download_chunk(MapDownload& d, const uint8_t* data, size_t length);

// Walks the span lists of all columns in index order (y * 512 + x): 1 when
// the bytes hold exactly MAP_COLUMN_COUNT well-formed columns and nothing
// after them, else 0. When tops is given, tops[index] gets each column's
// first solid z.
int map_column_tops(const uint8_t* map, size_t length, uint8_t* tops);
