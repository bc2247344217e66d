#include "qel_core/tree/paint_records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

#include "qel_core/messages/prop_value.h"
#include "qel_core/records/recent_records.h"
#include "qel_core/tree/cull.h"
#include "qel_util/panic.h"

namespace qel_core::tree {

namespace vu = records;

namespace {

vu::OriginAxis origin_axis(const style::OriginAxis& axis) {
  return {axis.fraction != 0 ? vu::kUnitFraction : vu::kUnitPoints, axis.value};
}

std::optional<vu::TransitionSpec> transition_spec(const std::optional<style::TransitionRecord>& record) {
  if (!record) return std::nullopt;
  vu::TransitionSpec spec;
  spec.curve = record->timing_kind;
  spec.bezier = {record->curve.x1, record->curve.y1, record->curve.x2, record->curve.y2};
  spec.spring = {record->spring.a, record->spring.b, record->spring.c};
  spec.properties = record->property;
  spec.duration_ms = record->duration;
  spec.delay_ms = record->delay;
  return spec;
}

float or_zero(float v) { return std::isnan(v) ? 0.0f : v; }

// An origin coordinate in pixels of a side of `length`.
float origin_in_pixels(const vu::OriginAxis& axis, float length) {
  return vu::unit_length(axis.unit, axis.value, length);
}

// Sees the element from its parent's centre at the parent's depth `depth`:
// its steps follow a move of its origin to that centre, the perspective and
// the move back, so that the parent's children share one vanishing point.
void add_parent_perspective(const ElementTree& tree, const ElementNode& node, float depth, vu::NodeTransform& record) {
  const ElementNode& parent = tree.element(node.parent);
  float x = 0, y = 0, parent_width = 0, parent_height = 0;
  if (node.layout) {
    const layout::PlacedBox& own = tree.layout_tree().node(*node.layout).layout;
    x = or_zero(own.x);
    y = or_zero(own.y);
  }
  if (parent.layout) {
    const layout::PlacedBox& p = tree.layout_tree().node(*parent.layout).layout;
    parent_width = or_zero(p.size.width);
    parent_height = or_zero(p.size.height);
  }
  const float cx = x + origin_in_pixels(record.origin_x, or_zero(record.width)) - parent_width / 2;
  const float cy = y + origin_in_pixels(record.origin_y, or_zero(record.height)) - parent_height / 2;
  using style::StepKind;
  auto step = [](StepKind kind, float value) { return vu::NodeTransform::Step{static_cast<std::uint8_t>(kind), value}; };
  std::vector<vu::NodeTransform::Step> steps{step(StepKind::TranslateX, -cx), step(StepKind::TranslateY, -cy),
                                             step(StepKind::Perspective, depth), step(StepKind::TranslateX, cx),
                                             step(StepKind::TranslateY, cy)};
  const std::size_t room = style::ComputedStyle::kMaxTransformSteps - steps.size();
  steps.insert(steps.end(), record.steps.begin(),
               record.steps.begin() + static_cast<std::ptrdiff_t>(std::min(room, record.steps.size())));
  record.steps = std::move(steps);
}

// A corner's radius: its own value when set, else the shorthand.
float corner(const style::OptionalFloat& own, float all) {
  return std::max(own.present ? own.value : all, 0.0f);
}

// The element's layout axis from its display, flex direction and grid
// flow (the style's bytes: display block 0, flow-root 1, flex 2, grid 3,
// none 4; direction row 0, column 1, row-reverse 2, column-reverse 3; flow
// row 0, column 1, row dense 2, column dense 3).
vu::LayoutAxis layout_axis_of(const style::ComputedStyle& s) {
  constexpr std::uint8_t kDisplayFlex = 2, kDisplayGrid = 3, kDisplayNone = 4;
  vu::LayoutAxis axis;
  if (s.display == kDisplayNone) return axis;
  axis.tag = 0;
  if (s.display == kDisplayFlex && s.flex_direction <= 3) {
    constexpr std::uint8_t kDirections[] = {0, 2, 1, 3};
    axis.a = kDirections[s.flex_direction];
  } else if (s.display == kDisplayGrid && s.grid_auto_flow <= 3) {
    constexpr std::uint8_t kFlows[] = {0, 2, 1, 3};
    axis.b = kFlows[s.grid_auto_flow];
  }
  return axis;
}

}  // namespace

std::array<float, 4> corner_radii(const style::ComputedStyle& s) {
  return {corner(s.border_top_left_radius, s.border_radius), corner(s.border_top_right_radius, s.border_radius),
          corner(s.border_bottom_right_radius, s.border_radius), corner(s.border_bottom_left_radius, s.border_radius)};
}

namespace {

// The looping preset the element's animation names (none for another
// name or none).
std::optional<vu::MotionPreset> motion_preset(const std::optional<style::AnimationRecord>& a) {
  if (!a || a->name > 3) return std::nullopt;
  vu::MotionPreset m;
  m.kind = a->name;
  m.duration_ms = a->duration;
  m.delay_ms = a->delay;
  if (a->iteration_count.present != 0) m.repeat = a->iteration_count.value;
  m.curve = {a->timing.x1, a->timing.y1, a->timing.x2, a->timing.y2};
  return m;
}

}  // namespace

void fill_paint_record(vu::NodePaint& out, const style::ComputedStyle& style) {
  vu::NodePaint* paint = &out;
  const style::ComputedStyle* s = &style;
  paint->background_color = s->background_color;
  if (!s->border_style_none) {
    paint->border_widths = s->border_widths;
    paint->border_colors = s->border_colors;
    paint->border_style = s->border_style;
  }
  paint->border_curve = s->border_curve;
  paint->radii = corner_radii(*s);
  if (!s->outline_style_none) {
    paint->outline_width = s->outline_width;
    paint->outline_color = s->outline_color;
    paint->outline_offset = s->outline_offset;
    paint->outline_style = s->outline_style;
  }
  paint->opacity = s->opacity;
  paint->origin_x = origin_axis(s->transform_origin.x);
  paint->origin_y = origin_axis(s->transform_origin.y);
  paint->transition = transition_spec(s->transition);
  paint->motion = motion_preset(s->animation);
  paint->clip = s->overflow != 0;
  // An element that displays none shows nothing of its subtree, to the eye,
  // the pointer and assistive technology alike.
  constexpr std::uint8_t kDisplayNone = 4;
  paint->hidden = s->visibility != 0 || s->display == kDisplayNone;
  paint->backface_hidden = s->backface_visibility != 0;
  paint->cursor = s->cursor;
  paint->mix_blend_mode = s->mix_blend_mode;
  paint->decorations = s->paint;
  paint->layout_axis = layout_axis_of(*s);
}

namespace {

// Elements styled alike make equal records: the recent ones are shared.
// Each engine thread keeps its own.
thread_local records::RecentRecords<vu::NodePaint> recent_paints;
thread_local records::RecentRecords<vu::NodeTransform> recent_transforms;

// The paint records made last for elements whose record their computed
// style and pointer events make alone (no terminal border sides, list
// state, backdrop, accessible name or interaction of their own), by that
// style's record: elements given one shared style take its paint record
// without filling and comparing one each. Each style is held, so its
// address names no other record while it is kept.
struct StylePaint {
  std::shared_ptr<const style::ComputedStyle> style;
  std::uint8_t pointer_events = 0;
  std::shared_ptr<const vu::NodePaint> paint;
};
struct StylePaints {
  static constexpr std::size_t kKept = 8;
  std::array<StylePaint, kKept> kept;
  std::size_t next = 0;

