/*
 * Bakes an element's present style and size into a copy of its recorded canvas drawing and decides
 * when the result is sent. The flush either paints at once or queues the key in
 * `core.deferred_canvases`; a resize can queue it too, and the canvas phase drains that queue.
 * Both routes end in the same painting step, which swaps view paints for plain ops in place and
 * splices the backgrounds in last, because splicing shifts op positions. The recording held by the
 * dispatcher is left untouched, which is what lets it be painted again with other values.
 */
#include "qel_core/frame/paint/canvas_paint.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "qel_core/paint/layer_gradient.h"
#include "qel_core/tree/inherited_context.h"

namespace qel_core::frame::paint {

namespace vu = records;
using qel_core::paint::CanvasOp;
using qel_core::paint::OpKind;
using tree::ElementNode;

namespace {

// `None` is a value the style has set, so it maps to its own kind. `Unset`, or a form outside the
// enum, ends at `kPaintNotSet`, the one kind that lets `chosen_color` use the fallback.
std::int32_t paint_kind(const style::PaintValue& value) {
  switch (value.form) {
    case style::PaintForm::None:
      return qel_core::paint::kPaintNone;
    case style::PaintForm::CurrentColor:
      return qel_core::paint::kPaintCurrentColor;
    case style::PaintForm::Color:
      return qel_core::paint::kPaintColor;
    case style::PaintForm::Unset: break;
  }
  return qel_core::paint::kPaintNotSet;
}

// The colour a paint kind stands for: transparent, the current colour, or
// the colour given with it.
std::uint32_t paint_color(std::int32_t kind, std::uint32_t color, std::uint32_t current) {
  if (kind == qel_core::paint::kPaintNone) return 0;
  if (kind == qel_core::paint::kPaintCurrentColor) return current;
  return color;
}

// The style's paint when it sets one, else the view paint's fallback.
std::uint32_t chosen_color(std::int32_t style_kind, std::uint32_t style_color,
                           const qel_core::paint::FallbackPaint& fallback, std::uint32_t current) {
  // A style paint of none counts as set: over an opaque fallback it still gives 0, not the
  // fallback's colour.
  if (style_kind != qel_core::paint::kPaintNotSet) return paint_color(style_kind, style_color, current);
  return paint_color(fallback.kind, fallback.color, current);
}

CanvasOp style_op(OpKind kind, qel_core::paint::Paint paint) {
  CanvasOp op;
  op.kind = kind;
  op.paint = std::move(paint);
  return op;
}
CanvasOp color_op(OpKind kind, std::uint32_t color) {
  return style_op(kind, {qel_core::paint::PaintKind::Color, color, nullptr});
}
CanvasOp plain_op(OpKind kind) {
  CanvasOp op;
  op.kind = kind;
  return op;
}
CanvasOp fill_op(std::uint8_t rule) {
  CanvasOp op = plain_op(OpKind::Fill);
  op.rule = rule;
  return op;
}

// A laid-out length for fitting: NaN and negative lengths count as 0.
float fit_length(float v) { return v > 0.0f ? v : 0.0f; }

// The transform that maps the drawing's box onto a w by h element.
CanvasOp fit_op(const qel_core::paint::FitPaint& fit, float w, float h) {
  CanvasOp op = plain_op(OpKind::Transform);
  // The negated comparisons also catch NaN, which `<= 0` would let through to the divisions below.
  // An empty box leaves the op with its default values.
  if (!(fit.view_width > 0.0f) || !(fit.view_height > 0.0f)) return op;
  float sx = w / fit.view_width;
  float sy = h / fit.view_height;
  float ax = 0.0f, ay = 0.0f;
  if (fit.uniform) {
    // The smaller factor keeps the whole box visible; the larger one covers the element and lets
    // the box overflow on one axis.
    sx = sy = fit.cover ? std::fmax(sx, sy) : std::fmin(sx, sy);
    ax = fit.align_x;
    ay = fit.align_y;
  }
  // The space left over after scaling is shared out by the alignment, then the box's own origin is
  // moved to zero. For a 300 by 100 element and a 100 by 50 box at x = 10, uniform and centred:
  // the factors are 3 and 2, the smaller is 2, and tx = (300 - 200) * 0.5 - 10 * 2 = 30. When
  // stretched, nothing is left over, so an alignment of 0 loses nothing.
  const float tx = (w - fit.view_width * sx) * ax - fit.view_x * sx;
  const float ty = (h - fit.view_height * sy) * ay - fit.view_y * sy;
  op.values = {sx, 0.0f, 0.0f, sy, tx, ty};
  return op;
}

// The element's values, gathered once per painting and read by the replacements and the
// backgrounds. `layers` points into the element's computed style and is not owned, so this must
// not outlive that style; null means no layers.
struct ElementPaint {
  ShapePaint shape;
  std::uint32_t background_color = 0;
  const std::vector<css::Gradient>* layers = nullptr;
  float width = 0;
  float height = 0;
};

// The operation a view paint stands for, other than a background.
CanvasOp replacement(const qel_core::paint::ViewPaint& view, const ElementPaint& e) {
  const ShapePaint& s = e.shape;
  return std::visit(
      [&](const auto& p) -> CanvasOp {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, qel_core::paint::FillPaint>) {
          return color_op(OpKind::FillStyle, chosen_color(s.fill_kind, s.fill_color, p.fallback, s.current_color));
        } else if constexpr (std::is_same_v<P, qel_core::paint::StrokePaint>) {
          return color_op(OpKind::StrokeStyle,
                          chosen_color(s.stroke_kind, s.stroke_color, p.fallback, s.current_color));
        } else if constexpr (std::is_same_v<P, qel_core::paint::StrokeWidthPaint>) {
          CanvasOp op = plain_op(OpKind::LineWidth);
          // The width value means something only when its flag is set; without the flag the line
          // is 1 wide, not 0.
          op.values[0] = s.stroke_width_set ? s.stroke_width : 1.0f;
          return op;
        } else if constexpr (std::is_same_v<P, qel_core::paint::StrokeDashPaint>) {
          CanvasOp op = plain_op(OpKind::LineDash);
          // A style without dashes gives an empty list, not a null pointer, so the op itself
          // states a solid line.
          op.dash = s.dash ? s.dash : std::make_shared<const std::vector<float>>();
          return op;
        } else if constexpr (std::is_same_v<P, qel_core::paint::FillCurrentColor>) {
          return color_op(OpKind::FillStyle, s.current_color);
        } else if constexpr (std::is_same_v<P, qel_core::paint::StrokeCurrentColor>) {
          return color_op(OpKind::StrokeStyle, s.current_color);
        } else if constexpr (std::is_same_v<P, qel_core::paint::FitPaint>) {
          return fit_op(p, e.width, e.height);
        } else {
          return plain_op(OpKind::Save);  // backgrounds are placed apart
        }
      },
      view.paint);
}

// Save, the background colour and the gradients of every layer (the first
// layer last, so that it ends on top) filled into the current path,
// Restore.
void append_background(std::vector<CanvasOp>& out, const qel_core::paint::BackgroundPaint& area,
                       const ElementPaint& e) {
  // The Save and Restore pair keeps the fill styles set here from reaching the ops that follow the
  // background in the list.
  out.push_back(plain_op(OpKind::Save));
  // The low byte is the alpha: 0xFF000000 is fully transparent red and adds no fill, 0xFF0000FF is
  // opaque and does.
  if ((e.background_color & 0xFFu) != 0) {
    out.push_back(color_op(OpKind::FillStyle, e.background_color));
    out.push_back(fill_op(area.rule));
  }
  if (e.layers) {
    for (auto layer = e.layers->rbegin(); layer != e.layers->rend(); ++layer) {
      std::optional<qel_core::paint::CanvasGradient> gradient =
          qel_core::paint::layer_gradient(*layer, area.x, area.y, area.width, area.height);
      // A layer that yields no gradient for this area is passed over; the other layers are still
      // filled.
      if (!gradient) continue;
      out.push_back(
          style_op(OpKind::FillStyle, {qel_core::paint::PaintKind::Gradient, 0,
                                       std::make_shared<const qel_core::paint::CanvasGradient>(std::move(*gradient))}));
      out.push_back(fill_op(area.rule));
    }
  }
  out.push_back(plain_op(OpKind::Restore));
}

const qel_core::paint::BackgroundPaint* background_of(const qel_core::paint::ViewPaint& view) {
  return std::get_if<qel_core::paint::BackgroundPaint>(&view.paint);
}

// Replaces the ops of the backgrounds, taken in list order: a background
// whose op lies behind one already placed is not applied.
std::vector<CanvasOp> place_backgrounds(std::vector<CanvasOp> ops, const std::vector<qel_core::paint::ViewPaint>& views,
                                        const ElementPaint& e) {
  // Steps over view paints of other kinds and returns `views.size()` when no background is left,
  // which the loop below tests before it indexes.
  auto next_background = [&](std::size_t from) {
    while (from < views.size() && !background_of(views[from])) ++from;
    return from;
  };
  std::size_t pending = next_background(0);
  std::vector<CanvasOp> out;
  out.reserve(ops.size() + 4);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // `i` counts positions in the incoming list, not in `out`, so recorded op numbers stay valid
    // however many ops earlier backgrounds have added.
    if (pending < views.size() && views[pending].op == i) {
      append_background(out, *background_of(views[pending]), e);
      pending = next_background(pending + 1);
      // The recorded op was a placeholder for the background, so it is dropped and not copied
      // after it.
      continue;
    }
    out.push_back(std::move(ops[i]));
  }
  return out;
}

