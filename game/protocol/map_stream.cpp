#include "protocol/map_stream.h"

#include "world/map_store.h"

#include <cstdlib>
#include <cstring>
#include <libdeflate.h>

namespace {

// libdeflate's default level: about zlib's default ratio in a third to half
// of its time.
constexpr int MAP_COMPRESSION_LEVEL = 6;

libdeflate_compressor* map_compressor = nullptr;
// The serialised map the kept stream was made from; its buffer is reused,
// growing to the longest map served.
uint8_t* kept_map = nullptr;
size_t kept_map_length = 0;
size_t kept_map_capacity = 0;
// Compressed into a buffer of the compressor's bound for the map, then cut
// to the stream's length, so that what stays is about the stream. 0 length:
// nothing kept.
uint8_t* kept_stream = nullptr;
size_t kept_stream_length = 0;
size_t kept_stream_capacity = 0;

size_t serialised_map_length()
{
    size_t total = 0;
    for (int32_t i = 0; i < MAP_COLUMNS; i++) total += static_cast<size_t>(get_column_size(column_table[i]));
    return total;
}

// Makes room for length bytes; the old contents need not survive.
void reserve(uint8_t** buffer, size_t* capacity, size_t length)
{
    if (*buffer != nullptr && *capacity >= length) return;
    free(*buffer);
    *buffer = static_cast<uint8_t*>(malloc(length > 0 ? length : 1));
    *capacity = length;
    if (*buffer == nullptr) exit(-1);
}

// Serialises the map over the kept bytes, comparing as it copies: true when
// the map is byte for byte the one the kept stream was made from.
bool serialise_over_kept_map(size_t length)
{
    bool same = kept_stream_length > 0 && length == kept_map_length;
    if (!same) reserve(&kept_map, &kept_map_capacity, length);
    uint8_t* out = kept_map;
    for (int32_t i = 0; i < MAP_COLUMNS; i++) {
        size_t n = static_cast<size_t>(get_column_size(column_table[i]));
        if (same && memcmp(out, column_table[i], n) != 0) same = false;
        if (!same) memcpy(out, column_table[i], n);
        out += n;
    }
    kept_map_length = length;
    return same;
}

} // namespace

int64_t map_compressions = 0;

int alloc_map_compressor()
{
    if (map_compressor == nullptr) map_compressor = libdeflate_alloc_compressor(MAP_COMPRESSION_LEVEL);
    return map_compressor != nullptr ? 0 : -1;
}

void free_map_stream()
{
    libdeflate_free_compressor(map_compressor);
    map_compressor = nullptr;
    free(kept_map);
    kept_map = nullptr;
    kept_map_length = 0;
    kept_map_capacity = 0;
    free(kept_stream);
    kept_stream = nullptr;
    kept_stream_length = 0;
    kept_stream_capacity = 0;
}

MapStream current_map_stream()
{
    if (map_compressor == nullptr) exit(-1);
    size_t length = serialised_map_length();
    if (!serialise_over_kept_map(length)) {
        kept_stream_length = 0; // a failure below leaves nothing that looks kept
        reserve(&kept_stream, &kept_stream_capacity, libdeflate_zlib_compress_bound(map_compressor, length));
        kept_stream_length =
            libdeflate_zlib_compress(map_compressor, kept_map, length, kept_stream, kept_stream_capacity);
        map_compressions++;
        if (kept_stream_length == 0) exit(-1);
        if (void* cut = realloc(kept_stream, kept_stream_length); cut != nullptr) {
            kept_stream = static_cast<uint8_t*>(cut);
            kept_stream_capacity = kept_stream_length;
        }
    }
    return MapStream{kept_stream, kept_stream_length};
}
