#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The map start and the chunks at the front of a client's messages, checked
// for their framing (padding, chunk sizes, the total against the start's
// compressed size); gives the inflated stream, which is at most one byte
// longer than expected_length when the stream holds too much. *used is the
// index of the first message after the map.
std::vector<uint8_t> inflate_received_map(const std::vector<std::vector<uint8_t>>& messages,
                                          size_t expected_length, size_t* used = nullptr);

// The same stream fed to zlib's inflate one chunk's data (1023 bytes, the
// last one shorter) at a time, as a client inflates it while the chunks
// arrive. Expects the stream to end exactly with its last chunk; what it
// gives back may again run one byte past expected_length.
std::vector<uint8_t> inflate_received_map_in_pieces(const std::vector<std::vector<uint8_t>>& messages,
                                                    size_t expected_length);
