/*
 * Tells which canvas operations depend on animated values, splits a list at the first of them, and
 * draws the canvas from up to two recorded pictures. draw_view compares the conditions the
 * pictures were recorded under with the current ones and drops the pictures on a difference, then
 * records those not present, then draws the prefix below the full picture. The pictures, the
 * prefix length and the compared values are kept in the view's CanvasState between frames, so they
 * have to change together.
 */
#include "qel_platform_windows/canvas/draw_view.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "qel_platform_windows/canvas/replay.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/gfx/rendering_params.h"
#include "qel_platform_windows/render/frame_counters.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/render/settings_generation.h"
#include "qel_platform_windows/view/view.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_platform_windows::canvas {

namespace paint = qel_core::paint;

namespace {

constexpr std::string_view kCanvasBorrowed = "canvas: the canvas part is already borrowed";

// Looks at the first count operands alone, the ones the caller's kind takes: 4 for FillRect, 1 for
// Rotate. A slot bound to a later operand does not make the operation animated.
bool any_operand(const CanvasOp& op, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (op_operand(op, i).tag != kOperandConstant) return true;
  }
  return false;
}

bool segment_animated(const Segment& seg) {
  const std::size_t count = seg.operand_count();
  for (std::size_t i = 0; i < count; ++i) {
    if (seg.operand(i).tag != kOperandConstant) return true;
  }
  return false;
}

// Marks the canvas part borrowed while it draws.
class CanvasBorrow {
 public:
  explicit CanvasBorrow(bool& flag) : flag_(flag) {
    // Tested before it is set: a nested draw of the same canvas would otherwise clear the flag on
    // its way out while the outer one still draws.
    if (flag_) qel_util::invariant_stop(kCanvasBorrowed);
    flag_ = true;
  }
  ~CanvasBorrow() { flag_ = false; }
  CanvasBorrow(const CanvasBorrow&) = delete;
  CanvasBorrow& operator=(const CanvasBorrow&) = delete;

 private:
  bool& flag_;
};

void record(view::CanvasState& canvas, gfx::GraphicsDevice& device, std::span<const CanvasOp> ops, std::size_t drawn,
            canvas::CanvasPicture& picture) {
  auto made = replay({device, ops, drawn, canvas.slots, &canvas.images, canvas.text, canvas.params});
  // Set whatever the outcome, since draw_view records just the pictures that are not present.
  picture.present = true;
  picture.image = nullptr;
  if (made) {
    picture.image = std::move(*made);
  } else {
    QEL_WARN(kLogTarget, kNotRecorded, os::system_message(made.error().hr));
  }
}

}  // namespace

bool op_animated(const CanvasOp& op) {
  switch (op.kind) {
    case OpKind::Rotate:
    case OpKind::LineWidth:
    case OpKind::LineDashOffset:
    case OpKind::GlobalAlpha: return any_operand(op, 1);
    case OpKind::Translate:
    case OpKind::Scale:
    case OpKind::FillText:
    case OpKind::StrokeText: return any_operand(op, 2);
    case OpKind::Transform:
    case OpKind::SetTransform: return any_operand(op, 6);
    case OpKind::FillRect:
    case OpKind::StrokeRect:
    case OpKind::ClearRect:
    case OpKind::DrawImage: return any_operand(op, 4);
    case OpKind::Path: {
      const std::optional<Segment> seg = op_segment(op);
      return seg && segment_animated(*seg);
    }
    case OpKind::Fill:
    case OpKind::Stroke:
    case OpKind::Clip:
      // Without a Path2D the operation uses the current path, whose segments are Path operations
      // tested on their own.
      if (const paint::CanvasPath* path = op_path2d(op)) {
        return std::ranges::any_of(path->elements,
                                   [](const PathElement& e) { return segment_animated(Segment{&e}); });
      }
      return false;
    case OpKind::FillStyle:
    case OpKind::StrokeStyle: return op.paint.kind == paint::PaintKind::Slot;
    default: return false;
  }
}

