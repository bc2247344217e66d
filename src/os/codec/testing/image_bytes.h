// For tests: little-endian fields of hand-written image files, and pixels
// read back from decoded frames.
#pragma once

#include <cstdint>
#include <vector>

#include "os/codec/codec.h"

namespace os::codec::testing {

inline void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// A w x h straight RGBA frame of zeros, rows without padding.
inline Frame blank_frame(uint32_t w, uint32_t h) {
  Frame f;
  f.width = w;
  f.height = h;
  f.stride = w * 4;
  f.format = PixelFormat::rgba_straight;
  f.pixels.resize(static_cast<size_t>(w) * h * 4);
  return f;
}

// The straight RGBA pixel at (x, y) as 0xRRGGBBAA.
inline uint32_t rgba_at(const Frame& f, uint32_t x, uint32_t y) {
  const uint8_t* p = f.pixels.data() + static_cast<size_t>(y) * f.stride + x * 4;
  return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

}  // namespace os::codec::testing
