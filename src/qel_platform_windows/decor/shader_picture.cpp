/*
 * Captures the children of a transition shader view by drawing them through a render pass of their
 * own into an offscreen bitmap and reading its pixels back. begin_picture and end_picture bracket
 * such a drawing: the first opens a pooled context on the target, the second closes it and returns
 * it to the pool. A begin that gives a context therefore needs exactly one end, even when nothing
 * was drawn. For a view that qualifies, the old snapshot is dropped whether or not the capture
 * worked.
 */
#include "qel_platform_windows/decor/shader_picture.h"

#include <optional>

#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/decor/layer.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/gfx/rendering_params.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/shader/inputs.h"
#include "qel_platform_windows/shader/shader.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/log.h"

namespace qel_platform_windows::decor::layer {

namespace draw = os::draw;

namespace {

// Decides before any device work is done. The view needs shader state with both a device and a
// record, one of the two transition kinds, and a size above zero; a NaN side compares false and is
// refused too.
bool captures_children(const view::View& v) {
  const shader::ShaderState* state = v.side->shader_state.get();
  if (state == nullptr || !state->shader_device || !state->record) return false;
  const shader::ShaderKind kind = shader::kind_of(*state->record);
  if (kind != shader::ShaderKind::ShaderTransition && kind != shader::ShaderKind::ScreenTransition) return false;
  return v.frame.width > 0 && v.frame.height > 0;
}

// Draws the children into `bitmap`; answers whether the drawing ended.
bool draw_children_into(surface::Surface& surface, view::View& v, gfx::GraphicsDevice& device, draw::Bitmap& bitmap,
                        float scale) {
  const os::window::Hwnd hwnd = app_window::hwnd_for_view(surface, v);
  // Text as the monitor showing the window renders it; without parameters
  // the context keeps its own.
  const std::optional<os::text::RenderingParams> params = gfx::rendering_params_for_window(hwnd);
  std::optional<TakenContext> taken = begin_picture(*device.d3d_device, bitmap, scale, params ? &*params : nullptr);
  // Nothing was begun here, so there is nothing to end.
  if (!taken) return false;
  {
    // The inner scope destroys the pass before end_picture gives away the context that the pass
    // was built on.
    render::RenderPass pass(*taken->context, *device.factory, render::thread_geometries(), scale);
    if (pass.valid()) {
      pass.dark = surface.dark != 0;
      // The bitmap starts out transparent and receives only the children, so there is no window
      // content beneath them to read.
      pass.backdrop_readable = false;
      // The children's picture is the program's input of this moment: no
      // view in it comes from an older capture.
      pass.no_motion_cache = true;
      pass.host_window = hwnd;
      // The loop that follows pops whatever is still pushed, so the pass is back at depth zero
      // before the drawing ends.
      render::draw_child_views(pass, v, {});
      while (pass.depth() > 0) pass.pop();
    } else {
      QEL_DEBUG(render::kLogTarget, kPictureNotStarted, os::system_message(pass.start_error()->hr));
    }
  }
  return end_picture(std::move(*taken));
}

}  // namespace

os::Ref<draw::Bitmap> picture_bitmap(draw::DeviceContext& context, std::uint32_t width, std::uint32_t height,
                                     float scale) {
  // The DPI goes with the pixel size, so drawing stays in DIPs: at scale 1.5 the bitmap has 144
  // DPI, and 100 DIPs cover 150 pixels.
  auto made = context.create_bitmap({width, height}, {}, 0,
                                    {.alpha = draw::AlphaMode::premultiplied, .dpi_x = 96 * scale,
                                     .dpi_y = 96 * scale, .options = draw::D2D1_BITMAP_OPTIONS_TARGET});
  if (!made) return {};
  return *made;
}

std::optional<TakenContext> begin_picture(os::gfx::Device& device, draw::Bitmap& target, float scale,
                                          const os::text::RenderingParams* params) {
  std::optional<TakenContext> taken = take_context(device);
  if (!taken) return std::nullopt;
  draw::DeviceContext& context = *taken->context;
  // Target, DPI and transform are set anew on each use, since a pooled context may still carry
  // what its last user set.
  context.set_target(&target);
  context.set_dpi(96.0f * scale, 96.0f * scale);
  if (params != nullptr) context.set_text_rendering_params(params);
  context.begin_draw();
  context.set_transform({});
  context.clear(draw::ColorF{0, 0, 0, 0});
  return taken;
}

bool end_picture(TakenContext taken) {
  // The outcome is kept while the target is cleared and the context returned, so both also happen
  // after a failed drawing.
  const auto ended = taken.context->end_draw();
  taken.context->set_target(nullptr);
  give_back_context(std::move(taken));
  return ended.has_value();
}

view::ViewRef shader_view_of(view::View& v) { return view::ViewRef(&v); }

void shader_children_picture(surface::Surface& surface, view::View& changed) {
  const view::ViewRef v = shader_view_of(changed);
  if (!v || !captures_children(*v)) return;
  const float scale = surface.main_scale;
  const std::uint32_t width = shader::pixel_length(v->frame.width, scale);
  const std::uint32_t height = shader::pixel_length(v->frame.height, scale);
  if (auto device = gfx::thread_device()) {
    draw::DeviceContext& context = *(*device)->context;
    const os::Ref<draw::Bitmap> bitmap = picture_bitmap(context, width, height, scale);
    // The pixels are read only after end_picture has reported success, when the bitmap is complete
    // and no longer a target.
    if (bitmap && draw_children_into(surface, *v, **device, *bitmap, scale)) {
      // The children's pixels are the program's input; with no program
      // to hand them to they are released here.
      auto picture = shader::read_picture(context, *bitmap, {0, 0, width, height});
      if (!picture) QEL_DEBUG(shader::kLogTarget, shader::kNoChildrenPicture, os::system_message(picture.error().hr));
    }
  }
  // The still frame showed the old children; the transition starts from
  // the new picture.
  if (v->side->shader_state && v->side->shader_state->shader_device) v->side->shader_state->snapshot.reset();
}

}  // namespace qel_platform_windows::decor::layer