std::size_t prefix_length(std::span<const CanvasOp> ops) {
  const auto first = std::ranges::find_if(ops, op_animated);
  const std::size_t e = static_cast<std::size_t>(first - ops.begin());
  // With no animated operation find_if gives the end, so e equals the size; the full picture then
  // holds the whole list.
  if (e == 0 || e >= ops.size()) return 0;
  // The composite operation in force where the animated part begins.
  std::uint8_t mode = 0;
  std::vector<std::uint8_t> saved;
  // Save, Composite 3, Restore, FillRect and then an animated operation give e = 4 and a mode that
  // goes 0, 3, 0, so the prefix stands. Without the stack the 3 would still seem in force. A
  // Restore with nothing saved changes nothing.
  for (std::size_t i = 0; i < e; ++i) {
    if (ops[i].kind == OpKind::Save) {
      saved.push_back(mode);
    } else if (ops[i].kind == OpKind::Restore && !saved.empty()) {
      mode = saved.back();
      saved.pop_back();
    } else if (ops[i].kind == OpKind::Composite) {
      mode = ops[i].rule;
    }
  }
  if (mode != 0) return 0;
  // A clear recorded in the full picture would erase that picture's pixels and leave the prefix
  // showing below. Save and Restore are not followed here: one such operation anywhere from e on
  // gives up the prefix.
  const bool reaches_back = std::any_of(ops.begin() + static_cast<std::ptrdiff_t>(e), ops.end(), [](const CanvasOp& op) {
    return op.kind == OpKind::ClearRect || (op.kind == OpKind::Composite && op.rule != 0);
  });
  return reaches_back ? 0 : e;
}

void draw_view(render::RenderPass& pass, view::View& v) {
  if (!v.canvas) return;
  view::CanvasState& canvas = *v.canvas;
  const paint::DisplayList* list = canvas.list ? canvas.list->display_list() : nullptr;
  // The negated comparisons also turn away a NaN side. Returning ahead of the timer and the borrow
  // leaves the picture state as it was.
  if (list == nullptr || list->ops.empty() || !(v.frame.width > 0) || !(v.frame.height > 0)) return;
  // The frame statistics count what the canvas costs, recording included.
  struct Timed {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    ~Timed() { render::add_canvas_time(std::chrono::steady_clock::now() - started); }
  } timed;
  // The pictures are recorded on the pass's own device, where they are drawn.
  gfx::GraphicsDevice device{os::Ref<os::gfx::Device>::retain(&pass.context().device()),
                             os::Ref<os::draw::Factory>::retain(&pass.factory()),
                             os::Ref<os::draw::DeviceContext>::retain(&pass.context())};
  CanvasBorrow borrow(canvas.drawing);
  const std::uint64_t generation = gfx::device_generation();
  const std::uint64_t settings = render::settings_generation();
  std::optional<os::text::RenderingParams> params = pass.context().text_rendering_params();
  const std::uint64_t epoch = gfx::text_epoch();
  if (generation != canvas.device_generation || params != canvas.params ||
      settings != canvas.settings_generation || epoch != canvas.text_epoch) {
    // Stored ahead of any recording, because record passes canvas.params to the replay.
    canvas.device_generation = generation;
    canvas.params = std::move(params);
    canvas.settings_generation = settings;
    canvas.text_epoch = epoch;
    canvas.drop_pictures();
  }
  const std::span<const CanvasOp> ops = list->ops;
  if (!canvas.prefix.present) {
    canvas.prefix_length = prefix_length(ops);
    if (canvas.prefix_length > 0) {
      record(canvas, device, ops.first(canvas.prefix_length), 0, canvas.prefix);
    } else {
      // Present without an image means there is nothing to draw, so the list is not scanned again
      // on the next frame.
      canvas.prefix.present = true;
      canvas.prefix.image = nullptr;
    }
  }
  // When the full picture alone was dropped, prefix_length still describes the kept prefix and
  // tells the replay how many operations are already drawn.
  if (!canvas.full.present) record(canvas, device, ops, canvas.prefix_length, canvas.full);
  for (const canvas::CanvasPicture* picture : {&canvas.prefix, &canvas.full}) {
    if (picture->image) {
      pass.context().draw_image(*picture->image, nullptr, nullptr, os::draw::InterpolationMode::linear,
                                os::draw::CompositeMode::source_over);
    }
  }
}

}  // namespace qel_platform_windows::canvas
