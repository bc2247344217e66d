#include "qel_core/tree/focus_ring.h"

#include <algorithm>
#include <cmath>

#include "qel_core/style/shared_style.h"
#include "qel_util/panic.h"

namespace qel_core::tree {

namespace vu = records;

namespace {

// A shadow drawn as a ring round the box: not inset, no offset, no blur, a
// positive spread.
bool ring_shadow(const style::StoredShadow& s) {
  return s.inset == 0 && s.x == 0 && s.y == 0 && s.blur == 0 && s.spread > 0;
}

// An outline drawn outside the box: a positive width (the paint record
// carries none for an outline whose style is none) and an offset not
// below 0.
bool outer_outline(const vu::NodePaint& paint) { return paint.outline_width > 0 && paint.outline_offset >= 0; }

// Kinds and placements that paint in a layer of their own: a ring inside
// them is not clipped by what lies outside.
bool own_layer(const ElementNode& n) {
  switch (n.node_kind) {
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay:
      return true;
    default:
      return n.overlay_layer || n.top_layer || n.inline_text;
  }
}

const ElementNode& live(const ElementTree& tree, std::uint32_t key) {
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  return tree.element(key);
}

// The box an ancestor clips its children to, from its own origin: a scroll
// view or list its scrollable size (its size, raised to the content size
// it last sent), another element its size when its style clips its
// content; none when it does not clip.
std::optional<std::array<float, 2>> clip_size(const ElementNode& a) {
  const float width = a.frame[2], height = a.frame[3];
  if (a.node_kind == NodeKind::Scroll || a.node_kind == NodeKind::List) {
    std::array<float, 2> size{width, height};
    if (a.scroll_view()) {
      const std::array<float, 2>& content = a.scroll_view()->sent_content_size;
      // fmax ignores a content size never sent (NaN).
      size = {std::fmax(width, content[0]), std::fmax(height, content[1])};
    }
    return size;
  }
  if (a.computed_style && a.computed_style->overflow != 0) return std::array<float, 2>{width, height};
  return std::nullopt;
}

}  // namespace

bool ring_shown(const ElementNode& n) {
  // The node's state word as class resolution reads it: the tracked states
  // and those its state prop sets (a group adds only its active state,
  // which shows no ring).
  return ((n.class_state.state_flags | n.class_state.interaction_flags) & kRingStates) != 0;
}

float ring_reach(const vu::NodePaint& paint) {
  float reach = outer_outline(paint) ? paint.outline_width + paint.outline_offset : 0.0f;
  if (paint.decorations) {
    for (const style::StoredShadow& s : paint.decorations->box_shadows) {
      if (ring_shadow(s)) reach = std::max(reach, s.spread);
    }
  }
  return reach;
}

bool ring_is_clipped(const ElementTree& tree, std::uint32_t key, const vu::NodePaint& paint) {
  const ElementNode& n = live(tree, key);
  if (!ring_shown(n)) return false;
  const float r = ring_reach(paint);
  if (!(r > 0)) return false;
  if (own_layer(n)) return false;
  if (std::isnan(n.frame[0]) || std::isnan(n.frame[2]) || n.parent == layout::kNoNode) return false;
  // The ring's rectangle in the coordinates of the ancestor being looked at.
  float left = n.frame[0] - r, top = n.frame[1] - r;
  float right = n.frame[0] + n.frame[2] + r, bottom = n.frame[1] + n.frame[3] + r;
  for (std::uint32_t a = n.parent; a != layout::kNoNode;) {
    const ElementNode& up = live(tree, a);
    if (std::isnan(up.frame[2])) return false;
    if (std::optional<std::array<float, 2>> size = clip_size(up)) {
      // Half a pixel of slack: a ring that only touches the edge is whole.
      if (left < -0.5f || top < -0.5f || right > (*size)[0] + 0.5f || bottom > (*size)[1] + 0.5f) return true;
    }
    if (own_layer(up) || up.parent == layout::kNoNode) return false;
    const float x = std::isnan(up.frame[0]) ? 0.0f : up.frame[0];
    const float y = std::isnan(up.frame[1]) ? 0.0f : up.frame[1];
    left += x;
    right += x;
    top += y;
    bottom += y;
    a = up.parent;
  }
  return false;
}

vu::NodePaint ring_inside(const vu::NodePaint& paint) {
  vu::NodePaint out = paint;
  if (outer_outline(out)) out.outline_offset = -out.outline_width;
  if (out.decorations && std::any_of(out.decorations->box_shadows.begin(), out.decorations->box_shadows.end(),
                                     ring_shadow)) {
    // The shared block is copied only when a ring shadow changes.
    std::vector<style::StoredShadow> shadows = out.decorations->box_shadows;
    for (style::StoredShadow& s : shadows) {
      if (ring_shadow(s)) s.inset = 1;
    }
    style::SharedStyleRef block = out.decorations;
    out.decorations = style::set_box_shadows(block, std::move(shadows));
  }
  return out;
}

std::shared_ptr<const vu::NodePaint> fit_focus_ring(const ElementTree& tree, std::uint32_t key,
                                                    std::shared_ptr<const vu::NodePaint> paint, bool& inside) {
  inside = ring_is_clipped(tree, key, *paint);
  if (!inside) return paint;
  return std::make_shared<const vu::NodePaint>(ring_inside(*paint));
}

}  // namespace qel_core::tree
