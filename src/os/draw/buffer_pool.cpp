/*
 * A thread-local stack of byte vectors: the one given back last is taken first, old size and bytes
 * included.
 */
#include "os/draw/buffer_pool.h"

#include <cstddef>

namespace os::draw::detail {
namespace {

constexpr size_t kPoolSize = 16;

std::vector<std::vector<uint8_t>>& pool() {
  thread_local std::vector<std::vector<uint8_t>> buffers;
  return buffers;
}

}  // namespace

std::vector<uint8_t> take_buffer() {
  auto& p = pool();
  if (p.empty()) return {};
  std::vector<uint8_t> out = std::move(p.back());
  p.pop_back();
  return out;
}

void give_back(std::vector<uint8_t>&& buffer) {
  // A vector without memory, such as a moved-from mask's, would only fill a slot.
  if (buffer.capacity() == 0) return;
  auto& p = pool();
  if (p.size() < kPoolSize) p.push_back(std::move(buffer));
}

}  // namespace os::draw::detail
