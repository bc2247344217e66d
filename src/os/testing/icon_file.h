// Test fixture: writes an .ico file of PNG entries, each a square of one
// straight RGBA colour (0xAABBGGRR, the bytes in memory order).
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "os/codec/codec.h"

namespace os::testing {

// A square PNG of one straight RGBA colour.
inline std::vector<uint8_t> solid_png(uint32_t size, uint32_t rgba) {
  codec::Frame f;
  f.width = f.height = size;
  f.stride = size * 4;
  f.format = codec::PixelFormat::rgba_straight;
  for (uint32_t i = 0; i < size * size; ++i) {
    for (int c = 0; c < 4; ++c) f.pixels.push_back(static_cast<uint8_t>(rgba >> (8 * c)));
  }
  return *codec::encode_png(f);
}

// Writes the icon at `path`: one entry per (side, colour), in order.
inline void write_icon_file(const std::string& path, std::span<const std::pair<uint32_t, uint32_t>> entries) {
  auto put_le = [](std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::vector<std::vector<uint8_t>> images;
  for (const auto& [size, colour] : entries) images.push_back(solid_png(size, colour));
  std::vector<uint8_t> ico;
  put_le(ico, 0, 2), put_le(ico, 1, 2), put_le(ico, static_cast<uint32_t>(entries.size()), 2);
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (size_t i = 0; i < images.size(); ++i) {
    put_le(ico, entries[i].first, 1), put_le(ico, entries[i].first, 1), put_le(ico, 0, 1), put_le(ico, 0, 1);
    put_le(ico, 1, 2), put_le(ico, 32, 2), put_le(ico, static_cast<uint32_t>(images[i].size()), 4);
    put_le(ico, offset, 4);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
}

}  // namespace os::testing
