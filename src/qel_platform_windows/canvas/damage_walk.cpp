/*
 * Replays a display list's state changes without drawing and collects the boxes of the operations
 * that a changed slot affects. damage_walk passes the view's list, slots and changed list to
 * walk_damage, which hands the operations in order to Walker::step. State operations update the
 * current DamageState or path; a drawing operation first asks whether it can be skipped, then
 * whether anything it depends on changed, and only then gives its box to contribute. An operation
 * that cannot be bounded stops the walk with the whole canvas; otherwise the united box is rounded
 * outward at the end.
 */
#include "qel_platform_windows/canvas/damage_walk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_core/canvas/text_bounds.h"
#include "qel_platform_windows/canvas/path_geometry.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::canvas {

namespace paint = qel_core::paint;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A box by its edges; empty while a minimum lies above its maximum.
struct Box {
  // The inverted infinities are the neutral start for unite: the first box joined replaces all
  // four edges.
  float min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf;
  bool empty() const { return min_x > max_x || min_y > max_y; }
  // An empty box is not finite either, so callers that treat the two differently must ask empty()
  // first.
  bool finite() const {
    return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y);
  }
  // fmin and fmax return the other operand when one is NaN, so a NaN edge would vanish here
  // without a trace. That is why transformed_rect and text_box look for NaN themselves and answer
  // with the unbounded box.
  void unite(const Box& b) {
    min_x = std::fmin(min_x, b.min_x);
    min_y = std::fmin(min_y, b.min_y);
    max_x = std::fmax(max_x, b.max_x);
    max_y = std::fmax(max_y, b.max_y);
  }
  // Neither empty nor finite, and it stays so through every later unite, so walk_damage ends up
  // answering with the whole canvas.
  static Box unbounded() { return {-kInf, -kInf, kInf, kInf}; }
};

Box box_of(const paint::PathBounds& b) { return {b.min_x, b.min_y, b.max_x, b.max_y}; }

paint::CanvasTransform transform_of(const DamageState& s) { return {s.m11, s.m12, s.m21, s.m22, s.dx, s.dy}; }

// The box of the rectangle's four transformed corners; a corner that is
// not a number makes it unbounded.
Box transformed_rect(const DamageState& s, float x, float y, float w, float h) {
  const paint::CanvasTransform t = transform_of(s);
  Box b;
  // All four corners are needed because a rotation or skew can make any of them the extreme one;
  // taking minima and maxima also copes with a negative width or height.
  for (const paint::PathPoint p : {paint::PathPoint{x, y}, paint::PathPoint{x + w, y}, paint::PathPoint{x, y + h},
                                   paint::PathPoint{x + w, y + h}}) {
    const paint::PathPoint d = t.apply(p);
    if (std::isnan(d.x) || std::isnan(d.y)) return Box::unbounded();
    b.unite({d.x, d.y, d.x, d.y});
  }
  return b;
}

// The larger singular value of the transform's linear part.
float max_scale(const DamageState& s) {
  // S is the sum of the squared entries and D the determinant. For scale(3, 1), S is 10 and D is
  // 3; the inner root is sqrt(100 - 36) = 8 and the result sqrt((8 + 10) / 2) = 3.
  const float S = s.m11 * s.m11 + s.m12 * s.m12 + s.m21 * s.m21 + s.m22 * s.m22;
  const float D = s.m11 * s.m22 - s.m12 * s.m21;
  // Rounding can push S * S - 4 * D * D slightly below zero when both scales are equal; without
  // the max the root would be NaN.
  return std::sqrt((std::sqrt(std::max(S * S - 4 * D * D, 0.0f)) + S) * 0.5f);
}

// Grows the box by the farthest a stroke can reach from its outline: half the line width, times a
// factor for joins and caps, times the largest scale. A miter may reach miter_limit half widths
// and the corner of a square cap the square root of 2. Width 4 and limit 10 under scale(2, 2) give
// 10 * 2 * 2 = 40 on each side. An empty box stays empty.
void widen(Box& b, const DamageState& s) {
  if (b.empty()) return;
  float f = s.line_join == 0 ? std::max(s.miter_limit, 1.0f) : 1.0f;
  if (s.line_cap == 2) f = std::max(f, 1.4142135f);
  const float w = f * (s.line_width * 0.5f) * max_scale(s);
  b.min_x -= w, b.min_y -= w, b.max_x += w, b.max_y += w;
}

