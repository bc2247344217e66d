// Inside os/draw: a per-thread pool of byte buffers for the pixel memory of
// coverage masks and rasters, so the masks and rasters of a repeated frame
// allocate nothing. At most 16 buffers are kept.
#pragma once

#include <cstdint>
#include <vector>

namespace os::draw::detail {

// A buffer from the pool (empty when the pool is), to be sized by the caller.
std::vector<uint8_t> take_buffer();
// Gives a buffer's memory back to the pool.
void give_back(std::vector<uint8_t>&& buffer);

}  // namespace os::draw::detail