  const StylePaint* find(const style::ComputedStyle* style, std::uint8_t pointer_events) const {
    for (const StylePaint& e : kept) {
      if (e.style.get() == style && e.pointer_events == pointer_events && e.paint) return &e;
    }
    return nullptr;
  }
  void keep(StylePaint entry) {
    kept[next] = std::move(entry);
    next = (next + 1) % kKept;
  }
};
thread_local StylePaints style_paints;

// The transform records made last for elements outside a parent's
// perspective, by their style's record and laid-out size (bit for bit):
// such a record is a function of the two, so elements of one shared style
// and size take it without filling and comparing one each. Each style is
// held, so its address names no other record while it is kept.
struct StyleTransform {
  std::shared_ptr<const style::ComputedStyle> style;
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<const vu::NodeTransform> record;
};
struct StyleTransforms {
  static constexpr std::size_t kKept = 8;
  std::array<StyleTransform, kKept> kept;
  std::size_t next = 0;

  const StyleTransform* find(const style::ComputedStyle* style, std::uint32_t width, std::uint32_t height) const {
    for (const StyleTransform& e : kept) {
      if (e.style.get() == style && e.width == width && e.height == height && e.record) return &e;
    }
    return nullptr;
  }
  void keep(StyleTransform entry) {
    kept[next] = std::move(entry);
    next = (next + 1) % kKept;
  }
};
thread_local StyleTransforms style_transforms;

// Whether only the computed style and the pointer events make the node's
// paint record.
bool paint_from_style_alone(const ElementNode& node) {
  const NodeExtra& extra = node_extra_or_default(node);
  return node.computed_style && extra.terminal_border_sides == kAllBorderSides && extra.backdrop_material == 0 &&
         !node.list_hidden && !node.list_parked && !(node.accessibility() && node.accessibility()->label) &&
         !node.interaction();
}

}  // namespace

std::shared_ptr<const vu::NodePaint> node_paint_record(const ElementNode& node) {
  const bool from_style = paint_from_style_alone(node);
  if (from_style) {
    if (const StylePaint* kept = style_paints.find(node.computed_style.get(), node.hit_mode)) return kept->paint;
  }
  vu::NodePaint paint;
  paint.pointer_events = node.hit_mode;
  if (const style::ComputedStyle* s = node.computed_style.get()) fill_paint_record(paint, *s);
  // Sides the terminal layout drew no border for are drawn without one.
  if (const std::uint8_t sides = node_extra_or_default(node).terminal_border_sides; sides != kAllBorderSides) {
    for (std::size_t side = 0; side < 4; ++side) {
      if ((sides & (1u << side)) == 0) paint.border_widths[side] = 0;
    }
  }
  if (node.list_hidden || node.list_parked) paint.hidden = true;
  paint.backdrop_material = node_extra_or_default(node).backdrop_material;
  // The accessibility label, else the interaction text, names the node.
  if (node.accessibility() && node.accessibility()->label) {
    paint.accessibility_label = node.accessibility()->label;
  } else if (const NodeInteraction* interaction = node.interaction(); interaction && interaction->interaction_text) {
    paint.accessibility_label = interaction->interaction_text;
  }
  if (const NodeInteraction* interaction = node.interaction()) {
    // The key capture's payload is its shared record (none: no capture).
    if (const auto* shared = std::get_if<std::shared_ptr<const void>>(&interaction->capture_keys.payload)) {
      paint.capture_keys = std::static_pointer_cast<const messages::KeyCapture>(*shared);
    }
  }
  std::shared_ptr<const vu::NodePaint> shared = recent_paints.share(std::move(paint));
  if (from_style) style_paints.keep(StylePaint{node.computed_style, node.hit_mode, shared});
  return shared;
}

InnerCorners inherited_corner_radii(const ElementTree& tree, std::uint32_t key) {
  // An element that takes its parent's corners hands on what it took.
  for (;;) {
    if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
    const ElementNode& n = tree.element(key);
    if (node_extra_or_default(n).parent_corners != 1 || n.parent == layout::kNoNode) break;
    key = n.parent;
  }
  const ElementNode& n = tree.element(key);
  InnerCorners out;
  const style::ComputedStyle* s = n.computed_style.get();
  if (!s) return out;
  out.curve = s->border_curve;
  // The room inside each edge (top, right, bottom, left): the border and
  // the padding when it is a fixed length.
  std::array<float, 4> inset{0, 0, 0, 0};
  if (!s->border_style_none) inset = s->border_widths;
  if (n.layout) {
    const qel_layout::Edges<qel_layout::Length>& padding = tree.layout_tree().node(*n.layout).style->layout.padding;
    const auto fixed = [](const qel_layout::Length& l) {
      return l.kind == qel_layout::LengthKind::pixels ? std::fmax(l.value, 0.0f) : 0.0f;
    };
    inset[0] += fixed(padding.top);
    inset[1] += fixed(padding.right);
    inset[2] += fixed(padding.bottom);
    inset[3] += fixed(padding.left);
  }
  const std::array<float, 4> own = corner_radii(*s);
  // Each corner meets two edges: top-left the left and the top, and so on
  // round the box.
  for (std::size_t corner = 0; corner < 4; ++corner) {
    const float room = std::fmax(inset[(corner + 3) % 4], inset[corner]);
    out.radii[corner] = std::fmax(own[corner] - room, 0.0f);
  }
  return out;
}

std::shared_ptr<const vu::NodePaint> paint_with_parent_corners(const ElementTree& tree, std::uint32_t key,
                                                               std::shared_ptr<const vu::NodePaint> paint) {
  const ElementNode& n = tree.element(key);
  if (node_extra_or_default(n).parent_corners != 1 || n.parent == layout::kNoNode || n.inline_text) return paint;
  const InnerCorners corners = inherited_corner_radii(tree, n.parent);
  if (paint->radii == corners.radii && paint->border_curve == corners.curve) return paint;
  auto copy = std::make_shared<vu::NodePaint>(*paint);
  copy->radii = corners.radii;
  copy->border_curve = corners.curve;
  return copy;
}

bool transform_draws_as_none(const ElementNode& node) {
  const style::ComputedStyle* s = node.computed_style.get();
  if (!s) return true;
  return s->transform_step_count() == 0 && origin_axis(s->transform_origin.x) == vu::OriginAxis{} &&
         origin_axis(s->transform_origin.y) == vu::OriginAxis{} && s->transform_origin.z == 0;
}

std::shared_ptr<const vu::NodeTransform> node_transform_record(const ElementTree& tree, std::uint32_t key) {
  const ElementNode& node = tree.element(key);
  vu::NodeTransform record;
  if (node.layout) {
    const qel_layout::LayoutResult& layout = tree.layout_tree().node(*node.layout).result();
    record.width = layout.size.width;
    record.height = layout.size.height;
  }
  const bool perspective = under_parent_perspective(tree, key);
  const bool by_style = node.computed_style && !perspective;
  const std::uint32_t width_bits = std::bit_cast<std::uint32_t>(record.width);
  const std::uint32_t height_bits = std::bit_cast<std::uint32_t>(record.height);
  if (by_style) {
    if (const StyleTransform* kept = style_transforms.find(node.computed_style.get(), width_bits, height_bits)) {
      return kept->record;
    }
  }
  if (const style::ComputedStyle* s = node.computed_style.get()) {
    const std::size_t count = std::min(s->transform_step_count(), s->transform_steps.size());
    record.steps.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      record.steps.push_back({static_cast<std::uint8_t>(s->transform_steps[i].kind), s->transform_steps[i].value});
    }
    record.origin_x = origin_axis(s->transform_origin.x);
    record.origin_y = origin_axis(s->transform_origin.y);
    record.origin_z = s->transform_origin.z;
    record.transition = transition_spec(s->transition);
  }
  // Translations by a fraction of the element's size go out in pixels of
  // its laid-out size (none laid out yet counts 0); a new size sends the
  // record again (frame/layout's `set_node_frame`).
  const float width = std::isnan(record.width) ? 0.0f : record.width;
  const float height = std::isnan(record.height) ? 0.0f : record.height;
  for (vu::NodeTransform::Step& step : record.steps) {
    if (step.kind == static_cast<std::uint8_t>(style::StepKind::TranslateXFraction)) {
      step = {static_cast<std::uint8_t>(style::StepKind::TranslateX), step.value * width};
    } else if (step.kind == static_cast<std::uint8_t>(style::StepKind::TranslateYFraction)) {
      step = {static_cast<std::uint8_t>(style::StepKind::TranslateY), step.value * height};
    }
  }
  if (perspective) add_parent_perspective(tree, node, *perspective_of(tree.element(node.parent)), record);
  std::shared_ptr<const vu::NodeTransform> shared = recent_transforms.share(std::move(record));
  if (by_style) style_transforms.keep(StyleTransform{node.computed_style, width_bits, height_bits, shared});
  return shared;
}

bool rotates_in_depth(const ElementNode& node) {
  return has_step_of_kind(node, style::StepKind::RotateX, style::StepKind::RotateY);
}

std::optional<float> perspective_of(const ElementNode& node) {
  return node.computed_style ? node.computed_style->perspective : std::nullopt;
}

bool under_parent_perspective(const ElementTree& tree, std::uint32_t key) {
  const ElementNode& node = tree.element(key);
  if (node.parent == layout::kNoNode || node.inline_text) return false;
  // The parent's perspective first: the children of a parent without one
  // (nearly every element) need not read their own transforms.
  const ElementNode* parent = tree.contains(node.parent) ? &tree.element(node.parent) : nullptr;
  if (parent && !perspective_of(*parent)) return false;
  if (!rotates_in_depth(node)) return false;
  if (!parent) qel_util::invariant_stop(layout::kInvalidKey);
  return true;
}

}  // namespace qel_core::tree