qel_core::canvas::TextAlign text_align(std::uint8_t align) {
  using A = qel_core::canvas::TextAlign;
  // A code outside 1 to 4, 0 included, reads as Start.
  switch (align) {
    case 1: return A::End;
    case 2: return A::Left;
    case 3: return A::Right;
    case 4: return A::Center;
    default: return A::Start;
  }
}

Box text_box(const DamageState& s, const paint::CanvasText* text, float x, float y) {
  // Without text the box is empty, and contribute then adds nothing.
  if (text == nullptr || !text->text) return {};
  const std::array<float, 6> m{s.m11, s.m12, s.m21, s.m22, s.dx, s.dy};
  if (std::isnan(x) || std::isnan(y) || std::isnan(s.font_size) || std::ranges::any_of(m, [](float v) {
        return std::isnan(v);
      })) {
    return Box::unbounded();
  }
  const std::array<float, 4> b = qel_core::canvas::text_op_bounds({s.font_size, text_align(s.text_align), m},
                                                                  *text->text, x, y, text->max_width);
  return {b[0], b[1], b[2], b[3]};
}

OpRect rounded_out(const Box& b) {
  // The margin of 2 is added before snapping, so the result has whole-number edges at least 2
  // outside the box: 10 to 40 becomes x 8 and width 34. The size is taken from the snapped edges,
  // not from the box.
  const float x = std::floor(b.min_x - 2), y = std::floor(b.min_y - 2);
  return {x, y, std::ceil(b.max_x + 2) - x, std::ceil(b.max_y + 2) - y};
}

// The state of one walk. The test and the two arrays belong to the caller and must outlive it. The
// path sits beside `s`, not in it, because Save and Restore copy `s` and must leave the current
// path alone. walk_damage fills the members by position, so their order matters.
struct Walker {
  SlotTable slots;
  const ChangeTest& test;
  std::vector<DamageState>& saves;
  std::vector<OpRect>& rects;
  DamageState s;
  WalkPath path;
  Box damage;
  bool whole = false;

