// What the system's text renderers share: pixel snapping is disabled, the
// transform is the identity and a DIP is a pixel, so the runs a layout
// hands over are in layout units at their baseline origins; underlines and
// strike-throughs draw nothing (the callers draw decorations themselves).
#pragma once

#include "os/text/renderer.h"

namespace qel_platform_windows::text {

class TextRendererBase : public os::text::TextRenderer {
 public:
  os::HResult is_pixel_snapping_disabled(void*, bool* out) override {
    *out = true;
    return os::S_OK;
  }
  os::HResult get_current_transform(void*, os::text::Matrix* out) override {
    *out = os::text::Matrix{1, 0, 0, 1, 0, 0};
    return os::S_OK;
  }
  os::HResult get_pixels_per_dip(void*, float* out) override {
    *out = 1.0f;
    return os::S_OK;
  }
  os::HResult draw_underline(void*, float, float, const os::text::Underline&, void*) override { return os::S_OK; }
  os::HResult draw_strikethrough(void*, float, float, const os::text::Strikethrough&, void*) override {
    return os::S_OK;
  }
  os::HResult draw_inline_object(void*, float, float, os::text::InlineObject&, bool, bool, void*) override {
    return os::S_OK;
  }
};

}  // namespace qel_platform_windows::text
