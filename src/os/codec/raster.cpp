// The general raster decoder's dispatch, and the pixel conversions every
// role shares.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include <fmt/core.h>

#include "os/codec/codec.h"
#include "os/codec/formats.h"

namespace os::codec {
namespace detail {

std::string too_large_text(uint64_t width, uint64_t height) {
  return fmt::format("image too large ({} x {})", width, height);
}

namespace {

#ifdef QEL_FUZZ_DECODE_BUDGET_MIB
// The fuzz build decodes within a smaller budget, so that a decode taking
// more memory than its budget passes the fuzzer's memory limit and shows.
constexpr uint64_t kProcessDecodeBudget = uint64_t{QEL_FUZZ_DECODE_BUDGET_MIB} << 20;
#else
constexpr uint64_t kProcessDecodeBudget = kDefaultDecodeBudget;
#endif

std::atomic<uint64_t> g_decode_budget{kProcessDecodeBudget};

// The budget of the thread's outermost scope; closed outside any.
struct ThreadBudget {
  uint64_t limit = 0;
  uint64_t used = 0;
  bool open = false;
};
thread_local ThreadBudget t_budget;

}  // namespace

std::string over_budget_text(uint64_t need, uint64_t limit) {
  return fmt::format("the image needs {} bytes to decode, more than the decode budget of {}", need, limit);
}

std::optional<std::string> charge(uint64_t bytes) {
  if (!t_budget.open) {
    // No scope: this charge alone against the budget.
    const uint64_t limit = decode_budget();
    if (bytes > limit) return over_budget_text(bytes, limit);
    return std::nullopt;
  }
  if (bytes > t_budget.limit - t_budget.used) {
    const uint64_t need = bytes > UINT64_MAX - t_budget.used ? UINT64_MAX : t_budget.used + bytes;
    return over_budget_text(need, t_budget.limit);
  }
  t_budget.used += bytes;
  return std::nullopt;
}

void release(uint64_t bytes) {
  if (t_budget.open) t_budget.used -= std::min(bytes, t_budget.used);
}

uint64_t budget_left() {
  if (!t_budget.open) return decode_budget();
  return t_budget.limit - t_budget.used;
}

std::expected<Frame, std::string> budget_frame(uint32_t width, uint32_t height) {
  if (too_large(width, height)) return std::unexpected(too_large_text(width, height));
  if (auto refused = charge(uint64_t{width} * height * 4)) return std::unexpected(std::move(*refused));
  return rgba_frame(width, height);
}

Frame rgba_frame(uint32_t width, uint32_t height) {
  Frame f;
  f.width = width;
  f.height = height;
  f.stride = width * 4;
  f.format = PixelFormat::rgba_straight;
  f.pixels.assign(static_cast<size_t>(f.stride) * height, 0);
  return f;
}

std::optional<ContainerFormat> sniff(std::span<const uint8_t> b) {
  auto starts = [&](std::string_view magic, size_t at = 0) {
    return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return ContainerFormat::png;
  if (starts("\xFF\xD8\xFF")) return ContainerFormat::jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return ContainerFormat::gif;
  if (starts("RIFF") && starts("WEBP", 8)) return ContainerFormat::webp;
  if (starts("BM")) return ContainerFormat::bmp;
  if (b.size() >= 6 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0 && (b[4] | b[5]) != 0) {
    return ContainerFormat::ico;
  }
  return std::nullopt;
}

}  // namespace detail

void set_decode_budget(uint64_t bytes) {
  detail::g_decode_budget.store(bytes == 0 ? detail::kProcessDecodeBudget : bytes, std::memory_order_relaxed);
}

uint64_t decode_budget() { return detail::g_decode_budget.load(std::memory_order_relaxed); }

DecodeScope::DecodeScope() : outermost_(!detail::t_budget.open) {
  if (outermost_) detail::t_budget = {decode_budget(), 0, true};
}

DecodeScope::~DecodeScope() {
  if (outermost_) detail::t_budget = {};
}

std::optional<std::string> DecodeScope::charge(uint64_t bytes) { return detail::charge(bytes); }

uint64_t DecodeScope::used() const { return detail::t_budget.used; }

std::expected<Frame, std::string> decode_raster(std::span<const uint8_t> bytes) { return decode_raster(bytes, {}); }

std::expected<Frame, std::string> decode_raster(std::span<const uint8_t> bytes, draw::SizeU at_least) {
  DecodeScope scope;
  const std::optional<ContainerFormat> format = detail::sniff(bytes);
  if (!format) return std::unexpected(std::string(kNotRecognised));
  switch (*format) {
    case ContainerFormat::png: return detail::read_png(bytes);
    case ContainerFormat::jpeg: return detail::read_jpeg(bytes, at_least);
    case ContainerFormat::gif: return detail::read_gif(bytes);
    case ContainerFormat::webp: return detail::read_webp(bytes);
    case ContainerFormat::bmp: return detail::read_bmp(bytes);
    case ContainerFormat::ico: return detail::read_ico_largest(bytes);
  }
  return std::unexpected(std::string(kNotRecognised));
}

Frame to_premultiplied_bgra(const Frame& in) {
  Frame out;
  out.width = in.width;
  out.height = in.height;
  out.stride = in.width * 4;
  out.format = PixelFormat::bgra_premultiplied;
  if (in.format == PixelFormat::bgra_premultiplied) {
    out.pixels.resize(static_cast<size_t>(out.stride) * in.height);
    for (uint32_t y = 0; y < in.height; ++y) {
      std::memcpy(out.pixels.data() + static_cast<size_t>(y) * out.stride,
                  in.pixels.data() + static_cast<size_t>(y) * in.stride, out.stride);
    }
    return out;
  }
  out.pixels.resize(static_cast<size_t>(out.stride) * in.height);
  const bool rgba = in.format == PixelFormat::rgba_straight;
  for (uint32_t y = 0; y < in.height; ++y) {
    const uint8_t* s = in.pixels.data() + static_cast<size_t>(y) * in.stride;
    uint8_t* d = out.pixels.data() + static_cast<size_t>(y) * out.stride;
    for (uint32_t x = 0; x < in.width; ++x, s += 4, d += 4) {
      const uint8_t a = s[3];
      const uint8_t r = rgba ? s[0] : s[2], b = rgba ? s[2] : s[0];
      d[0] = premultiply(b, a);
      d[1] = premultiply(s[1], a);
      d[2] = premultiply(r, a);
      d[3] = a;
    }
  }
  return out;
}

namespace {

// The columns of one target row: the source rows under it added with
// their weights into one sum per source byte (`Sum` holds 255 times the
// row weights' total, in.height), then each target pixel's source columns
// added with theirs.
template <typename Sum>
void shrink_row(const Frame& in, Frame& out, uint32_t ty, std::vector<Sum>& columns) {
  const uint32_t width = out.width, height = out.height;
  const size_t bytes = size_t{in.width} * 4;
  std::fill(columns.begin(), columns.end(), Sum{0});
  const uint64_t y_lo = uint64_t{ty} * in.height, y_hi = y_lo + in.height;
  const uint32_t y_first = static_cast<uint32_t>(y_lo / height);
  const uint32_t y_end = static_cast<uint32_t>((y_hi + height - 1) / height);
  for (uint32_t y = y_first; y < y_end; ++y) {
    const Sum wy = static_cast<Sum>(std::min<uint64_t>(uint64_t{y + 1} * height, y_hi) -
                                    std::max<uint64_t>(uint64_t{y} * height, y_lo));
    const uint8_t* src = in.pixels.data() + static_cast<size_t>(y) * in.stride;
    Sum* col = columns.data();
    for (size_t i = 0; i < bytes; ++i) col[i] += wy * src[i];
  }
  const uint64_t area = uint64_t{in.width} * in.height;
  uint8_t* d = out.pixels.data() + static_cast<size_t>(ty) * out.stride;
  for (uint32_t tx = 0; tx < width; ++tx, d += 4) {
    const uint64_t x_lo = uint64_t{tx} * in.width, x_hi = x_lo + in.width;
    const uint32_t x_first = static_cast<uint32_t>(x_lo / width);
    const uint32_t x_end = static_cast<uint32_t>((x_hi + width - 1) / width);
    uint64_t sum[4] = {0, 0, 0, 0};
    for (uint32_t x = x_first; x < x_end; ++x) {
      const uint64_t wx = std::min<uint64_t>(uint64_t{x + 1} * width, x_hi) -
                          std::max<uint64_t>(uint64_t{x} * width, x_lo);
      const Sum* c = columns.data() + size_t{x} * 4;
      for (int k = 0; k < 4; ++k) sum[k] += wx * c[k];
    }
    for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(std::min<uint64_t>(255, (sum[k] + area / 2) / area));
  }
}

}  // namespace

// An exact box filter in integers. Measured in units of 1/height of a
// source row, target row t covers [t·in.height, (t+1)·in.height) and
// source row y covers [y·height, (y+1)·height): their overlap is the
// integer weight of y in t, and every target row's weights sum to
// in.height (columns likewise with widths). A target pixel is its
// weighted sum over in.width·in.height, rounded: the area average without
// floating point, each source byte read once per target row it falls in.
Frame downscale_area_average(const Frame& in, uint32_t width, uint32_t height) {
  width = std::clamp<uint32_t>(width, 1, std::max<uint32_t>(1, in.width));
  height = std::clamp<uint32_t>(height, 1, std::max<uint32_t>(1, in.height));
  Frame out;
  out.width = width;
  out.height = height;
  out.stride = width * 4;
  out.format = in.format;
  out.pixels.assign(static_cast<size_t>(out.stride) * height, 0);
  if (in.width == 0 || in.height == 0) return out;
  // A column's sum is at most 255·in.height: 32 bits hold it for any
  // image up to 16 million rows.
  if (uint64_t{255} * in.height <= UINT32_MAX) {
    std::vector<uint32_t> columns(size_t{in.width} * 4);
    for (uint32_t ty = 0; ty < height; ++ty) shrink_row(in, out, ty, columns);
  } else {
    std::vector<uint64_t> columns(size_t{in.width} * 4);
    for (uint32_t ty = 0; ty < height; ++ty) shrink_row(in, out, ty, columns);
  }
  return out;
}

}  // namespace os::codec
