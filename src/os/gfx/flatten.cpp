#include "os/gfx/flatten.h"

#include <algorithm>
#include <cstring>

namespace os::gfx {
namespace {

// Copies `n` pixels with alpha forced to 255 into `out`; true when a byte
// of `out` changed.
bool copy_opaque(const uint8_t* src, uint8_t* out, uint32_t n) {
  // Branch-free, so the compiler vectorises it: every pixel is stored, and
  // the differences are gathered in one word.
  uint32_t diff = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v, old;
    std::memcpy(&v, src + i * 4, 4);
    std::memcpy(&old, out + i * 4, 4);
    v |= 0xFF000000u;
    diff |= old ^ v;
    std::memcpy(out + i * 4, &v, 4);
  }
  return diff != 0;
}

// Each channel of a premultiplied pixel times a / 255, rounded: two
// channels at a time in 16-bit lanes (x / 255 rounded is
// (x + 128 + ((x + 128) >> 8)) >> 8 for x up to 255 x 255).
inline uint32_t scale_pixel(uint32_t p, uint32_t a) {
  uint32_t rb = (p & 0x00FF00FFu) * a + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((p >> 8) & 0x00FF00FFu) * a + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

// `n` pixels of `src` source-over onto `dst`, in place: opaque ones with
// alpha forced to 255, scaled ones times `alpha` first. Branch-free, so the
// compiler vectorises it.
template <bool kOpaque, bool kScaled>
void blend_pixels(const uint8_t* __restrict src, uint8_t* __restrict dst, uint32_t n, uint32_t alpha) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t s, d;
    std::memcpy(&s, src + i * 4, 4);
    std::memcpy(&d, dst + i * 4, 4);
    if constexpr (kOpaque) s |= 0xFF000000u;
    if constexpr (kScaled) s = scale_pixel(s, alpha);
    const uint32_t out = s + scale_pixel(d, 255 - (s >> 24));
    std::memcpy(dst + i * 4, &out, 4);
  }
}

// One layer's `n` pixels onto `dst`: scaled by `alpha`, then source-over.
void blend_layer_row(const uint8_t* src, uint8_t* dst, uint32_t n, uint8_t alpha, bool opaque) {
  if (alpha == 255) {
    if (opaque) copy_opaque(src, dst, n);
    else blend_pixels<false, false>(src, dst, n, 255);
  } else if (opaque) {
    blend_pixels<true, true>(src, dst, n, alpha);
  } else {
    blend_pixels<false, true>(src, dst, n, alpha);
  }
}

bool stretched(const FlattenLayer& layer) {
  return layer.dest.right - layer.dest.left != static_cast<int32_t>(layer.pixels.width) ||
         layer.dest.bottom - layer.dest.top != static_cast<int32_t>(layer.pixels.height);
}

// The source pixel of destination coordinate `d` (from the destination's
// start) when `dest` pixels show `source` ones: the one under its centre.
inline uint32_t source_index(int32_t d, int32_t dest, uint32_t source) {
  return static_cast<uint32_t>((int64_t{2} * d + 1) * source / (int64_t{2} * dest));
}

// The layer's part of row y, pixels [left, right) of the image, onto
// `row` (which holds those pixels).
void draw_layer_row(const FlattenLayer& layer, int32_t y, int32_t left, int32_t right, uint8_t* row,
                    std::vector<uint8_t>& stretch) {
  if (y < layer.visible.top || y >= layer.visible.bottom || layer.pixels.width == 0 || layer.pixels.height == 0) return;
  const int32_t x0 = std::max(left, layer.visible.left), x1 = std::min(right, layer.visible.right);
  if (x1 <= x0) return;
  const auto n = static_cast<uint32_t>(x1 - x0);
  uint8_t* dst = row + static_cast<size_t>(x0 - left) * 4;
  if (!stretched(layer)) {
    const uint8_t* src = layer.pixels.row(static_cast<uint32_t>(y - layer.dest.top)) + (x0 - layer.dest.left) * 4;
    blend_layer_row(src, dst, n, layer.alpha, layer.opaque);
    return;
  }
  const int32_t dw = layer.dest.right - layer.dest.left, dh = layer.dest.bottom - layer.dest.top;
  const uint8_t* src_row = layer.pixels.row(source_index(y - layer.dest.top, dh, layer.pixels.height));
  stretch.resize(static_cast<size_t>(n) * 4);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t sx = source_index(x0 + static_cast<int32_t>(i) - layer.dest.left, dw, layer.pixels.width);
    std::memcpy(stretch.data() + i * 4, src_row + sx * 4, 4);
  }
  blend_layer_row(stretch.data(), dst, n, layer.alpha, layer.opaque);
}

