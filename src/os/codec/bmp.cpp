// BMP and ICO: small readers of our own. Every offset and size is checked
// against the bytes before it is read.
#include <algorithm>
#include <cstring>

#include <fmt/core.h>

#include "os/codec/formats.h"

namespace os::codec {
namespace {

uint16_t u16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t u32(std::span<const uint8_t> b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

constexpr uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;

// Where the bits of one channel sit in a 16- or 32-bit pixel.
struct Mask {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  explicit Mask(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  uint8_t of(uint32_t pixel) const {
    if (!mask) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    return static_cast<uint8_t>(bits >= 8 ? v >> (bits - 8) : v * 255 / max);
  }
};

// A device-independent bitmap: the info header at `header`, pixels at
// `pixels` (0: right after the header and palette). An icon's bitmap is
// twice as high (colour rows then the AND mask).
std::expected<Frame, std::string> read_dib(std::span<const uint8_t> b, size_t header, size_t pixels, bool icon) {
  if (b.size() < header + 12) return std::unexpected(std::string("the header is truncated"));
  const uint32_t size = u32(b, header);
  int64_t width = 0, height = 0;
  uint32_t bpp = 0, compression = kBiRgb, colours = 0;
  if (size == 12) {
    width = u16(b, header + 4);
    height = static_cast<int16_t>(u16(b, header + 6));
    bpp = u16(b, header + 10);
  } else if (size >= 40 && b.size() >= header + size) {
    width = static_cast<int32_t>(u32(b, header + 4));
    height = static_cast<int32_t>(u32(b, header + 8));
    bpp = u16(b, header + 14);
    compression = u32(b, header + 16);
    colours = u32(b, header + 32);
  } else {
    return std::unexpected(fmt::format("header size {} is not supported", size));
  }
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (icon) height /= 2;
  if (width <= 0 || height <= 0) return std::unexpected(std::string("the image is empty"));
  if (detail::too_large(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
    return std::unexpected(detail::too_large_text(static_cast<uint64_t>(width), static_cast<uint64_t>(height)));
  }
  if (compression != kBiRgb && compression != kBiBitfields && compression != kBiAlphaBitfields) {
    return std::unexpected(fmt::format("compression {} is not supported", compression));
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    return std::unexpected(fmt::format("{} bits per pixel is not supported", bpp));
  }
  // Masks: after a 40-byte header for bitfields, inside larger headers.
  uint32_t masks[4] = {0, 0, 0, 0};
  const size_t masks_at = header + (size == 12 ? 12 : 40);
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    const size_t count = compression == kBiAlphaBitfields || size >= 56 ? 4 : 3;
    if (b.size() < masks_at + count * 4) return std::unexpected(std::string("the masks are truncated"));
    for (size_t i = 0; i < count; ++i) masks[i] = u32(b, masks_at + i * 4);
  } else if (bpp == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bpp == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = icon ? 0xFF000000 : 0;
  }
  const size_t entry = size == 12 ? 3 : 4;
  const size_t palette_at =
      masks_at + ((compression == kBiBitfields || compression == kBiAlphaBitfields) && size == 40 ? 12 : 0) +
      (size > 40 ? size - 40 : 0);
  const size_t palette_size = bpp <= 8 ? (colours ? std::min<size_t>(colours, 1u << bpp) : (1u << bpp)) : 0;
  if (palette_size && b.size() < palette_at + palette_size * entry) {
    return std::unexpected(std::string("the palette is truncated"));
  }
  if (pixels == 0) pixels = palette_at + palette_size * entry;
  const size_t row_bytes = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  const size_t mask_row_bytes = ((static_cast<size_t>(width) + 31) / 32) * 4;
  const size_t need = row_bytes * height + (icon && bpp != 32 ? mask_row_bytes * height : 0);
  if (pixels > b.size() || b.size() - pixels < need) return std::unexpected(std::string("the pixel data is truncated"));

  auto allocated = detail::budget_frame(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  if (!allocated) return std::unexpected(std::move(allocated.error()));
  Frame frame = std::move(*allocated);
  const Mask r(masks[0]), g(masks[1]), bl(masks[2]), a(masks[3]);
  bool any_alpha = false;
  for (int64_t row = 0; row < height; ++row) {
    const uint8_t* src = b.data() + pixels + row_bytes * row;
    const int64_t y = top_down ? row : height - 1 - row;
    uint8_t* dst = frame.pixels.data() + static_cast<size_t>(y) * frame.stride;
    for (int64_t x = 0; x < width; ++x, dst += 4) {
      if (bpp <= 8) {
        const size_t bit = static_cast<size_t>(x) * bpp;
        const uint32_t index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (index < palette_size) {
          const uint8_t* c = b.data() + palette_at + index * entry;
          dst[0] = c[2], dst[1] = c[1], dst[2] = c[0];
        }
        dst[3] = 255;
      } else if (bpp == 24) {
        const uint8_t* c = src + x * 3;
        dst[0] = c[2], dst[1] = c[1], dst[2] = c[0], dst[3] = 255;
      } else {
        const uint32_t p = bpp == 16 ? u16(b, pixels + row_bytes * row + x * 2) : u32(b, pixels + row_bytes * row + x * 4);
        dst[0] = r.of(p), dst[1] = g.of(p), dst[2] = bl.of(p);
        dst[3] = masks[3] ? a.of(p) : 255;
        any_alpha |= masks[3] && dst[3] != 0;
      }
    }
  }
  // 32-bit pixels whose alpha is 0 everywhere carry no alpha.
  if (bpp == 32 && masks[3] && !any_alpha) {
    for (size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
  }
  // An icon's AND mask makes its set bits transparent.
  if (icon && bpp != 32) {
    const size_t mask_at = pixels + row_bytes * height;
    for (int64_t row = 0; row < height; ++row) {
      const uint8_t* src = b.data() + mask_at + mask_row_bytes * row;
      uint8_t* dst = frame.pixels.data() + static_cast<size_t>(height - 1 - row) * frame.stride;
      for (int64_t x = 0; x < width; ++x) {
        if ((src[x / 8] >> (7 - x % 8)) & 1) dst[x * 4 + 3] = 0;
      }
    }
  }
  return frame;
}

// The pixel size a bitmap's info header declares (an icon's colour rows:
// half its height); none when the header cannot be read.
std::optional<draw::SizeU> dib_size(std::span<const uint8_t> b) {
  if (b.size() < 12) return std::nullopt;
  const uint32_t size = u32(b, 0);
  int64_t width = 0, height = 0;
  if (size == 12) {
    width = u16(b, 4);
    height = static_cast<int16_t>(u16(b, 6));
  } else if (size >= 40 && b.size() >= 12) {
    width = static_cast<int32_t>(u32(b, 4));
    height = static_cast<int32_t>(u32(b, 8));
  } else {
    return std::nullopt;
  }
  height = (height < 0 ? -height : height) / 2;
  if (width <= 0 || height <= 0) return std::nullopt;
  return draw::SizeU{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// One directory entry of an icon file: where its image lies and the size
// the directory gives it.
struct IcoEntryRef {
  uint16_t index = 0;
  uint32_t width = 0, height = 0;
  std::span<const uint8_t> payload;
  bool png = false;
};

// The entries of an icon file's directory whose images lie inside the file
// and declare the size their entry gives (a stored 0 means 256). An entry
// whose image claims another size is skipped: its size would be unknown
// until it is decoded. The error text when no entry remains.
std::expected<std::vector<IcoEntryRef>, std::string> ico_directory(std::span<const uint8_t> b) {
  if (b.size() < 6 || u16(b, 0) != 0 || u16(b, 2) != 1) return std::unexpected(std::string("ICO: not an icon file"));
  const uint16_t count = u16(b, 4);
  if (count == 0) return std::unexpected(std::string("ICO: the file has no images"));
  if (b.size() < 6 + size_t{count} * 16) return std::unexpected(std::string("ICO: the directory is truncated"));
  std::vector<IcoEntryRef> refs;
  std::string skipped;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = 6 + size_t{i} * 16;
    const uint32_t bytes = u32(b, at + 8), offset = u32(b, at + 12);
    if (offset > b.size() || b.size() - offset < bytes) {
      return std::unexpected(fmt::format("ICO: image {} lies outside the file", i));
    }
    IcoEntryRef ref;
    ref.index = i;
    ref.width = b[at] != 0 ? b[at] : 256;
    ref.height = b[at + 1] != 0 ? b[at + 1] : 256;
    ref.payload = b.subspan(offset, bytes);
    ref.png = detail::sniff(ref.payload) == ContainerFormat::png;
    const std::optional<draw::SizeU> declared = ref.png ? probe_size(ref.payload) : dib_size(ref.payload);
    if (!declared || declared->width != ref.width || declared->height != ref.height) {
      if (skipped.empty()) {
        skipped = declared ? fmt::format("ICO: image {} is {} x {}, its directory entry {} x {}", i, declared->width,
                                         declared->height, ref.width, ref.height)
                           : fmt::format("ICO: image {}: the header cannot be read", i);
      }
      continue;
    }
    refs.push_back(ref);
  }
  if (refs.empty()) return std::unexpected(skipped);
  return refs;
}

// An entry's image as straight RGBA, its memory charged to the budget.
std::expected<Frame, std::string> read_ico_entry(const IcoEntryRef& ref) {
  std::expected<Frame, std::string> frame = ref.png ? detail::read_png(ref.payload) : read_dib(ref.payload, 0, 0, true);
  if (!frame) return std::unexpected(fmt::format("ICO: image {}: {}", ref.index, frame.error()));
  return frame;
}

}  // namespace

namespace detail {

std::expected<Frame, std::string> read_bmp(std::span<const uint8_t> b) {
  if (b.size() < 14) return std::unexpected(std::string("BMP: the file header is truncated"));
  auto frame = read_dib(b, 14, u32(b, 10), false);
  if (!frame) return std::unexpected(fmt::format("BMP: {}", frame.error()));
  return frame;
}

std::expected<Frame, std::string> read_ico_largest(std::span<const uint8_t> b) {
  auto refs = ico_directory(b);
  if (!refs) return std::unexpected(refs.error());
  // Only the largest entry (the first of equal sizes) is decoded.
  const IcoEntryRef* best = nullptr;
  for (const IcoEntryRef& r : *refs) {
    if (!best || uint64_t{r.width} * r.height > uint64_t{best->width} * best->height) best = &r;
  }
  return read_ico_entry(*best);
}

}  // namespace detail

std::expected<std::vector<IconEntry>, std::string> read_ico(std::span<const uint8_t> b) {
  DecodeScope scope;
  auto refs = ico_directory(b);
  if (!refs) return std::unexpected(refs.error());
  std::vector<IconEntry> entries;
  for (const IcoEntryRef& ref : *refs) {
    auto frame = read_ico_entry(ref);
    if (!frame) return std::unexpected(frame.error());
    // Every entry's premultiplied copy stays; the straight one goes.
    const uint64_t bytes = uint64_t{frame->width} * frame->height * 4;
    if (auto refused = detail::charge(bytes)) return std::unexpected(fmt::format("ICO: {}", *refused));
    entries.push_back({frame->width, frame->height, to_premultiplied_bgra(*frame)});
    detail::release(bytes);
  }
  return entries;
}

}  // namespace os::codec
