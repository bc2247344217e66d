// Drawing a view subtree from a cached picture of it.
//
// A capture is a device-pixel bitmap of a subtree, made while the subtree
// moves without changing (an animation), so that each frame draws one
// bitmap instead of painting the subtree again. Drawing a capture does what
// painting the view would have done around its content: its outer shadows,
// its clip, its borders, the placement of the native children drawn in it
// and the damage bookkeeping of the view.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "os/draw/bitmap.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::render {

struct Capture {
  os::Ref<os::draw::Bitmap> bitmap;
  std::int32_t width = 0, height = 0;  // device pixels
  // How far the picture reaches left of and above the view's box (its
  // paint outset), in logical pixels, and the whole-pixel offset it was
  // drawn at.
  float origin_x = 0, origin_y = 0;
  std::int32_t offset_x = 0, offset_y = 0;
  // The native children drawn in the picture, each with its rectangle from
  // the capture's top-left in device pixels.
  struct NativeChild {
    qel_util::Rc<view::Host> host;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  };
  std::vector<NativeChild> natives;
};

// Where a capture lands at `scale`: its top-left in device pixels and the rectangle it
// covers in window logical pixels. The view's window position is rounded to
// whole device pixels, so the picture is never resampled.
struct CapturePlacement {
  float device_x = 0, device_y = 0;
  RectF drawn;
};
CapturePlacement place_capture(float scale, const transform::Mat4& window_matrix, const Capture& capture);

// Whether a box of `width` x `height` at the matrix's translation lies on
// whole device pixels at `scale` (within 1e-4 on each edge).
bool pixel_aligned(const transform::Mat4& window_matrix, float width, float height, float scale);

// Draws the capture in place of `view`'s subtree at `window_matrix` (the
// view's matrix in the window, a translation), widening `damage` by the
// drawn rectangle. With `decorations` the view's outer shadows, borders and
// outline are drawn around it (a picture made without them). Nothing is
// drawn when the pass's dirty rectangles miss the picture; its native
// children are placed all the same.
void draw_capture(RenderPass& pass, view::View& view, const Capture& capture, const transform::Mat4& window_matrix,
                  std::optional<RectF>& damage, bool decorations);

}  // namespace qel_platform_windows::render