  float number(const CanvasOp& op, std::size_t i) const { return resolve(op_operand(op, i), slots); }
  bool changed(const CanvasOp& op, std::size_t i) const { return test(op_operand(op, i)); }
  bool any_changed(const CanvasOp& op, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (changed(op, i)) return true;
    }
    return false;
  }

  // True when the fill neither paints anything now nor could have painted before the change. A
  // changed alpha or style rules that out, since the old value may have been visible. A visible
  // shadow or another composite operation also keeps the fill in, because under some modes even a
  // transparent source alters pixels.
  bool fill_skipped() const {
    return s.source_over && !s.shadow_visible && !s.alpha_changed &&
           (s.alpha_zero || (s.fill_invisible && !s.fill_style_changed));
  }
  bool stroke_skipped() const {
    return s.source_over && !s.shadow_visible && !s.alpha_changed &&
           (s.alpha_zero || (s.stroke_invisible && !s.stroke_style_changed));
  }
  // The width and dash offset count here because they alter the stroke's shape. Join, cap and
  // miter limit are read as constants and cannot change with a slot.
  bool stroke_changed() const {
    return s.alpha_changed || s.stroke_style_changed || s.line_width_changed || s.dash_offset_changed;
  }

  // The box of the Path2D or of the current path, and whether that path
  // changed.
  std::pair<Box, bool> path_box(const CanvasOp& op) const {
    const paint::CanvasPath* path2d = op_path2d(op);
    // The current path's box was built segment by segment under the transforms of that time, so it
    // needs no further transform here.
    if (path2d == nullptr) return {box_of(path.bounds), path.changed || s.transform_changed};
    paint::PathBounds own;
    bool uses = s.transform_changed;
    for (const PathElement& e : path2d->elements) {
      const Segment seg{&e};
      // A Path2D is bounded under the transform in force at the drawing. The bounds call must run
      // for every element, even once `uses` is true, or the box would miss later segments.
      segment_bounds(own, seg, transform_of(s), slots);
      uses = uses || segment_uses_changed_slot(seg, test);
    }
    return {box_of(own), uses};
  }

  // Unites an affected operation's box into the damage; false when the
  // answer is the whole canvas.
  bool contribute(Box b) {
    // Other modes can alter pixels outside the shape itself, so the box would not cover the
    // change. Callers must have ruled out unaffected operations before this point.
    if (!s.source_over) return false;
    if (s.shadow_visible) {
      // The offset is added to the box after its transform, so scale and rotation do not act on
      // it. A box from 10 to 20 with offset 10 and blur 1 has a shadow from 18 to 32, and the
      // union runs from 10 to 32.
      Box shadow{b.min_x + s.shadow_x, b.min_y + s.shadow_y, b.max_x + s.shadow_x, b.max_y + s.shadow_y};
      if (!shadow.empty()) {
        const float grow = 2 * s.shadow_blur;
        shadow.min_x -= grow, shadow.min_y -= grow, shadow.max_x += grow, shadow.max_y += grow;
      }
      b.unite(shadow);
    }
    // An unbounded box is left out of the rectangles but still joins the damage, where it turns
    // the final answer whole.
    if (!b.empty() && b.finite()) rects.push_back(rounded_out(b));
    if (!b.empty()) damage.unite(b);
    return true;
  }

  // One operation; false when the walk ends with the whole canvas.
  bool step(const CanvasOp& op) {
    switch (op.kind) {
      case OpKind::Save: saves.push_back(s); return true;
      case OpKind::Restore:
        // A Restore without a matching Save does nothing.
        if (!saves.empty()) {
          s = saves.back();
          saves.pop_back();
        }
        return true;
      case OpKind::Translate: {
        const float x = number(op, 0), y = number(op, 1);
        // The offset goes through the linear part first: after scale(2, 2), a translate by 50
        // moves the origin by 100. transform_changed stays set until a Restore or SetTransform
        // replaces it.
        s.dx += s.m11 * x + s.m21 * y;
        s.dy += s.m12 * x + s.m22 * y;
        s.transform_changed = s.transform_changed || any_changed(op, 2);
        return true;
      }
      case OpKind::Scale: {
        const float x = number(op, 0), y = number(op, 1);
        s.m11 *= x, s.m12 *= x, s.m21 *= y, s.m22 *= y;
        s.transform_changed = s.transform_changed || any_changed(op, 2);
        return true;
      }
      case OpKind::Rotate: {
        const float a = number(op, 0), sn = std::sin(a), c = std::cos(a);
        // Each new entry mixes two old ones, so they are read from a copy; updating in place would
        // feed changed values into the later lines.
        const DamageState o = s;
        s.m11 = o.m11 * c + o.m21 * sn;
        s.m12 = o.m12 * c + o.m22 * sn;
        s.m21 = o.m21 * c - o.m11 * sn;
        s.m22 = o.m22 * c - o.m12 * sn;
        s.transform_changed = s.transform_changed || changed(op, 0);
        return true;
      }
      case OpKind::Transform: {
        const float a = number(op, 0), b = number(op, 1), c = number(op, 2), d = number(op, 3), e = number(op, 4),
                    f = number(op, 5);
        const DamageState o = s;
        s.m11 = o.m11 * a + o.m21 * b;
        s.m12 = o.m12 * a + o.m22 * b;
        s.m21 = o.m11 * c + o.m21 * d;
        s.m22 = o.m12 * c + o.m22 * d;
        s.dx = o.m11 * e + o.m21 * f + o.dx;
        s.dy = o.m12 * e + o.m22 * f + o.dy;
        s.transform_changed = s.transform_changed || any_changed(op, 6);
        return true;
      }
      case OpKind::SetTransform:
        s.m11 = number(op, 0), s.m12 = number(op, 1), s.m21 = number(op, 2), s.m22 = number(op, 3);
        s.dx = number(op, 4), s.dy = number(op, 5);
        // Assigned, not or-ed as in the other transform operations: the new matrix replaces
        // everything before it, so earlier changes no longer matter.
        s.transform_changed = any_changed(op, 6);
        return true;
      case OpKind::BeginPath: path = {}; return true;
      case OpKind::Path:
        if (const std::optional<Segment> seg = op_segment(op)) {
          // The segment is fixed under the transform in force now; later transforms do not move
          // it. The changed flag is therefore also recorded at this moment.
          segment_bounds(path.bounds, *seg, transform_of(s), slots);
          path.changed = path.changed || s.transform_changed || segment_uses_changed_slot(*seg, test);
        }
        return true;
      case OpKind::Fill: {
        if (fill_skipped()) return true;
        const auto [box, path_changed] = path_box(op);
        // This exit must come before contribute, which would answer with the whole canvas under
        // another composite operation even though nothing changed here.
        if (!(path_changed || s.alpha_changed || s.fill_style_changed)) return true;
        return contribute(box);
      }
      case OpKind::Stroke: {
        if (stroke_skipped()) return true;
        auto [box, path_changed] = path_box(op);
        if (!(path_changed || stroke_changed())) return true;
        widen(box, s);
        return contribute(box);
      }
      // A changed clip can show or hide any part of what is drawn after it, so the walk ends. An
      // unchanged clip is ignored: boxes are not cut to it, which can only make the damage larger.
      case OpKind::Clip: return !path_box(op).second;
      case OpKind::FillRect:
        if (fill_skipped()) return true;
        if (!(any_changed(op, 4) || s.transform_changed || s.alpha_changed || s.fill_style_changed)) return true;
        return contribute(transformed_rect(s, number(op, 0), number(op, 1), number(op, 2), number(op, 3)));
      case OpKind::StrokeRect: {
        if (stroke_skipped()) return true;
        if (!(any_changed(op, 4) || s.transform_changed || stroke_changed())) return true;
        Box b = transformed_rect(s, number(op, 0), number(op, 1), number(op, 2), number(op, 3));
        widen(b, s);
        return contribute(b);
      }
      case OpKind::ClearRect:
        // Colour and alpha do not matter to a clear, so only its own numbers and the transform are
        // tested.
        if (!(any_changed(op, 4) || s.transform_changed)) return true;
        return contribute(transformed_rect(s, number(op, 0), number(op, 1), number(op, 2), number(op, 3)));
      case OpKind::FillStyle:
      case OpKind::StrokeStyle: {
        // The lowest byte of a colour is its alpha, so 0xFF000000 is invisible. A slot paint is
        // never marked invisible, whatever it holds, and paints of other kinds count as visible
        // and unchanged.
        bool invisible = false, style_changed = false;
        if (op.paint.kind == paint::PaintKind::Color) {
          invisible = (op.paint.value & 0xFF) == 0;
        } else if (op.paint.kind == paint::PaintKind::Slot) {
          style_changed = test.slot_changed(op.paint.value);
        }
        if (op.kind == OpKind::FillStyle) {
          s.fill_invisible = invisible, s.fill_style_changed = style_changed;
        } else {
          s.stroke_invisible = invisible, s.stroke_style_changed = style_changed;
        }
        return true;
      }
      case OpKind::LineWidth: {
        const float w = number(op, 0);
        // Zero, negative and non-finite widths leave the former width in force. The changed flag
        // below is set regardless, since the slot may have held a valid width before.
        if (std::isfinite(w) && w > 0) s.line_width = w;
        s.line_width_changed = changed(op, 0);
        return true;
      }
      case OpKind::LineCap: s.line_cap = op.rule; return true;
      case OpKind::LineJoin: s.line_join = op.rule; return true;
      case OpKind::MiterLimit: s.miter_limit = op.values[0]; return true;
      // A dash pattern only leaves parts of the stroke out, so the box of the solid stroke still
      // covers it.
      case OpKind::LineDash: return true;
      case OpKind::LineDashOffset: s.dash_offset_changed = changed(op, 0); return true;
      case OpKind::GlobalAlpha: {
        const Operand o = op_operand(op, 0);
        if (o.bound()) {
          // A bound alpha is not treated as zero even if its slot holds 0; the cost is at most a
          // larger region. Only a constant of 0 or less lets drawings be skipped.
          s.alpha_zero = false;
          s.alpha_changed = test(o);
        } else {
          s.alpha_zero = o.value <= 0;
          s.alpha_changed = false;
        }
        return true;
      }
      case OpKind::Composite: s.source_over = op.rule == 0; return true;
      case OpKind::ShadowColor: s.shadow_visible = (op.paint.value & 0xFF) != 0; return true;
      case OpKind::ShadowBlur: s.shadow_blur = op.values[0]; return true;
      case OpKind::ShadowOffset: s.shadow_x = op.values[0], s.shadow_y = op.values[1]; return true;
      case OpKind::Font:
        if (const paint::CanvasFont* f = op_font(op)) s.font_size = f->size;
        return true;
      case OpKind::FontVariantNumeric: return true;
      case OpKind::TextAlign: s.text_align = op.rule; return true;
      // The baseline is not among the inputs of text_op_bounds, so there is nothing to keep.
      case OpKind::TextBaseline: return true;
      case OpKind::FillText:
        if (fill_skipped()) return true;
        if (!(any_changed(op, 2) || s.transform_changed || s.alpha_changed || s.fill_style_changed)) return true;
        return contribute(text_box(s, op_text(op), number(op, 0), number(op, 1)));
      case OpKind::StrokeText: {
        if (stroke_skipped()) return true;
        if (!(any_changed(op, 2) || s.transform_changed || stroke_changed())) return true;
        Box b = text_box(s, op_text(op), number(op, 0), number(op, 1));
        widen(b, s);
        return contribute(b);
      }
      case OpKind::DrawImage: {
        // The fill style plays no part in an image, so fill_skipped cannot be used here: a
        // transparent fill style must not hide it.
        if (s.source_over && !s.shadow_visible && !s.alpha_changed && s.alpha_zero) return true;
        if (!(any_changed(op, 4) || s.transform_changed || s.alpha_changed)) return true;
        const float w = number(op, 2), h = number(op, 3);
        // A NaN width or height means the image's own size, which the walk does not know. The test
        // comes after the check for changes, so an unaffected image of this kind costs nothing.
        if (std::isnan(w) || std::isnan(h)) return false;
        return contribute(transformed_rect(s, number(op, 0), number(op, 1), w, h));
      }
    }
    return true;
  }
};

}  // namespace

