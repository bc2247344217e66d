// Image sizes from headers alone.
#include "os/codec/codec.h"
#include "os/codec/formats.h"
#include "os/codec/libraries.h"

namespace os::codec {
namespace {

// Reads an image's width and height from its header bytes, without decoding pixels. probe_size
// lets detail::sniff pick the container, then reads fixed offsets for most formats, walks the
// markers for JPEG and asks the library for WebP. The byte readers here check no bounds, so
// callers must test the span's length first. Unknown or truncated input yields nullopt, while a
// zero stored in a PNG, GIF, BMP or JPEG header is passed on as it stands.
uint32_t be16(std::span<const uint8_t> b, size_t at) { return (b[at] << 8) | b[at + 1]; }
uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
uint32_t le16(std::span<const uint8_t> b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// The frame header of the first start-of-frame marker.
std::optional<draw::SizeU> jpeg_size(std::span<const uint8_t> b) {
  size_t at = 2;
  while (at + 4 <= b.size()) {
    // Bytes between markers are skipped, as the JPEG library skips them.
    if (b[at] != 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone with no length field, so reading one would misplace the walk.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (marker == 0xDA) return std::nullopt;  // scan data before any frame header
    const uint32_t length = be16(b, at + 2);
    // C4, C8 and CC lie inside the range but are not frame headers.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (at + 9 > b.size()) return std::nullopt;
      return draw::SizeU{be16(b, at + 7), be16(b, at + 5)};
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 puts
    // the next marker at 20.
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<draw::SizeU> probe_size(std::span<const uint8_t> b) {
  const std::optional<ContainerFormat> format = detail::sniff(b);
  if (!format) return std::nullopt;
  switch (*format) {
    case ContainerFormat::png:
      if (b.size() < 24) return std::nullopt;
      return draw::SizeU{be32(b, 16), be32(b, 20)};
    case ContainerFormat::gif:
      if (b.size() < 10) return std::nullopt;
      return draw::SizeU{le16(b, 6), le16(b, 8)};
    case ContainerFormat::bmp: {
      if (b.size() < 26) return std::nullopt;
      // A header size of 12 means 16-bit dimensions; other sizes are read as 32-bit ones.
      if (le32(b, 14) == 12) {
        // A core header's height is signed as the decoder reads it: below
        // zero for rows stored top-down.
        const int16_t h = static_cast<int16_t>(le16(b, 20));
        return draw::SizeU{le16(b, 18), static_cast<uint32_t>(h < 0 ? -h : h)};
      }
      const int32_t h = static_cast<int32_t>(le32(b, 22));
      // Widened before negating, since -2147483648 has no positive int32_t counterpart.
      return draw::SizeU{le32(b, 18), static_cast<uint32_t>(h < 0 ? -static_cast<int64_t>(h) : h)};
    }
    case ContainerFormat::webp: {
      const detail::WebpLibrary* webp = detail::webp_library(nullptr);
      int w = 0, h = 0;
      if (!webp || !webp->WebPGetInfo(b.data(), b.size(), &w, &h)) return std::nullopt;
      return draw::SizeU{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    }
    case ContainerFormat::jpeg: return jpeg_size(b);
    case ContainerFormat::ico: {
      // Readable without a check because sniff accepts an icon only from 6 bytes up.
      const uint32_t count = le16(b, 4);
      if (count == 0 || b.size() < 6 + count * 16) return std::nullopt;
      draw::SizeU best{};
      for (uint32_t i = 0; i < count; ++i) {
        // A stored 0 means 256.
        const uint32_t w = b[6 + i * 16] ? b[6 + i * 16] : 256, h = b[7 + i * 16] ? b[7 + i * 16] : 256;
        // Strictly greater, so the first of equally large entries wins.
        if (uint64_t{w} * h > uint64_t{best.width} * best.height) best = {w, h};
      }
      return best;
    }
  }
  return std::nullopt;
}

}  // namespace os::codec
