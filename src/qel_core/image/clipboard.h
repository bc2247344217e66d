// Image type sniffing for clipboard data: recognises a format from the first
// bytes of a buffer and reads the pixel size from its header without
// decoding. Nothing is copied and nothing is read past the buffer's end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qel_core::image {

inline constexpr std::string_view kPng = "image/png";
inline constexpr std::string_view kJpeg = "image/jpeg";
inline constexpr std::string_view kGif = "image/gif";
inline constexpr std::string_view kBmp = "image/bmp";
inline constexpr std::string_view kWebp = "image/webp";
inline constexpr std::string_view kTiff = "image/tiff";

struct SniffedImage {
  std::span<const uint8_t> bytes;
  std::string_view mime;
  uint32_t width = 0;
  uint32_t height = 0;
};

std::optional<std::string_view> sniff_image_type(std::span<const uint8_t> bytes);
// The format and pixel size, or nothing for an unknown, truncated or
// size-less (TIFF) buffer, or one declaring a side over INT32_MAX.
std::optional<SniffedImage> sniff_image(std::span<const uint8_t> bytes);

}  // namespace qel_core::image
