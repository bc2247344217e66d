// For tests and benchmarks: little-endian fields of hand-written image
// files, frames made pixel by pixel, and pixels read back from decoded
// frames.
#pragma once

#include <cstdint>
#include <cstring>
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

// A w x h straight BGRA frame, rows without padding, whose pixel (x, y) is
// `colour(x, y)` as it lies in memory (one uint32_t: 0xAARRGGBB).
template <class Colour>
Frame bgra_frame_of(uint32_t w, uint32_t h, Colour colour) {
  Frame f;
  f.width = w;
  f.height = h;
  f.stride = w * 4;
  f.format = PixelFormat::bgra_straight;
  f.pixels.resize(static_cast<size_t>(f.stride) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      std::memcpy(f.pixels.data() + static_cast<size_t>(y) * f.stride + x * 4, &c, 4);
    }
  }
  return f;
}

// The straight RGBA pixel at (x, y) as 0xRRGGBBAA.
inline uint32_t rgba_at(const Frame& f, uint32_t x, uint32_t y) {
  const uint8_t* p = f.pixels.data() + static_cast<size_t>(y) * f.stride + x * 4;
  return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

}  // namespace os::codec::testing
