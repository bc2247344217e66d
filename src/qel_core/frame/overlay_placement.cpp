#include "qel_core/frame/overlay_placement.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/frame/root_layout.h"
#include "qel_core/geometry/anchor_placement.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/overlay/anchor_state.h"
#include "qel_core/overlay/bounds.h"
#include "qel_core/overlay/hosting.h"
#include "qel_core/tree/overlay_stack.h"

namespace qel_core::frame {

namespace {

using tree::ElementNode;

// A laid-out width within this of the room counts as fitting.
constexpr float kRoomSlack = 0.5f;

// Where the box of a layer's window lies: the element whose view holds
// the layer's view, against which its frame is sent. None while the layer
// is not placed, or that box was never laid out.
std::optional<std::array<float, 2>> window_origin(const tree::ElementTree& tree, const tree::OverlayRecord& record) {
  const std::optional<std::uint32_t> host = record.bounds_id ? tree.find(*record.bounds_id) : std::nullopt;
  if (!host) return std::nullopt;
  const std::array<float, 4>& box = tree.element(*host).window_rect;
  if (std::isnan(box[0]) || std::isnan(box[1])) return std::nullopt;
  return std::array<float, 2>{box[0], box[1]};
}

// Sends a layer's frame: its window rectangle against its window's box.
void send_layer_frame(state::CoreState& core, std::uint32_t key, const std::array<float, 2>& origin) {
  const std::array<float, 4>& r = core.tree().element(key).window_rect;
  set_node_frame(core, key, {r[0] - origin[0], r[1] - origin[1], r[2], r[3]});
}

// The hosting root the overlay's layout node is laid out in, made the
// first time; none while that node stands in another parent's flow.
std::optional<layout::NodeKey> overlay_hosting_root(layout::LayoutTree& layout, tree::OverlayRecord& record,
                                                    layout::NodeKey own) {
  const layout::NodeKey parent = layout.node(own).parent;
  if (record.layout == layout::kNoNode) {
    if (parent != layout::kNoNode) return std::nullopt;
    record.layout = overlay::new_hosting_root(layout, own);
  } else if (parent == layout::kNoNode) {
    layout.append_child(record.layout, own);  // a new layout node of the overlay
  } else if (parent != record.layout) {
    return std::nullopt;
  }
  return record.layout;
}

// Sizes a hosting root to `size` and lays it out with that definite
// space. The root does not stretch its child, so an overlay of auto size
// keeps its content's size within the room (a hosted element stands where
// its insets put it, its static position at the start either way).
void lay_out_hosting_root(layout::LayoutTree& layout, layout::NodeKey root, const std::array<float, 2>& size,
                          TextMeasure& measure, bool fill_width = false) {
  qel_layout::LayoutStyle style = fixed_size_root_style(size[0], size[1]);
  if (!fill_width) style.align_items = qel_layout::AlignItems::flex_start;
  (void)layout.store_style(root, layout.intern(style));
  layout.layout_root(&measure, root, qel_layout::AvailableSpace::definite(size[0]),
                     qel_layout::AvailableSpace::definite(size[1]));
}

// Lays the overlay out in its hosting root when the room it has changed or
// its layout was lost: the root takes the room its window leaves it (the
// window's size when it has no anchor), kept as the layer's root state. On
// terminal cells an anchored overlay that outgrows the room less its
// clearance on both sides is laid out again in that smaller room. Its size
// becomes the overlay's rectangle and its children are placed inside it.
void lay_out_overlay(state::CoreState& core, std::uint32_t key, const std::optional<tree::PlacedAnchor>& anchor,
                     TextMeasure& measure) {
  tree::ElementTree& tree = core.tree();
  ElementNode& n = tree.element_mut(key);
  if (!n.layout) return;
  const layout::NodeKey own = *n.layout;
  layout::LayoutTree& layout = tree.layout_tree();
  tree::OverlayRecord& record = tree.overlays().records.at(key);
  const records::NodeId window = record.bounds_id.value_or(overlay::kMainWindow);
  std::optional<std::array<float, 2>> room;
  if (!anchor) {
    if (const std::optional<overlay::WindowFrame> frame = overlay::window_frame(core, window)) room = frame->size;
  } else {
    room = overlay::layer_available_size(core, record, window, anchor->rect);
  }
  if (!room) return;  // keeps its last layout
  const std::optional<layout::NodeKey> root = overlay_hosting_root(layout, record, own);
  if (!root) return;
  const bool stale = frame::lacks_final_layout(layout, *root);
  if (n.layer()) {
    tree::LayerRootState& state = n.layer()->root;
    if (state.set && state.width == (*room)[0] && state.height == (*room)[1] && state.extra == 0 && !stale) return;
    state = {true, (*room)[0], (*room)[1], 0};
  } else if (!stale) {
    return;
  }
  record.fit_measured.reset();
  lay_out_hosting_root(layout, *root, *room, measure);
  // Content wider than the room is laid out again across the room's width.
  const qel_layout::AxisPair<float>& box = layout.node(own).layout.size;
  if (box.width > (*room)[0] + kRoomSlack) lay_out_hosting_root(layout, *root, *room, measure, true);
  if (anchor) {
    if (const std::optional<overlay::TerminalClearance> t = overlay::terminal_clearance(core, key)) {
      const std::array<float, 2> reduced{std::max((*room)[0] - 2 * t->clearance[0], 0.0f),
                                         std::max((*room)[1] - 2 * t->clearance[1], 0.0f)};
      if (box.width > reduced[0] + kRoomSlack || box.height > reduced[1] + kRoomSlack) {
        lay_out_hosting_root(layout, *root, reduced, measure, box.width > reduced[0] + kRoomSlack);
      }
    }
  }
  const layout::PlacedBox& r = layout.node(own).layout;
  const float scale = core.device_scale > 0 ? core.device_scale : 1.0f;
  ElementNode& laid = tree.element_mut(key);
  laid.window_rect[2] = snap_to_device(r.size.width, scale);
  laid.window_rect[3] = snap_to_device(r.size.height, scale);
  // A size change keeps the origin, so only the frame's size is new.
  if (std::isnan(laid.window_rect[0]) || std::isnan(laid.window_rect[1])) return;
  if (const std::optional<std::array<float, 2>> origin = window_origin(tree, record)) {
    send_layer_frame(core, key, *origin);
    refresh_children_geometry(core, key);
  }
}

// Moves the overlay to `origin` when it is not there yet. Its frame is
// sent again whenever it changed, which a window's box that moved alone
// does as well.
void move_overlay(state::CoreState& core, std::uint32_t key, const std::array<float, 2>& origin,
                  const std::array<float, 4>& rect, const std::array<float, 2>& window) {
  tree::ElementTree& tree = core.tree();
  // NaN never equals: an overlay not placed yet always moves; one mounted
  // again has been sent no frame since.
  const bool moved =
      !(origin[0] == rect[0] && origin[1] == rect[1]) || std::isnan(tree.element(key).frame[0]);
  ElementNode& placed = tree.element_mut(key);
  placed.window_rect[0] = origin[0];
  placed.window_rect[1] = origin[1];
  send_layer_frame(core, key, window);
  if (moved) refresh_children_geometry(core, key);
}

// An overlay that was given no placement and is positioned absolutely is
// placed by its insets, as a hosted element is, not against an anchor.
bool placed_by_insets(const tree::ElementTree& tree, std::uint32_t key, const tree::OverlayRecord& record) {
  if (record.placement_given || record.external_anchor) return false;
  const ElementNode& n = tree.element(key);
  if (!n.layout) return false;
  const qel_layout::Position position = tree.layout_tree().node(*n.layout).style->layout.position;
  return position == qel_layout::Position::absolute || position == qel_layout::Position::fixed;
}

// A hosted element stands in its window: its hosting root takes the
// window's size (laid out again when that changed or a layout was lost)
// and the element sits where its insets put it in that root, whatever its
// ancestors' boxes. The room is kept as the layer's root state.
void place_hosted(state::CoreState& core, std::uint32_t key, TextMeasure& measure) {
  tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(key);
  if (!n.layout || !n.layer() || !n.mounted || n.parent == layout::kNoNode) return;
  tree::OverlayRecord& record = tree.overlays().records.at(key);
  if (!record.active) return;
  layout::LayoutTree& layout = tree.layout_tree();
  // An overlay element gets its hosting root the first time it is placed.
  if (!n.overlay_layer && !overlay_hosting_root(layout, record, *n.layout)) return;
  if (record.layout == layout::kNoNode) return;
  const std::optional<overlay::WindowFrame> frame =
      overlay::window_frame(core, record.bounds_id.value_or(overlay::kMainWindow));
  if (!frame) return;  // keeps its last layout
  const float width = frame->size[0], height = frame->size[1];
  const layout::NodeKey root = record.layout;
  tree::LayerRootState& state = tree.element_mut(key).layer()->root;
  const bool same_room = state.set && state.width == width && state.height == height && state.extra == 0 &&
                         !frame::lacks_final_layout(layout, root);
  if (!same_room) {
    state = {true, width, height, 0};
    record.fit_measured.reset();
    lay_out_hosting_root(layout, root, frame->size, measure);
  }
  const layout::PlacedBox& r = layout.node(*tree.element(key).layout).layout;
  const float scale = core.device_scale > 0 ? core.device_scale : 1.0f;
  const std::array<float, 4> rect{snap_to_device(r.x, scale), snap_to_device(r.y, scale),
                                  snap_to_device(r.size.width, scale), snap_to_device(r.size.height, scale)};
  // Its view stands in its window's view: its frame is against that box.
  const std::optional<std::array<float, 2>> origin = window_origin(tree, record);
  if (!origin) return;
  ElementNode& placed = tree.element_mut(key);
  // NaN never equals: a box never placed moves.
  const bool moved = !(rect == placed.window_rect);
  placed.window_rect = rect;
  send_layer_frame(core, key, *origin);
  if (!same_room || moved) refresh_children_geometry(core, key);
}

}  // namespace

std::array<float, 2> place_overlay(state::CoreState& core, std::uint32_t key, const tree::PlacedAnchor& anchor,
                                   const std::array<float, 4>& rect) {
  TextMeasure measure(core.text_system.get(), text_rounding(core));
  return overlay::place(core, key, anchor, rect, &measure);
}

void place_overlays(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  if (tree.overlays().stack.empty()) return;
  // The stack is not changed here, but placement reaches code that could.
  std::vector<std::uint32_t> stack = std::move(tree.overlays().stack);
  tree.overlays().stack.clear();
  TextMeasure measure(core.text_system.get(), text_rounding(core));
  for (const std::uint32_t key : stack) {
    const ElementNode& n = tree.element(key);  // a dead key stops the thread
    if (n.overlay_layer) {
      place_hosted(core, key, measure);
      continue;
    }
    const auto record = tree.overlays().records.find(key);
    if (record != tree.overlays().records.end() && placed_by_insets(tree, key, record->second)) {
      (void)overlay::store_anchor_state(core, key, {});
      place_hosted(core, key, measure);
      continue;
    }
    const bool active = record != tree.overlays().records.end() && record->second.active;
    std::optional<tree::PlacedAnchor> anchor;
    if (active) anchor = state::anchor_rect(core, key);
    const bool laid_out = n.mounted && n.parent != layout::kNoNode;
    // Without an anchor an overlay stays where it was laid out; only on
    // terminal cells is it laid out and kept inside its window, and there
    // one that cannot be placed keeps the anchor it had.
    if (!anchor && !(active && laid_out && core.settings.terminal)) {
      if (record != tree.overlays().records.end() && !core.settings.terminal) {
        (void)overlay::store_anchor_state(core, key, {});
      }
      continue;
    }
    if (!laid_out) continue;
    lay_out_overlay(core, key, anchor, measure);
    const ElementNode& placed = tree.element(key);
    const std::optional<std::array<float, 2>> window = window_origin(tree, record->second);
    if (std::isnan(placed.window_rect[2]) || !window) continue;
    const std::array<float, 4> rect = placed.window_rect;
    move_overlay(core, key, overlay::place(core, key, anchor, rect, &measure), rect, *window);
  }
  if (tree.overlays().stack.empty()) tree.overlays().stack = std::move(stack);
}

}  // namespace qel_core::frame
