/*
 * Recognises an image format from its first bytes and reads the width and height from the header
 * without decoding any pixels. sniff_image asks sniff_image_type for the format, then reads the
 * size at that format's offsets, through webp_size or jpeg_size where the place varies. The be and
 * le readers do not check bounds, so each caller must compare the length first.
 */
#include "qel_core/image/clipboard.h"

#include <cstdint>
#include <limits>

namespace qel_core::image {

namespace {

using SniffedBytes = std::span<const uint8_t>;

bool starts(SniffedBytes b, size_t at, std::string_view s) {
  if (b.size() < at + s.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (b[at + i] != static_cast<uint8_t>(s[i])) return false;
  }
  return true;
}
uint32_t be16(SniffedBytes b, size_t at) { return (uint32_t{b[at]} << 8) | b[at + 1]; }
uint32_t be32(SniffedBytes b, size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
uint32_t le16(SniffedBytes b, size_t at) { return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8); }
uint32_t le24(SniffedBytes b, size_t at) { return le16(b, at) | (uint32_t{b[at + 2]} << 16); }
uint32_t le32(SniffedBytes b, size_t at) { return le24(b, at) | (uint32_t{b[at + 3]} << 24); }
// |v| of a little-endian i32, without overflow at the minimum.
uint32_t abs_le_i32(SniffedBytes b, size_t at) {
  uint32_t v = le32(b, at);
  // Negating as unsigned turns 0xFFFFFFFE (-2) into 2. The minimum stays 0x80000000, which
  // sniff_image then refuses as too large. A BMP height is negative when its rows run from the top
  // down.
  return (v & 0x80000000u) ? 0u - v : v;
}

struct Size {
  uint32_t width, height;
};

std::optional<Size> webp_size(SniffedBytes b) {
  if (b.size() < 16 || !starts(b, 12, "VP8")) return std::nullopt;
  switch (b[15]) {
    case 'X':  // extended
      if (b.size() < 30) return std::nullopt;
      // Both sides are stored less one in 24 bits, so a stored 0 means 1.
      return Size{le24(b, 24) + 1, le24(b, 27) + 1};
    case 'L': {  // lossless
      if (b.size() < 25) return std::nullopt;
      uint32_t v = le32(b, 21);
      // Two 14-bit fields, each a side less one: v = 0xC001 gives width 1 + 1 = 2 and height 3 + 1
      // = 4.
      return Size{(v & 0x3FFF) + 1, ((v >> 14) & 0x3FFF) + 1};
    }
    case ' ':  // lossy
      if (b.size() < 30) return std::nullopt;
      return Size{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    default:
      return std::nullopt;
  }
}

bool is_frame_header(uint8_t marker) {
  // The three markers left out lie in the range but do not start a frame, so their bytes must not
  // be read as a size.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<Size> jpeg_size(SniffedBytes b) {
  const size_t n = b.size();
  if (n < 12) return std::nullopt;
  // Skips the two-byte start marker; from here on p stands at the 0xFF of a segment.
  size_t p = 2;
  for (;;) {
    if (p + 4 > n || b[p] != 0xFF) return std::nullopt;
    uint8_t marker = b[p + 1];
    size_t length = be16(b, p + 2);
    if (is_frame_header(marker)) {
      if (p + 9 > n) return std::nullopt;
      // Marker, length and a precision byte take five bytes, then comes the height and, after it,
      // the width.
      return Size{be16(b, p + 7), be16(b, p + 5)};
    }
    if (!(p + length + 11 < n)) return std::nullopt;
    // The length counts its own two bytes but not the marker's, hence + 2. Even a length of 0
    // moves p forward, so the loop ends.
    p += length + 2;
  }
}

}  // namespace

std::optional<std::string_view> sniff_image_type(SniffedBytes b) {
  const size_t n = b.size();
  if (n >= 4 && b[0] == 0x89 && starts(b, 1, "PNG")) return kPng;
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return kJpeg;
  if (starts(b, 0, "GIF8")) return kGif;
  if (n >= 2 && b[0] == 'B') return b[1] == 'M' ? std::optional(kBmp) : std::nullopt;
  if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 0x2A && b[3] == 0x00) ||
                 (b[0] == 'M' && b[1] == 'M' && b[2] == 0x00 && b[3] == 0x2A))) {
    return kTiff;
  }
  if (n >= 12 && starts(b, 0, "RIFF") && starts(b, 8, "WEBP")) return kWebp;
  return std::nullopt;
}

std::optional<SniffedImage> sniff_image(SniffedBytes b) {
  std::optional<std::string_view> mime = sniff_image_type(b);
  if (!mime) return std::nullopt;
  // Stays empty for a header cut short and for TIFF, which has no branch below; sniff_image then
  // returns nullopt though the type was recognised.
  std::optional<Size> size;
  if (*mime == kPng) {
    if (b.size() >= 24) size = Size{be32(b, 16), be32(b, 20)};
  } else if (*mime == kGif) {
    if (b.size() >= 10) size = Size{le16(b, 6), le16(b, 8)};
  } else if (*mime == kBmp) {
    if (b.size() >= 26) size = Size{abs_le_i32(b, 18), abs_le_i32(b, 22)};
  } else if (*mime == kWebp) {
    size = webp_size(b);
  } else if (*mime == kJpeg) {
    size = jpeg_size(b);
  }
  // A side past the largest signed 32-bit number is no size a decoder or a
  // script's integer takes.
  constexpr uint32_t kLargestSide = std::numeric_limits<int32_t>::max();
  if (!size || size->width > kLargestSide || size->height > kLargestSide) return std::nullopt;
  return SniffedImage{b, *mime, size->width, size->height};
}

}  // namespace qel_core::image
