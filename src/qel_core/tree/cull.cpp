/*
 * Decides which elements can be culled by their layout box alone. For a container, axis_index
 * hands the children's frames to fill_axis_index, and one child refused by stays_in_box means no
 * index. For a single element, update_node_visibility runs cull_watch_test, which leaves the cases
 * that need a layout node to watch_by_layout and, through it, to translation_extent. The answer is
 * cached in the element, and the tree's counts are kept by adding the difference, so flag and
 * count must change together.
 */
#include "qel_core/tree/cull.h"

#include <algorithm>
#include <cmath>

#include "qel_util/panic.h"

namespace qel_core::tree {

bool own_layer_kind(NodeKind kind) {
  switch (kind) {
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay: return true;
    default: return false;
  }
}

void invalid_child_key() { qel_util::invariant_stop(layout::kInvalidKey); }

// Stricter about transforms than the cull watch: a plain translation is refused here, because the
// index stores laid-out starts and ends and has no room for an offset.
bool stays_in_box(const ElementNode& child) {
  if (!child.layout || own_layer_kind(child.node_kind) || child.outside_flow || child.overlay_layer ||
      child.top_layer) {
    return false;
  }
  if (const auto& style = child.computed_style) {
    if (style->position_fixed || style->position_sticky || style->transform_step_count() > 0) return false;
  }
  return true;
}

std::optional<AxisIndex> axis_index(const ElementTree& tree, std::uint32_t container, bool horizontal) {
  AxisIndex index;
  if (!fill_axis_index(
          tree, container, horizontal, index, [](const ElementNode& child) { return child.frame; },
          [](const ElementNode& child) { return child.view_created; })) {
    return std::nullopt;
  }
  return index;
}

// ---- the cull watch ----------------------------------------------------------

namespace {

const style::ComputedStyle* style_of(const ElementNode& node) {
  return node.computed_style.get();
}

// The value a step of this kind leaves everything as it is with.
float identity_value(style::StepKind kind) { return static_cast<std::uint8_t>(kind) < 5 ? 1.0f : 0.0f; }

// The interaction states that change an element's look without a layout
// change: active, hover, focus and focus-within.
constexpr std::uint16_t kWatchedStates = 0x17;
// Hover is also kept as a bool of its own, so cull_watch_test turns it into this bit, which is
// part of kWatchedStates.
constexpr std::uint16_t kHoverState = 0x2;

}  // namespace

// Magnitudes are added, so opposite moves do not cancel and the result is an upper bound. With a
// width of 200, a TranslateX of 10 and a TranslateXFraction of -0.5 give 10 + 0.5 * 200 = 110
// along x.
std::optional<std::array<float, 2>> translation_extent(const ElementNode& node, const animation::ReachTable* reach) {
  const style::ComputedStyle* style = style_of(node);
  if (!style) return std::array<float, 2>{0, 0};
  if (style->position_sticky) return std::nullopt;
  // The count comes from the style's run lengths, so it is capped by the array's size before it is
  // used as an index.
  const std::size_t count = std::min(style->transform_step_count(), style->transform_steps.size());
  float x = 0, y = 0;
  const float width = node.window_rect[2], height = node.window_rect[3];
  for (std::size_t i = 0; i < count; ++i) {
    const style::TransformStep& step = style->transform_steps[i];
    float extent = std::fabs(step.value);
    if (step.handle) {
      // Animated: the largest magnitude its value can reach.
      if (!reach) return std::nullopt;
      const std::optional<animation::Range> range = animation::value_range(*reach, *step.handle);
      if (!range || !std::isfinite(range->low) || !std::isfinite(range->high)) return std::nullopt;
      extent = std::max(std::fabs(range->low), std::fabs(range->high));
    }
    using K = style::StepKind;
    // A `continue` means the step is accounted for. A `break` falls through to the identity test
    // below, which is how a fraction of 0 passes even when the size is not finite.
    switch (step.kind) {
      case K::TranslateX: x += extent; continue;
      case K::TranslateY: y += extent; continue;
      case K::TranslateXFraction:
        if (std::isfinite(width)) {
          x += extent * width;
          continue;
        }
        break;
      case K::TranslateYFraction:
        if (std::isfinite(height)) {
          y += extent * height;
          continue;
        }
        break;
      default: break;
    }
    // An animated step that gets here is refused whatever its current value, since it can move
    // away from the identity later.
    if (step.handle || step.value != identity_value(step.kind)) return std::nullopt;
  }
  // Catches a sum that overflowed and a step value that was NaN or infinite to begin with.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::array<float, 2>{x, y};
}

bool watch_by_layout(const ElementNode& node) {
  if (node_extra_or_default(node).follow || node.overlay_layer || node.top_layer || node.outside_flow ||
      node.builtin_bar || own_layer_kind(node.node_kind)) {
    return true;
  }
  if (const style::ComputedStyle* style = style_of(node); style && style->position_fixed) return true;
  // Animated steps make the element watched before this test; none is
  // asked here.
  return !translation_extent(node, nullptr);
}

bool cull_watch_test(const ElementNode& node) {
  const auto kind = static_cast<std::uint8_t>(node.node_kind);
  // Compares enum values, so this relies on the declared order: a kind placed between Input and
  // GpuView becomes watched without any change here.
  if (node.node_kind == NodeKind::Scroll || node.node_kind == NodeKind::List ||
      (kind >= static_cast<std::uint8_t>(NodeKind::Input) && kind <= static_cast<std::uint8_t>(NodeKind::GpuView))) {
    return true;
  }
  const NodeExtra& extra = node_extra_or_default(node);
  if (extra.follow || extra.animated) return true;
  const classes::NodeStyle& s = node.class_state;
  // A state counts from whichever source reports it: the flags, the interaction flags or the hover
  // bool.
  const std::uint16_t states = s.state_flags | s.interaction_flags | (s.hover ? kHoverState : 0);
  if (states & kWatchedStates) return true;
  return node.layout && watch_by_layout(node);
}

void update_node_visibility(ElementTree& tree, std::uint32_t key) {
  if (!tree.contains(key)) invalid_child_key();
  ElementNode& n = tree.element_mut(key);
  const bool watched = cull_watch_test(n);
  // Without this return, a repeated call would add to the counts again. It makes the function
  // cheap to call after any change that might matter.
  if (watched == n.cull_watched) return;
  n.cull_watched = watched;
  tree.add_cull_watch(key, watched ? 1 : -1);
}

bool has_step_of_kind(const ElementNode& node, style::StepKind a, style::StepKind b) {
  const style::ComputedStyle* style = style_of(node);
  if (!style) return false;
  const std::size_t count = std::min(style->transform_step_count(), style->transform_steps.size());
  for (std::size_t i = 0; i < count; ++i) {
    const style::StepKind k = style->transform_steps[i].kind;
    if (k == a || k == b) return true;
  }
  return false;
}

bool has_fraction_step(const ElementNode& node) {
  return has_step_of_kind(node, style::StepKind::TranslateXFraction, style::StepKind::TranslateYFraction);
}

}  // namespace qel_core::tree
