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

// Premultiplied source-over of `n` pixels of `src` onto `dst`, in place.
void blend_over(const uint8_t* src, uint8_t* dst, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t sa = src[i * 4 + 3];
    if (sa == 255) {
      std::memcpy(dst + i * 4, src + i * 4, 4);
      continue;
    }
    if (sa == 0) continue;
    const uint32_t keep = 255 - sa;
    for (int c = 0; c < 4; ++c) {
      const uint32_t d = dst[i * 4 + c];
      dst[i * 4 + c] = static_cast<uint8_t>(src[i * 4 + c] + (d * keep + 127) / 255);
    }
  }
}

// A row outside its span goes transparent; the alpha scales the rest.
void apply_shape(const Shape& shape, int32_t y, uint8_t* row, uint32_t width) {
  if (shape.row_span != nullptr) {
    int32_t left = 0, right = 0;
    if (!shape.row_span(shape.context, y, left, right)) left = right = 0;
    left = std::clamp<int32_t>(left, 0, static_cast<int32_t>(width));
    right = std::clamp<int32_t>(right, left, static_cast<int32_t>(width));
    std::memset(row, 0, static_cast<size_t>(left) * 4);
    std::memset(row + static_cast<size_t>(right) * 4, 0, static_cast<size_t>(width - static_cast<uint32_t>(right)) * 4);
  }
  if (shape.alpha == 255) return;
  const uint32_t a = shape.alpha;
  for (uint32_t i = 0; i < width * 4; ++i) row[i] = static_cast<uint8_t>((row[i] * a + 127) / 255);
}

}  // namespace

bool Flattener::resize(uint32_t width, uint32_t height) {
  if (image_) {
    const draw::PixelView v = image_->view();
    if (v.width == width && v.height == height) return false;
  }
  image_ = make_ref<draw::PixelBuffer>(width, height, false);
  row_.assign(static_cast<size_t>(width) * 4, 0);
  return true;
}

bool Flattener::flatten_opaque_chain(const draw::PixelView& chain, std::span<const PixelRect> damage) {
  const draw::PixelView out = image();
  const int32_t w = static_cast<int32_t>(std::min(chain.width, out.width));
  const int32_t h = static_cast<int32_t>(std::min(chain.height, out.height));
  bool changed = false;
  for (const PixelRect& r : damage) {
    const int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
    const int32_t right = std::min(r.right, w), bottom = std::min(r.bottom, h);
    if (right <= left || bottom <= top) continue;
    for (int32_t y = top; y < bottom; ++y) {
      changed |= copy_opaque(chain.row(static_cast<uint32_t>(y)) + left * 4, out.row(static_cast<uint32_t>(y)) + left * 4,
                             static_cast<uint32_t>(right - left));
    }
  }
  return changed;
}

bool Flattener::flatten_whole(const draw::PixelView* gdi, const draw::PixelView* chain, bool chain_opaque,
                              const Shape& shape) {
  const draw::PixelView out = image();
  bool changed = false;
  uint8_t* row = row_.data();
  const size_t row_bytes = static_cast<size_t>(out.width) * 4;
  for (uint32_t y = 0; y < out.height; ++y) {
    std::memset(row, 0, row_bytes);
    if (gdi && y < gdi->height) {
      const uint32_t n = std::min(gdi->width, out.width);
      // The GDI surface is opaque.
      copy_opaque(gdi->row(y), row, n);
    }
    if (chain && y < chain->height) {
      const uint32_t n = std::min(chain->width, out.width);
      if (chain_opaque) {
        copy_opaque(chain->row(y), row, n);
      } else {
        blend_over(chain->row(y), row, n);
      }
    }
    if (!shape.plain()) apply_shape(shape, static_cast<int32_t>(y), row, out.width);
    if (std::memcmp(out.row(y), row, row_bytes) != 0) {
      std::memcpy(out.row(y), row, row_bytes);
      changed = true;
    }
  }
  return changed;
}

}  // namespace os::gfx
