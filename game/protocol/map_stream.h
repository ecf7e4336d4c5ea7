#pragma once
// The compressed map stream a transfer sends: the map in play serialised and
// compressed as one zlib stream (RFC 1950 header, Adler-32 trailer), which is
// all a client inflates. The serialised bytes and their stream are kept
// between transfers, so that a join storm, or a flood of connects, compresses
// once: a transfer whose serialised bytes equal the kept ones sends the kept
// stream again. No invalidation: the comparison is the rule.
#include <cstddef>
#include <cstdint>

// Allocated by the start: 0, or -1 when the compressor cannot be allocated.
int alloc_map_compressor();
// Frees the compressor and the kept bytes and stream; the shutdown calls it.
// Afterwards nothing is kept and no compressor exists.
void free_map_stream();

struct MapStream {
    const uint8_t* data;
    size_t length;
};

// Serialises the map in play (every column's span list, in index order) and
// gives its stream, compressing only when the bytes differ from the kept
// ones. The stream stays valid until the next call or free_map_stream. Ends
// the process with exit code -1 when a buffer cannot be taken, no compressor
// exists or the compression fails: a server that cannot send its map serves
// nobody.
MapStream current_map_stream();

// Compressions made since the process started; lets tests and benchmarks see
// when a transfer reused the kept stream.
extern int64_t map_compressions;
