/*
 * Prepares what a shader view's program reads and draws what a plain shader produced, as separate
 * stages of a drawing pass. The two reading stages move their buffers out of the view's shader
 * state, work on them, and put them back only if that state still exists after the drawing calls.
 * Pixels that were read are hashed into the state's input slots, so unchanged inputs can be told
 * from new ones. Pixel sizes come from one rounding function, so a view's buffers and pictures
 * agree in size.
 */
#include "qel_platform_windows/shader/inputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/decor/layer.h"
#include "qel_platform_windows/shader/shader.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_util/log.h"

namespace qel_platform_windows::shader {

namespace draw = os::draw;

std::uint32_t pixel_length(float length, float scale) {
  const double px = std::round(static_cast<double>(length) * scale);
  // The negated test also catches NaN, and both ends are handled before the cast because
  // converting an out-of-range double to an integer is undefined. A length of 0.2 at scale 1
  // rounds to 0 and ends as 1.
  const std::uint32_t n = !(px > 0) ? 0u : px >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(px);
  return std::max(n, 1u);
}

namespace {

// The record of a view whose program can run (it has one).
const qel_core::tree::BoundShader* runnable_record(const view::View& v) {
  if (!v.side->shader_state || !v.side->shader_state->record || !v.side->shader_state->record->program) return nullptr;
  return v.side->shader_state->record.get();
}

// Rounded half away from zero into i64, saturating; NaN gives 0.
std::int64_t round_i64(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The bounds sit just inside the i64 range (about 9.22e18), so the cast below cannot overflow.
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::int64_t clamp_to(std::int64_t v, std::uint32_t limit) { return std::clamp<std::int64_t>(v, 0, limit); }

}  // namespace

bool samples_children(const view::View& v) {
  const auto* record = runnable_record(v);
  if (record == nullptr || (record->program->flags & kSamplesChildren) == 0) return false;
  const ShaderKind kind = kind_of(*record);
  return kind == ShaderKind::ShaderEffect || kind == ShaderKind::ScreenEffect;
}

bool picture_is_stale(const view::View& v) {
  if (!v.side->shader_state) return false;
  // A picture read at stamp 5 still serves content epoch 5 and is stale from epoch 6.
  return v.side->shader_state->valid == 0 || v.side->shader_state->build_stamp < v.content_epoch;
}

void read_backdrop(render::RenderPass& pass, view::View& v) {
  const auto* record = runnable_record(v);
  if (record == nullptr || (record->program->flags & kSamplesBackdrop) == 0 || !pass.backdrop_readable) return;
  const float width = v.frame.width, height = v.frame.height;
  if (!(width > 0) || !(height > 0)) return;
  const float s = pass.scale();
  const std::uint32_t w = pixel_length(width, s), h = pixel_length(height, s);
  const draw::RectF bounds = transform::transform_rect_bounds(pass.matrix(), {0, 0, width, height});
  std::unique_ptr<BackdropInput> input = std::move(v.side->shader_state->backdrop);
  if (!input) input = std::make_unique<BackdropInput>();
  bool read = false;
  // Drawing already batched must reach the target before its pixels are copied. Nothing returns
  // between here and the reopening of the stack.
  pass.close_stack();
  if (pass.context().flush()) {
    os::Ref<draw::Image> target = pass.context().get_target();
    if (target && target->kind() == draw::Image::Kind::bitmap) {
      auto& bitmap = static_cast<draw::Bitmap&>(*target);
      const draw::SizeU size = bitmap.pixel_size();
      const std::int64_t x0 = round_i64(static_cast<double>(bounds.left) * s);
      const std::int64_t y0 = round_i64(static_cast<double>(bounds.top) * s);
      const std::int64_t left = clamp_to(x0, size.width), top = clamp_to(y0, size.height);
      // With x0 = 90, w = 20 and a target 100 wide, left is 90 and right is 100, so ten columns
      // are read.
      const std::int64_t right = clamp_to(x0 + w, size.width), bottom = clamp_to(y0 + h, size.height);
      // Zeroing the whole buffer first covers the parts outside the target, an empty overlap and a
      // failed read alike.
      input->pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
      read = true;
      if (right > left && bottom > top) {
        const draw::RectU rect{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                               static_cast<std::uint32_t>(right), static_cast<std::uint32_t>(bottom)};
        if (auto got = read_pixels(input->readback, pass.context(), bitmap, rect); !got) {
          QEL_DEBUG(kLogTarget, kBackdropNotRead, os::system_message(got.error().hr));
        } else {
          const std::size_t row_bytes = static_cast<std::size_t>(right - left) * 4;
          for (std::int64_t y = top; y < bottom; ++y) {
            // Source rows count from the clipped top, destination rows from the unclipped origin.
            // With x0 = -3 and left = 0, each row starts at column 3.
            const std::size_t to = static_cast<std::size_t>(((y - y0) * w + (left - x0)) * 4);
            std::memcpy(input->pixels.data() + to, input->readback.pixels.data() + (y - top) * row_bytes, row_bytes);
          }
        }
      }
    }
  }
  pass.reopen_stack();
  if (!v.side->shader_state) return;
  // Without a readable bitmap target, the earlier pixels, size and hash stay as they were.
  if (read) {
    input->width = w;
    input->height = h;
    note_input_hash(v, kBackdropSlot, input->pixels, w, h);
  }
  v.side->shader_state->backdrop = std::move(input);
}

void draw_plain_output(render::RenderPass& pass, view::View& v) {
  if (!v.side->shader_state || !v.side->shader_state->record || kind_of(*v.side->shader_state->record) != ShaderKind::Shader) return;
  const float width = v.frame.width, height = v.frame.height;
  if (!(width > 0) || !(height > 0)) return;
  os::Ref<draw::Bitmap> bitmap = output_bitmap(*v.side->shader_state, pass.context());
  if (!bitmap) return;
  pass.push_rounded_clip(0, 0, width, height, render::scale_radii(v.paint_props->radii, width, height), false);
  const draw::RectF dest{0, 0, width, height};
  pass.context().draw_bitmap(*bitmap, &dest, 1.0f, draw::InterpolationMode::linear, nullptr);
  pass.pop();
}

void refresh_children_picture(render::RenderPass& pass, view::View& v) {
  if (!samples_children(v)) return;
  const float width = v.frame.width, height = v.frame.height;
  if (!(width > 0) || !(height > 0)) return;
  const float s = pass.scale();
  const std::uint32_t w = pixel_length(width, s), h = pixel_length(height, s);
  // Taken before the children are drawn, so a content epoch raised past it meanwhile still makes
  // the picture stale.
  const std::uint64_t stamp = view::current_change_stamp();
  const bool stale = picture_is_stale(v);
  std::unique_ptr<ChildrenInput> input = std::move(v.side->shader_state->children);
  if (!input) input = std::make_unique<ChildrenInput>();
  // The picture is asked for on each pass; only the costly copy back to memory depends on
  // staleness.
  os::Ref<draw::Bitmap> bitmap = decor::layer::children_picture(pass, v, w, h, input->picture);
  if (bitmap && stale) {
    if (auto got = read_pixels(input->readback, pass.context(), *bitmap, {0, 0, w, h}); !got) {
      QEL_DEBUG(kLogTarget, kNoChildrenPicture, os::system_message(got.error().hr));
    } else {
      note_input_hash(v, kChildrenSlot, input->readback.pixels, w, h);
      if (v.side->shader_state) {
        // Marked only after a successful read: a failed one leaves the picture stale, and the next
        // pass tries again.
        v.side->shader_state->valid = 1;
        v.side->shader_state->build_stamp = stamp;
      }
    }
  }
  if (v.side->shader_state) v.side->shader_state->children = std::move(input);
}

}  // namespace qel_platform_windows::shader