// Pixels [left, right) of row y (held in `row`) outside the shape's span go
// transparent; the alpha scales the rest.
void apply_shape(const Shape& shape, int32_t y, uint8_t* row, int32_t left, int32_t right) {
  int32_t keep_left = left, keep_right = right;
  if (shape.row_span != nullptr) {
    int32_t span_left = 0, span_right = 0;
    if (!shape.row_span(shape.context, y, span_left, span_right)) span_left = span_right = left;
    keep_left = std::clamp(span_left, left, right);
    keep_right = std::clamp(span_right, keep_left, right);
    std::memset(row, 0, static_cast<size_t>(keep_left - left) * 4);
    std::memset(row + static_cast<size_t>(keep_right - left) * 4, 0, static_cast<size_t>(right - keep_right) * 4);
  }
  if (shape.alpha == 255) return;
  uint8_t* kept = row + static_cast<size_t>(keep_left - left) * 4;
  for (int32_t i = 0; i < keep_right - keep_left; ++i) {
    uint32_t p;
    std::memcpy(&p, kept + i * 4, 4);
    p = scale_pixel(p, shape.alpha);
    std::memcpy(kept + i * 4, &p, 4);
  }
}

bool covers(const PixelRect& outer, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return outer.left <= left && outer.top <= top && outer.right >= right && outer.bottom >= bottom;
}

}  // namespace

bool Flattener::resize(uint32_t width, uint32_t height) {
  if (sized_ && width == width_ && height == height_) return false;
  // The new image is made by the first flatten: a shown buffer needs none.
  sized_ = true;
  width_ = width;
  height_ = height;
  image_.reset();
  shown_.reset();
  row_.assign(static_cast<size_t>(width) * 4, 0);
  return true;
}

draw::PixelView Flattener::image() const {
  if (shown_) return shown_->view();
  return image_ ? image_->view() : draw::PixelView{};
}

void Flattener::own_image() {
  if (image_) return;
  image_ = make_ref<draw::PixelBuffer>(width_, height_, false);
  if (!shown_) return;
  // Outside what the flatten recomposes, the image stays what it showed
  // (read from its runs when it is packed).
  const draw::PixelView to = image_->view();
  for (uint32_t y = 0; y < height_; ++y) shown_->read_row(y, to.row(y));
  shown_.reset();
}

