// The picture of a transition shader view's children, taken when its
// transition starts (the mount step), before the batch's own changes
// replace them: the picture the transition blends from.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "os/draw/bitmap.h"
#include "os/draw/device_context.h"
#include "qel_platform_windows/decor/layer.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::decor::layer {

inline constexpr std::string_view kPictureNotStarted = "render: offscreen pass not started: {}";

// The pictures a shader program reads are drawn offscreen the same way: a
// target bitmap of whole pixels at the scale, a pooled context cleared to
// transparent (with the text parameters, when given), and the drawing
// ended with the context given back.
os::Ref<os::draw::Bitmap> picture_bitmap(os::draw::DeviceContext& context, std::uint32_t width, std::uint32_t height,
                                         float scale);
std::optional<TakenContext> begin_picture(os::gfx::Device& device, os::draw::Bitmap& target, float scale,
                                          const os::text::RenderingParams* params = nullptr);
// Answers whether the drawing ended without error.
bool end_picture(TakenContext taken);

// The view whose shader picture a change of `view` concerns: the view
// itself (no shader state here forwards its picture to an ancestor).
view::ViewRef shader_view_of(view::View& view);

// Draws the children of a transition shader view (kinds 2 and 4) with a
// shader device into a bitmap of its pixel size at the surface's scale and
// reads it back for the program, then drops the view's still frame. Other
// views are left alone. No program runs in this build: the pixels read are
// released.
void shader_children_picture(surface::Surface& surface, view::View& view);

}  // namespace qel_platform_windows::decor::layer
