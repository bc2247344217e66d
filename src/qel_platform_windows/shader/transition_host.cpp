/*
 * Draws a page transition in two stages: the first draw with a non-empty box on the pictures' own
 * device captures both sides, then each such draw shows the frame's bitmap or, failing that, one
 * side's picture. The host keeps the state that carries over between draws, while paint_transition
 * does the work as its friend. The device generation stored at construction decides whether the
 * pictures may still be used.
 */
#include "qel_platform_windows/shader/transition_host.h"

#include <optional>
#include <utility>

#include "qel_platform_windows/decor/shader_picture.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/shader/inputs.h"
#include "qel_platform_windows/shader/shader.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_platform_windows::shader {

namespace draw = os::draw;

namespace {

// Draws the page's picture into a bitmap of the box's pixels and reads it
// back for the program; a side that cannot be drawn gives no pixels.
void capture_side(render::RenderPass& pass, draw::Image& side, std::uint32_t width, std::uint32_t height) {
  const os::Ref<draw::Bitmap> bitmap = decor::layer::picture_bitmap(pass.context(), width, height, pass.scale());
  if (!bitmap) return;
  std::optional<decor::layer::TakenContext> taken =
      decor::layer::begin_picture(pass.context().device(), *bitmap, pass.scale());
  if (!taken) return;
  taken->context->draw_image(side);
  // The picture has to be ended successfully before its pixels are read back.
  if (!decor::layer::end_picture(std::move(*taken))) return;
  // The program's input; with no program to hand it to it is released.
  auto picture = read_picture(pass.context(), *bitmap, {0, 0, width, height});
  if (!picture) QEL_DEBUG(kLogTarget, kNoSidePicture, os::system_message(picture.error().hr));
}

}  // namespace

// The pictures must belong to the device current at this call, since its generation is recorded as
// theirs. The fallback indexes the two sides, so larger values are clamped: 7 becomes 1.
ShaderTransitionHost::ShaderTransitionHost(std::array<os::Ref<draw::Image>, 2> sides,
                                           std::shared_ptr<const std::uint8_t> device, std::uint8_t fallback)
    : sides_(std::move(sides)),
      generation_(gfx::device_generation()),
      device_(std::move(device)),
      fallback_(fallback > 1 ? 1 : fallback) {}

void ShaderTransitionHost::draw(render::RenderPass& pass, float width, float height) {
  paint_transition(*this, pass, width, height);
}

void paint_transition(ShaderTransitionHost& host, render::RenderPass& pass, float width, float height) {
  // Written as negated comparisons so that a NaN size is turned away along with zero and negative
  // ones.
  if (!(width > 0) || !(height > 0)) return;
  if (host.busy_) qel_util::invariant_stop("shader transition host borrowed");
  // Every path from here must reach the reset at the end; a return in between would make the next
  // draw stop as borrowed.
  host.busy_ = true;
  const std::shared_ptr<const std::uint8_t> device = host.device_;
  const bool same_device = host.generation_ == gfx::device_generation();
  if (same_device && !host.captured_) {
    // Set before the attempt, so a side that fails is not retried on later draws, and a later
    // change of size captures nothing new.
    host.captured_ = true;
    const std::uint32_t pw = pixel_length(width, pass.scale());
    const std::uint32_t ph = pixel_length(height, pass.scale());
    for (const os::Ref<draw::Image>& side : host.sides_) {
      if (side) capture_side(pass, *side, pw, ph);
    }
  }
  const PixelFrame& f = host.frame_;
  if (os::Ref<draw::Bitmap> bitmap =
          frame_bitmap(pass.context(), host.bitmap_, f.pixels, f.width, f.height, f.pitch, f.version)) {
    // The frame is stretched to the whole box, whatever its own pixel size.
    const draw::RectF dest{0, 0, width, height};
    pass.context().draw_bitmap(*bitmap, &dest, 1.0f, draw::InterpolationMode::linear, nullptr);
  } else if (same_device && host.sides_[host.fallback_]) {
    // Pictures from an earlier device generation are not drawn; without a frame the box then stays
    // unpainted.
    pass.context().draw_image(*host.sides_[host.fallback_]);
  }
  host.busy_ = false;
}

}  // namespace qel_platform_windows::shader
