// The flatten step: one top-level window's composed image, made at a blank
// from what the window shows: its GDI surface (when it has one), then its
// swap chain's visible buffer, 1:1 at the top-left, then the window's
// shape: its region (pixels outside it transparent) and its constant alpha.
//
// A window whose only content is one opaque chain is flattened inside the
// chain's damage only (the dirty rectangles of the presents since the last
// blank); anything else is composed whole. Both paths note whether a pixel
// changed, so the PNG output writes only new frames, and allocate nothing
// per row: the composed image and one scratch row are kept between blanks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/gfx/swap_chain.h"
#include "os/ref.h"

namespace os::gfx {

// What a window's region and layered alpha leave of its image: per row
// one span of pixels (a region of a rectangle with rounded corners, cut to
// a rectangle, has one), all of them scaled by the alpha.
struct Shape {
  // Null: every pixel. Answers false for a row outside the region.
  bool (*row_span)(const void* context, int32_t y, int32_t& left, int32_t& right) = nullptr;
  const void* context = nullptr;
  uint8_t alpha = 255;
  bool plain() const { return row_span == nullptr && alpha == 255; }
};

class Flattener {
 public:
  // Sizes the composed image to the window's client area; a new size is
  // composed whole next time (answers true when the size changed).
  bool resize(uint32_t width, uint32_t height);

  // An opaque chain alone: copies `damage` of the chain's visible pixels,
  // clipped to both images, with alpha 255. True when a pixel changed.
  bool flatten_opaque_chain(const draw::PixelView& chain, std::span<const PixelRect> damage);

  // The whole image: the GDI surface (or transparent black), then the
  // chain's pixels: copied when opaque, blended source-over when
  // premultiplied, then the shape. Either may be null. True when a pixel
  // changed.
  bool flatten_whole(const draw::PixelView* gdi, const draw::PixelView* chain, bool chain_opaque,
                     const Shape& shape = {});

  // The composed image (premultiplied BGRA).
  draw::PixelView image() const { return image_ ? image_->view() : draw::PixelView{}; }

 private:
  Ref<draw::PixelBuffer> image_;
  std::vector<uint8_t> row_;
};

}  // namespace os::gfx