bool slot_in_list(std::uint32_t slot, std::span<const std::uint32_t> list) {
  return std::ranges::find(list, slot) != list.end();
}

// Every point goes through the transform before it is stored, so `current` and `start` are in the
// same space as the box and remain right if the transform changes between segments.
void segment_bounds(paint::PathBounds& b, const Segment& seg, const paint::CanvasTransform& t, SlotTable slots) {
  auto n = [&](std::size_t i) { return seg.number(i, slots); };
  auto point = [&](float x, float y) { return t.apply({x, y}); };
  switch (seg.verb()) {
    case PathVerb::MoveTo: {
      const paint::PathPoint p = point(n(0), n(1));
      b.take_in(p);
      b.current = b.start = p;
      b.has_current = true;
      return;
    }
    case PathVerb::LineTo: {
      const paint::PathPoint p = point(n(0), n(1));
      if (!b.has_current) b.start = p;
      b.take_in(p);
      b.current = p;
      b.has_current = true;
      return;
    }
    case PathVerb::QuadTo:
    case PathVerb::CubicTo: {
      const std::size_t count = seg.operand_count();
      // A Bezier curve lies within the hull of its end and control points, so taking in the points
      // is enough and the curve need not be solved.
      for (std::size_t i = 0; i < count; i += 2) b.take_in(point(n(i), n(i + 1)));
      if (!b.has_current) b.start = point(n(0), n(1));
      b.current = point(n(count - 2), n(count - 1));
      b.has_current = true;
      return;
    }
    case PathVerb::Arc:
    case PathVerb::Ellipse: {
      const bool ellipse = seg.verb() == PathVerb::Ellipse;
      const float x = n(0), y = n(1), rx = n(2), ry = ellipse ? n(3) : rx;
      // A negative radius adds nothing and leaves the current point where it was.
      if (rx < 0 || ry < 0) return;
      const float start = ellipse ? n(5) : n(3), end = ellipse ? n(6) : n(4);
      const float sweep = static_cast<float>(arc_sweep(start, end, seg.element->ccw));
      if (!b.has_current) b.start = point(x, y);
      // The square of the larger radius around the centre holds the whole ellipse at any rotation,
      // so the sweep is not looked at. An arc at (50, 50) with radius 10 takes in 40 to 60 both
      // ways, however short it is.
      const float r = std::max(rx, ry);
      for (const auto& [cx, cy] : {std::pair{x - r, y - r}, std::pair{x + r, y - r}, std::pair{x - r, y + r},
                                  std::pair{x + r, y + r}}) {
        b.take_in(point(cx, cy));
      }
      // The end point is still worked out exactly, because the next segment continues from it.
      const float a = start + sweep;
      paint::PathPoint end_point = point(x + rx * std::cos(a), y + rx * std::sin(a));
      if (ellipse) {
        const float rot = n(4);
        end_point = point(x + rx * std::cos(a) * std::cos(rot) - ry * std::sin(a) * std::sin(rot),
                          y + rx * std::cos(a) * std::sin(rot) + ry * std::sin(a) * std::cos(rot));
      }
      b.take_in(end_point);
      b.current = end_point;
      b.has_current = true;
      return;
    }
    case PathVerb::ArcTo:
      qel_core::paint::bounds_arc_to(b, t, {n(0), n(1)}, {n(2), n(3)}, n(4));
      return;
    case PathVerb::Rect:
    case PathVerb::RoundRect: {
      // The corner radii of a RoundRect are not read: rounding only cuts into the rectangle.
      // Taking in all four corners makes negative sizes work too.
      const float x = n(0), y = n(1), w = n(2), h = n(3);
      for (const auto& [px, py] : {std::pair{x, y}, std::pair{x + w, y}, std::pair{x, y + h}, std::pair{x + w, y + h}}) {
        b.take_in(point(px, py));
      }
      b.current = b.start = point(x, y);
      b.has_current = true;
      return;
    }
    case PathVerb::Close:
      if (b.has_current) b.current = b.start;
      return;
  }
}

