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

uint64_t composed_pixel_limit() { return std::min(kMaxComposedPixels, decode_budget() / 4); }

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
    case ContainerFormat::webp: return detail::read_webp(bytes, at_least);
    case ContainerFormat::bmp: return detail::read_bmp(bytes);
    case ContainerFormat::ico: return detail::read_ico_largest(bytes);
  }
  return std::unexpected(std::string(kNotRecognised));
}

bool decodes_reduced(std::span<const uint8_t> bytes) {
  const std::optional<ContainerFormat> format = detail::sniff(bytes);
  if (format == ContainerFormat::jpeg) return true;
  return format == ContainerFormat::webp && detail::webp_is_opaque_still(bytes);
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

// The area one target index covers, in source indices: target t of n over
// a source of m covers [t·m, (t+1)·m) in units of 1/n source index.
struct Span {
  uint32_t first, end;
};
Span source_span(uint32_t t, uint32_t n, uint32_t m) {
  const uint64_t lo = uint64_t{t} * m, hi = lo + m;
  return {static_cast<uint32_t>(lo / n), static_cast<uint32_t>((hi + n - 1) / n)};
}

// The weight of source index s in target index t (n targets over m).
uint64_t overlap(uint32_t s, uint32_t t, uint32_t n, uint32_t m) {
  const uint64_t lo = uint64_t{t} * m, hi = lo + m;
  return std::min<uint64_t>(uint64_t{s + 1} * n, hi) - std::max<uint64_t>(uint64_t{s} * n, lo);
}

// Target pixels [tx0, tx1) of target row ty: the source rows under it
// added with their weights into one sum per source byte of the columns
// those pixels cover (`Sum` holds 255 times the row weights' total,
// in.height), then each target pixel's source columns added with theirs.
template <typename Sum>
void shrink_row(const FrameView& in, Frame& out, uint32_t ty, uint32_t tx0, uint32_t tx1, std::vector<Sum>& columns) {
  const uint32_t width = out.width, height = out.height;
  const uint32_t sx0 = source_span(tx0, width, in.width).first, sx1 = source_span(tx1 - 1, width, in.width).end;
  const size_t bytes = size_t{sx1 - sx0} * 4;
  std::fill(columns.begin(), columns.begin() + static_cast<std::ptrdiff_t>(bytes), Sum{0});
  const Span rows = source_span(ty, height, in.height);
  for (uint32_t y = rows.first; y < rows.end; ++y) {
    const Sum wy = static_cast<Sum>(overlap(y, ty, height, in.height));
    const uint8_t* src = in.pixels.data() + static_cast<size_t>(y) * in.stride + size_t{sx0} * 4;
    Sum* col = columns.data();
    // A pixel's four bytes a step.
    for (size_t i = 0; i < bytes; i += 4) {
      col[i] += wy * src[i];
      col[i + 1] += wy * src[i + 1];
      col[i + 2] += wy * src[i + 2];
      col[i + 3] += wy * src[i + 3];
    }
  }
  const uint64_t area = uint64_t{in.width} * in.height;
  uint8_t* d = out.pixels.data() + static_cast<size_t>(ty) * out.stride + size_t{tx0} * 4;
  for (uint32_t tx = tx0; tx < tx1; ++tx, d += 4) {
    const Span cols = source_span(tx, width, in.width);
    uint64_t sum[4] = {0, 0, 0, 0};
    for (uint32_t x = cols.first; x < cols.end; ++x) {
      const uint64_t wx = overlap(x, tx, width, in.width);
      const Sum* c = columns.data() + size_t{x - sx0} * 4;
      for (int k = 0; k < 4; ++k) sum[k] += wx * c[k];
    }
    for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(std::min<uint64_t>(255, (sum[k] + area / 2) / area));
  }
}

// The target pixels in [tx0, tx1) x [ty0, ty1) recomputed from the source.
void shrink_rect(const FrameView& in, Frame& out, uint32_t tx0, uint32_t ty0, uint32_t tx1, uint32_t ty1) {
  if (tx0 >= tx1 || ty0 >= ty1 || in.width == 0 || in.height == 0) return;
  if (out.width == in.width && out.height == in.height) {
    // At the source's own size each target pixel is its source pixel (the
    // filter's one weight over its area): the rows are copied.
    for (uint32_t ty = ty0; ty < ty1; ++ty) {
      std::memcpy(out.pixels.data() + static_cast<size_t>(ty) * out.stride + size_t{tx0} * 4,
                  in.pixels.data() + static_cast<size_t>(ty) * in.stride + size_t{tx0} * 4, size_t{tx1 - tx0} * 4);
    }
    return;
  }
  // A column's sum is at most 255·in.height: 32 bits hold it for any
  // image up to 16 million rows.
  if (uint64_t{255} * in.height <= UINT32_MAX) {
    std::vector<uint32_t> columns(size_t{in.width} * 4);
    for (uint32_t ty = ty0; ty < ty1; ++ty) shrink_row(in, out, ty, tx0, tx1, columns);
  } else {
    std::vector<uint64_t> columns(size_t{in.width} * 4);
    for (uint32_t ty = ty0; ty < ty1; ++ty) shrink_row(in, out, ty, tx0, tx1, columns);
  }
}

FrameView view_of(const Frame& f) { return {f.pixels, f.width, f.height, f.stride, f.format}; }

}  // namespace

// An exact box filter in integers. Measured in units of 1/height of a
// source row, target row t covers [t·in.height, (t+1)·in.height) and
// source row y covers [y·height, (y+1)·height): their overlap is the
// integer weight of y in t, and every target row's weights sum to
// in.height (columns likewise with widths). A target pixel is its
// weighted sum over in.width·in.height, rounded: the area average without
// floating point, each source byte read once per target row it falls in.
Frame downscale_area_average(const FrameView& in, uint32_t width, uint32_t height) {
  width = std::clamp<uint32_t>(width, 1, std::max<uint32_t>(1, in.width));
  height = std::clamp<uint32_t>(height, 1, std::max<uint32_t>(1, in.height));
  Frame out;
  out.width = width;
  out.height = height;
  out.stride = width * 4;
  out.format = in.format;
  out.pixels.assign(static_cast<size_t>(out.stride) * height, 0);
  shrink_rect(in, out, 0, 0, width, height);
  return out;
}

Frame downscale_area_average(const Frame& in, uint32_t width, uint32_t height) {
  return downscale_area_average(view_of(in), width, height);
}

void update_area_average(const FrameView& in, Frame& out, const draw::RectU& changed) {
  if (out.width == 0 || out.height == 0 || in.width == 0 || in.height == 0) return;
  const uint32_t right = std::min(changed.right, in.width), bottom = std::min(changed.bottom, in.height);
  if (changed.left >= right || changed.top >= bottom) return;
  // The target indices whose source span meets [lo, hi): t·m < hi·n and
  // (t+1)·m > lo·n.
  auto targets = [](uint32_t lo, uint32_t hi, uint32_t n, uint32_t m) {
    const uint32_t first = static_cast<uint32_t>(uint64_t{lo} * n / m);
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(n, (uint64_t{hi} * n + m - 1) / m));
    return Span{first, end};
  };
  const Span tx = targets(changed.left, right, out.width, in.width);
  const Span ty = targets(changed.top, bottom, out.height, in.height);
  shrink_rect(in, out, tx.first, ty.first, tx.end, ty.end);
}

}  // namespace os::codec