void send(state::CoreState& core, const ElementNode& n, SharedDrawing painted) {
  core.view_updates().emplace_back(vu::SetCanvas{n.id, std::move(painted)});
}

}  // namespace

ShapePaint node_shape_paint(const ElementNode& node) {
  ShapePaint out;
  // The current colour is the element's own colour, else the one it
  // inherits from its ancestors' text styles.
  out.current_color = tree::received_text(node).style.color;
  const style::ComputedStyle* s = node.computed_style.get();
  // Without a computed style the defaults stand, but the inherited colour set above is kept, so
  // current-colour paints still work.
  if (!s) return out;
  out.stroke_width_set = s->stroke_width.present != 0;
  out.stroke_width = s->stroke_width.value;
  out.fill_kind = paint_kind(s->fill);
  out.fill_color = s->fill.color;
  out.stroke_kind = paint_kind(s->stroke);
  out.stroke_color = s->stroke.color;
  out.dash = s->stroke_dasharray;
  // Comes after the inherited value so that the element's own colour replaces it.
  if (s->color.present) out.current_color = s->color.color;
  return out;
}

SharedDrawing paint_canvas(const tree::ElementTree& tree, std::uint32_t key, SharedDrawing drawing) {
  const qel_core::paint::DisplayList& list = drawing->display;
  // Nothing depends on the element here, so the same pointer is returned and no copy is made.
  // `drawing` must not be null; the callers in this file check that first.
  if (list.view_paints.empty()) return drawing;
  const ElementNode& n = tree.element(key);
  ElementPaint e;
  e.shape = node_shape_paint(n);
  if (const style::ComputedStyle* s = n.computed_style.get()) {
    e.background_color = s->background_color;
    if (s->paint) e.layers = &s->paint->background_images;
  }
  e.width = fit_length(n.window_rect[2]);
  e.height = fit_length(n.window_rect[3]);
  // The copy is what gets changed. `list` still refers to the original, which the `drawing`
  // parameter keeps alive until the return.
  auto painted = std::make_shared<messages::CanvasDrawing>(*drawing);
  std::vector<CanvasOp>& ops = painted->display.ops;
  bool backgrounds = false;
  for (const qel_core::paint::ViewPaint& view : list.view_paints) {
    if (background_of(view)) {
      backgrounds = true;
      continue;
    }
    // A view paint that names an op beyond the end of the list is ignored.
    if (view.op >= ops.size()) continue;
    ops[view.op] = replacement(view, e);
  }
  // Must follow the loop: one op can become several here, and the op numbers used above would then
  // point at the wrong ops.
  if (backgrounds) ops = place_backgrounds(std::move(ops), list.view_paints, e);
  painted->display.view_paints.clear();
  return painted;
}