bool segment_uses_changed_slot(const Segment& seg, const ChangeTest& test) {
  const std::size_t count = seg.operand_count();
  for (std::size_t i = 0; i < count; ++i) {
    const Operand o = seg.operand(i);
    // An optional operand that the segment leaves out cannot have changed.
    if (o.tag == kOperandAbsent) continue;
    if (test(o)) return true;
  }
  return false;
}

CanvasDamage walk_damage(std::span<const CanvasOp> ops, SlotTable slots, const ChangeTest& test,
                         std::vector<DamageState>& saves, std::vector<OpRect>& rects) {
  if (ops.empty()) return {};
  // Clearing keeps the capacity, so a later walk can run without allocating.
  saves.clear();
  rects.clear();
  Walker w{slots, test, saves, rects, {}, {}, {}, false};
  for (const CanvasOp& op : ops) {
    // On this early end `rects` holds only the operations before the one that stopped the walk.
    if (!w.step(op)) return {kDamageWhole};
  }
  // Emptiness is tested first because an empty box has infinite edges and would otherwise count as
  // the whole canvas.
  if (w.damage.empty()) return {};
  if (!w.damage.finite()) return {kDamageWhole};
  const OpRect r = rounded_out(w.damage);
  // Edges near both ends of the float range leave a size no float holds.
  if (!std::isfinite(r.width) || !std::isfinite(r.height)) return {kDamageWhole};
  return {kDamageRect, r.x, r.y, r.width, r.height};
}

CanvasDamage damage_walk(view::CanvasState& state) {
  const paint::DisplayList* list = state.list ? state.list->display_list() : nullptr;
  if (list == nullptr || list->ops.empty()) return {};
  // With no single slot given, the test falls back to the view's changed list.
  return walk_damage(list->ops, state.slots, ChangeTest{state.changed, std::nullopt}, state.damage_saves,
                     state.op_rects);
}

}  // namespace qel_platform_windows::canvas
