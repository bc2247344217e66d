// The CF_HDROP byte layout: a DROPFILES header (list offset 20, point 0, 0,
// non-client 0, wide 1) followed by the paths as UTF-16 (little-endian),
// each ended by a NUL, and one more NUL after the last. Encoding cuts a
// path at a NUL inside it and leaves empty paths out, since either would
// end the list early for every reader.
//
// Decoding reads blocks that other programs wrote: the header's offset is
// checked against the block before anything is read through it, a block
// whose offset points into the header or past the end has no paths, a
// narrow (non-wide) list is not read, and a path that the block ends
// before its NUL is dropped. Decoding stops at the empty path that ends
// the list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace os::clipboard {

std::vector<uint8_t> encode_file_list(std::span<const std::u16string> paths);
std::vector<std::u16string> decode_file_list(std::span<const uint8_t> block);

}  // namespace os::clipboard