std::optional<bool> Flattener::show(Ref<draw::PixelBuffer> buffer, bool translucent) {
  if (!buffer) return std::nullopt;
  if (buffer->width() != width_ || buffer->height() != height_) return std::nullopt;
  // Shown translucent while nothing lay under it: once something does (a
  // plain surface came), the caller flattens it again.
  if (buffer == shown_) return shown_opaque_ || translucent ? std::optional<bool>(false) : std::nullopt;
  // A packed buffer is read from its runs too: showing it makes no pixels.
  const bool in_packed = buffer->packed();
  const draw::PixelView in = in_packed ? draw::PixelView{} : buffer->view();
  if (in_packed) shown_row_.resize(static_cast<size_t>(width_) * 4);
  // A packed image is compared row by row from its runs, not made again.
  const Ref<draw::PixelBuffer>& current = shown_ ? shown_ : image_;
  const draw::PixelBuffer* packed = current && current->packed() ? current.get() : nullptr;
  const draw::PixelView before = packed ? draw::PixelView{} : image();
  // One pass, branch-free: whether every pixel is opaque, and whether one
  // differs from the image before (transparent black when there was none).
  uint32_t alpha = 0xFF000000u, diff = 0;
  for (uint32_t y = 0; y < height_; ++y) {
    if (in_packed && packed == nullptr && before.data == nullptr) {
      // A packed row against nothing: its runs' values are its pixels.
      const std::span<const uint32_t> runs = buffer->packed_row(y);
      for (size_t i = 0; i < runs.size(); i += 2) {
        alpha &= runs[i + 1];
        diff |= runs[i + 1];
      }
      continue;
    }
    const uint8_t* row = in_packed ? shown_row_.data() : in.row(y);
    if (in_packed) buffer->read_row(y, shown_row_.data());
    // The pixel index is a size_t: a 32-bit one may wrap when scaled to
    // bytes, and the compiler then builds each address on its own instead
    // of loading four pixels at a time.
    if (packed) {
      // The image before is compared run by run, not made again.
      const std::span<const uint32_t> runs = packed->packed_row(y);
      size_t x = 0;
      for (size_t i = 0; i < runs.size(); i += 2) {
        const uint32_t o = runs[i + 1];
        for (const size_t end = x + runs[i]; x < end; ++x) {
          uint32_t v;
          std::memcpy(&v, row + x * 4, 4);
          alpha &= v;
          diff |= v ^ o;
        }
      }
      continue;
    }
    if (before.data == nullptr) {
      for (size_t x = 0; x < width_; ++x) {
        uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        alpha &= v;
        diff |= v;
      }
      continue;
    }
    const uint8_t* old = before.row(y);
    for (size_t x = 0; x < width_; ++x) {
      uint32_t v, o;
      std::memcpy(&v, row + x * 4, 4);
      std::memcpy(&o, old + x * 4, 4);
      alpha &= v;
      diff |= v ^ o;
    }
  }
  const bool opaque = (alpha & 0xFF000000u) == 0xFF000000u;
  if (!opaque && !translucent) return std::nullopt;
  shown_ = std::move(buffer);
  shown_opaque_ = opaque;
  image_.reset();
  return diff != 0;
}

bool Flattener::flatten(const draw::PixelView* gdi, std::span<const FlattenLayer> layers, const Shape& shape,
                        std::span<const PixelRect> rects) {
  own_image();
  const draw::PixelView out = image();
  bool changed = false;
  for (const PixelRect& r : rects) {
    const int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
    const int32_t right = std::min(r.right, static_cast<int32_t>(out.width));
    const int32_t bottom = std::min(r.bottom, static_cast<int32_t>(out.height));
    if (right <= left || bottom <= top) continue;
    // What lies under an opaque layer that covers the rectangle never shows.
    size_t first = 0;
    bool covered = false;
    for (size_t i = layers.size(); i-- > 0;) {
      const FlattenLayer& l = layers[i];
      if (l.opaque && l.alpha == 255 && covers(l.visible, left, top, right, bottom)) {
        first = i;
        covered = true;
        break;
      }
    }
    const bool direct = covered && first + 1 == layers.size() && shape.plain() && !stretched(layers[first]);
    const auto n = static_cast<uint32_t>(right - left);
    const size_t bytes = static_cast<size_t>(n) * 4;
    for (int32_t y = top; y < bottom; ++y) {
      uint8_t* target = out.row(static_cast<uint32_t>(y)) + static_cast<size_t>(left) * 4;
      if (direct) {
        const FlattenLayer& l = layers[first];
        changed |= copy_opaque(l.pixels.row(static_cast<uint32_t>(y - l.dest.top)) + (left - l.dest.left) * 4, target, n);
        continue;
      }
      uint8_t* row = row_.data() + static_cast<size_t>(left) * 4;
      if (!covered) {
        std::memset(row, 0, bytes);
        // The GDI surface is opaque.
        if (gdi != nullptr && static_cast<uint32_t>(y) < gdi->height && static_cast<uint32_t>(left) < gdi->width) {
          copy_opaque(gdi->row(static_cast<uint32_t>(y)) + static_cast<size_t>(left) * 4, row,
                      std::min(n, gdi->width - static_cast<uint32_t>(left)));
        }
      }
      for (size_t i = first; i < layers.size(); ++i) draw_layer_row(layers[i], y, left, right, row, stretch_);
      if (!shape.plain()) apply_shape(shape, y, row, left, right);
      if (std::memcmp(target, row, bytes) != 0) {
        std::memcpy(target, row, bytes);
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace os::gfx
