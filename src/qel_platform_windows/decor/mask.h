// A view's mask images: its mask layers (gradients) painted into a bitmap
// of the view's size, as a brush whose alpha the walk's mask layer
// multiplies the view by.
#pragma once

#include <string_view>

#include "os/draw/brush.h"
#include "os/draw/device_context.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::decor {

inline constexpr std::string_view kMaskBrushNotMade = "decor: mask brush not made: {}";

// None without mask layers or when the bitmap or brush cannot be made.
os::Ref<os::draw::Brush> mask_brush(os::draw::DeviceContext& context, float scale, const view::View& view);

}  // namespace qel_platform_windows::decor
