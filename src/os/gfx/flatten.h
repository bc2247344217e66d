// The flatten step: one top-level window's composed image, made at a blank
// from what the window shows, bottom first: its GDI surface (when it has
// one) at the top-left, then its layers (its own swap chain's visible
// buffer, or the contents of its committed visual trees), then the
// window's shape: its region (pixels outside it transparent) and its
// constant alpha.
//
// The image is recomposed only inside the rectangles the caller names (the
// damage: dirty rectangles of presents, layers that moved); a rectangle
// that one opaque layer covers starts at that layer, and when it is the top
// one, shown 1:1 under a plain shape, its pixels are copied straight into
// the image. Every path notes whether a pixel changed, so the PNG output
// writes only new frames, and allocates nothing per row: the composed image
// and the scratch rows are kept between blanks.
//
// A window whose image is one opaque buffer shown 1:1 over all of it can
// show that buffer itself (`show`): the image is then the buffer, not a
// copy of it, until a flatten needs an image of its own again.
#pragma once

#include <cstdint>
#include <optional>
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

// One layer of the image: premultiplied BGRA `pixels` stretched to `dest`
// (nearest pixel; 1:1 when the sizes agree), showing only inside `visible`
// (within `dest` and the image), every channel scaled by `alpha`. An opaque
// layer's pixels count as alpha 255 whatever their alpha byte holds.
struct FlattenLayer {
  draw::PixelView pixels;
  PixelRect dest;
  PixelRect visible;
  uint8_t alpha = 255;
  bool opaque = false;
};

class Flattener {
 public:
  // Sizes the composed image; a new size starts transparent black and is
  // to be composed whole (answers true when the size changed).
  bool resize(uint32_t width, uint32_t height);

  // Recomposes the image inside `rects` (cut to it): the GDI surface (or
  // transparent black), the layers in order, source-over, then the shape.
  // The surface may be null. True when a pixel changed.
  bool flatten(const draw::PixelView* gdi, std::span<const FlattenLayer> layers, const Shape& shape,
               std::span<const PixelRect> rects);

  // Makes `buffer` itself the whole image: the one layer, as large as the
  // image and shown 1:1 over all of it under a plain shape, whose pixels
  // nothing changes while it is shown. True when a pixel changed; nothing
  // (and the image unchanged) when its size is not the image's or, unless
  // `translucent` allows it, a pixel of it is not opaque: the caller
  // flattens it instead. `translucent` is for a layer that would be
  // flattened source-over onto transparent black (no GDI surface under
  // it), which leaves every premultiplied pixel as it is.
  std::optional<bool> show(Ref<draw::PixelBuffer> buffer, bool translucent = false);
  // The buffer `show` made the image (null while the image is its own).
  const Ref<draw::PixelBuffer>& shown() const { return shown_; }
  // Whether every pixel of the shown buffer is opaque (false when none is shown).
  bool shown_opaque() const { return shown_ && shown_opaque_; }

  // The composed image (premultiplied BGRA).
  draw::PixelView image() const;
  // Packs the flattener's own image (os/draw/bitmap.h: reading it makes
  // its pixels again); only while nothing else reads it.
  void pack_image() {
    if (image_) image_->pack();
  }
  // The flattener's own image (null while a buffer is shown or before the
  // first flatten).
  draw::PixelBuffer* image_buffer() const { return image_.get(); }

 private:
  // Makes the image one of the flattener's own (before it is written).
  void own_image();

  uint32_t width_ = 0, height_ = 0;
  bool sized_ = false;
  Ref<draw::PixelBuffer> image_;   // its own; null while a buffer is shown or before the first flatten
  Ref<draw::PixelBuffer> shown_;
  bool shown_opaque_ = false;
  std::vector<uint8_t> row_;       // one row being composed
  std::vector<uint8_t> shown_row_; // one row of a packed buffer being shown
  std::vector<uint8_t> stretch_;   // one stretched source row
};

}  // namespace os::gfx