void flush_canvas(state::CoreState& core, std::uint32_t key, bool drawing_changed) {
  SharedDrawing drawing = core.dispatcher.canvas_drawing(key);
  if (!drawing) return;
  // A style change repaints only a drawing that uses the element's values.
  if (!drawing_changed && drawing->display.view_paints.empty()) return;
  // The fit needs the laid-out size, which may still change in this frame, so the key is queued
  // and nothing is sent yet.
  if (drawing->display.has_fit()) {
    core.deferred_canvases.push_back(key);
    return;
  }
  const ElementNode& n = core.tree().element(key);
  send(core, n, paint_canvas(core.tree(), key, std::move(drawing)));
}

void canvas_resized(state::CoreState& core, std::uint32_t key) {
  const ElementNode& n = core.tree().element(key);
  if (n.node_kind != tree::NodeKind::Canvas || !n.mounted) return;
  // Drawings without a fit take nothing from the element's size; backgrounds use the area recorded
  // with them. Queuing a key twice does no harm, since the canvas phase removes duplicates.
  if (SharedDrawing drawing = core.dispatcher.canvas_drawing(key); drawing && drawing->display.has_fit()) {
    core.deferred_canvases.push_back(key);
  }
}

void paint_deferred_canvases(state::CoreState& core) {
  if (core.deferred_canvases.empty()) return;
  // The queue is taken over before painting, so the loop walks a list that no later push can
  // change. Clearing the member afterwards gives the moved-from vector a definite empty state.
  std::vector<std::uint32_t> keys = std::move(core.deferred_canvases);
  core.deferred_canvases.clear();
  // Sorting puts equal keys side by side, as `std::unique` needs: 7, 3, 7 becomes 3, 7.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const tree::ElementTree& tree = core.tree();
  for (std::uint32_t key : keys) {
    // A key may have been queued before its element was removed. This test must come before
    // `element`, which expects a live key.
    if (!tree.contains(key)) continue;
    const ElementNode& n = tree.element(key);
    if (!n.mounted) continue;
    SharedDrawing drawing = core.dispatcher.canvas_drawing(key);
    if (!drawing) continue;
    send(core, n, paint_canvas(tree, key, std::move(drawing)));
  }
  // The storage stays for the next frame.
  keys.clear();
  // The emptied vector is handed back for its capacity, unless keys were queued meanwhile;
  // overwriting the member would lose them.
  if (core.deferred_canvases.empty()) core.deferred_canvases = std::move(keys);
}

}  // namespace qel_core::frame::paint
