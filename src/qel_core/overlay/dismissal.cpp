/*
 * Ties each overlay of the stack to a window and derives from that who hears outside presses,
 * Escape and anchor touches. The window update finds each overlay's host, stores it in the
 * overlay's record, queues the view moves and marks the derived lists stale. The rebuild then
 * reads those records and refreshes only what is marked, so it has to run after the window update
 * to see new windows in the same pass. Records, lists and marks all live in the tree's overlay
 * state.
 */
#include "qel_core/overlay/dismissal.h"

#include <algorithm>
#include <vector>

#include "qel_core/overlay/role_sets.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/tree/overlay_stack.h"
#include "qel_util/panic.h"

namespace qel_core::overlay {

namespace {

using tree::ElementNode;
using tree::NodeKind;

constexpr std::uint8_t kCancelKind = static_cast<std::uint8_t>(records::EventKind::Cancel);
constexpr std::uint8_t kPressOutsideKind = static_cast<std::uint8_t>(records::EventKind::PressOutside);

// For keys that must exist: one the tree does not hold stops the engine as a broken invariant.
const ElementNode& live(const tree::ElementTree& tree, std::uint32_t key) {
  if (!tree.contains(key)) qel_util::invariant_stop(kInvalidKey);
  return tree.element(key);
}

// Whether `ancestor` lies strictly above `key`.
bool strictly_below(const tree::ElementTree& tree, std::uint32_t key, std::uint32_t ancestor) {
  // The walk begins at the parent, so an element is not below itself.
  for (std::uint32_t at = live(tree, key).parent; at != layout::kNoNode; at = live(tree, at).parent) {
    if (at == ancestor) return true;
  }
  return false;
}

// The modals open now: mounted and shown.
std::vector<std::uint32_t> open_modals(const state::CoreState& core) {
  std::vector<std::uint32_t> out;
  // With no modals counted, the walk over the page list is spared.
  if (core.dispatcher.modal_count() == 0) return out;
  const tree::ElementTree& tree = core.tree();
  for (std::uint32_t key : core.dispatcher.page_list()) {
    const ElementNode& n = live(tree, key);
    if (n.node_kind == NodeKind::Modal && n.mounted && tree::is_shown(tree, key)) out.push_back(key);
  }
  return out;
}

// The ambient form byte that decides, with the platform value, whether the
// platform is touch-first.
constexpr std::size_t kFormFlagIndex = 1;

// Rebuilds the outside-press lists and the two Escape flags.
void rebuild_press_lists(state::CoreState& core);

// Rebuilds the touch anchor list: on a touch-first platform, the anchor
// element of every shown overlay that has one, and for an inline text
// anchor (which has no layout node of its own) its nearest laid-out
// ancestor as well.
void rebuild_touch_anchors(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::OverlayState& state = tree.overlays();
  tree::RoleList anchors;
  // On other platforms the list stays empty, and the steps at the end still run so that earlier
  // anchors are replaced.
  if (touch_first(core.environment)) {
    for (std::uint32_t key : state.stack) {
      const auto found = state.records.find(key);
      if (found == state.records.end() || !found->second.shown) continue;
      const std::optional<std::uint32_t> anchor = tree::anchor_key(state, tree, key);
      // An anchor that has left the tree is skipped, unlike the keys read through the strict
      // lookup.
      if (!anchor || !tree.contains(*anchor)) continue;
      const ElementNode& a = tree.element(*anchor);
      anchors.emplace_back(*anchor, a.id);
      if (!a.inline_text || a.layout) continue;
      for (std::uint32_t up = a.parent; up != layout::kNoNode; up = live(tree, up).parent) {
        if (!live(tree, up).layout) continue;
        anchors.emplace_back(up, tree.element(up).id);
        break;
      }
    }
  }
  normalize(anchors);
  // Needs both the old and the new list, so it must come before the move that overwrites one and
  // empties the other.
  apply_state_set(tree, state.touch_anchors, anchors, tree::kRoleTouchAnchor);
  state.touch_anchors = std::move(anchors);
}

}  // namespace

// With value 5, form 4 or 5 gives true (5 AND 6 is 4) and form 6 gives false. Value 5 never
// reaches the last test; value 0 with form 5 does and gives true.
bool touch_first(const ambient::AmbientEnvironment& environment) {
  const std::uint8_t value = environment.platform_flags[ambient::kPlatformFlagIndex];
  const std::uint8_t form = environment.platform_flags[kFormFlagIndex];
  if (value >= 2 && value <= 4) return true;
  if (value == 5) return (form & 6) == 4;
  return form == 5;
}

// Finding a modal does not end the walk: it goes on to make sure that the chain reaches the root
// or a placed layer. An overlay inside modal 9 under the root gets 9, but none if that chain is
// detached.
std::optional<records::NodeId> host_window(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const tree::OverlayState& state = tree.overlays();
  std::optional<records::NodeId> host;
  for (std::uint32_t at = live(tree, key).parent; at != layout::kNoNode;) {
    const ElementNode& n = live(tree, at);
    if (at == core.root_key || n.parent == layout::kNoNode) {
      // A top element other than the root means a detached tree, so a modal met on the way is
      // dropped too.
      if (at != core.root_key) return std::nullopt;
      return host ? host : std::optional<records::NodeId>(records::kRootNode);
    }
    if (tree::is_layer(n)) {
      const auto r = state.records.find(at);
      const std::optional<records::NodeId> outer =
          r != state.records.end() && r->second.shown ? r->second.bounds_id : std::nullopt;
      // The enclosing layer must be shown, have a window, and that window must still be in the
      // tree.
      if (!outer || !tree.find(*outer)) return std::nullopt;
      // A modal between the overlay and the layer is nearer and wins over the layer's window.
      return host ? host : outer;
    }
    // Only the first modal met is kept, which is the innermost.
    if (n.node_kind == NodeKind::Modal && !host) host = n.id;
    at = n.parent;
  }
  // Reached only when the overlay itself has no parent; in the loop, a node without one has
  // already returned.
  return std::nullopt;
}

// Relies on the stack listing outer overlays before nested ones, since a nested overlay reads its
// host's window from the record written earlier in this loop.
bool update_windows(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::OverlayState& state = tree.overlays();
  bool moved = false;
  for (std::uint32_t key : state.stack) {
    const auto found = state.records.find(key);
    if (found == state.records.end()) continue;
    const std::optional<records::NodeId> window = found->second.shown ? host_window(core, key) : std::nullopt;
    tree::OverlayRecord& r = found->second;
    // An unchanged window ends the work here, so the overlay keeps its sequence and queues no view
    // updates.
    if (window == r.bounds_id) continue;
    // Must be worked out before the record takes the new window, while the old one can still be
    // read.
    const bool elsewhere = r.bounds_id && window;
    r.bounds_id = window;
    r.side = tree::kNoSide;
    r.area_limits.reset();
    // The new window's room and popup are its own.
    r.popup_limit.set = false;
    r.reported_placement.side = tree::kNoSide;
    if (tree::LayerRecord* layer = tree.element_mut(key).layer()) layer->root.set = false;
    // Both lists depend on where overlays are placed, so they are marked here and rebuilt later.
    state.dismissal_stale = true;
    state.touch_anchors_stale = true;
    state.placements_changed = true;
    core.layout_needed = true;
    // Placed in a window, it goes on top of every other layer there.
    if (window) {
      r.sequence = state.next_sequence++;
      moved = true;
    }
    // A layer's view stands in its window's view while it is placed, and in
    // none while it is not: out of the old window first, then on top of the
    // new one's views.
    const ElementNode& n = tree.element(key);
    if (!n.mounted || !n.view_inserted || n.parent == layout::kNoNode) continue;
    // A move from window 1 to 9 queues a removal and then an insertion. A first placement queues
    // only the insertion, and a lost window only the removal.
    if (elsewhere || !window) core.view_updates().emplace_back(records::RemoveView{n.id});
    if (window) core.view_updates().emplace_back(records::InsertView{std::nullopt, *window, n.id});
  }
  return moved;
}

void rebuild_dismissal_lists(state::CoreState& core) {
  tree::OverlayState& state = core.tree().overlays();
  // Each mark is cleared as it is read, so a further call with nothing newly marked does no work.
  if (std::exchange(state.dismissal_stale, false)) rebuild_press_lists(core);
  if (std::exchange(state.touch_anchors_stale, false)) rebuild_touch_anchors(core);
}

namespace {

// Goes over the stack twice. The first pass finds out whether any placed overlay takes outside
// presses, because the answer decides whether even the overlays before it are collected in the
// second.
void rebuild_press_lists(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::OverlayState& state = tree.overlays();
  const std::vector<std::uint32_t> modals = open_modals(core);
  bool presses_matter = false;
  for (std::uint32_t key : state.stack) {
    const auto r = state.records.find(key);
    if (r == state.records.end() || !r->second.bounds_id) continue;
    if (live(tree, key).listeners().has(kPressOutsideKind) && !r->second.dismiss_disabled) presses_matter = true;
  }
  tree::RoleList inside;
  tree::RoleList windows;
  bool escape = false;
  bool second = false;
  std::vector<records::NodeId> escape_windows;
  for (std::uint32_t key : state.stack) {
    const auto found = state.records.find(key);
    if (found == state.records.end() || !found->second.bounds_id) continue;
    const tree::OverlayRecord& r = found->second;
    const ElementNode& n = live(tree, key);
    // Empty when the window's element is gone; the overlay then adds no window to the lists and no
    // modal can block its Escape.
    const std::optional<std::uint32_t> window = tree.find(*r.bounds_id);
    if (n.listeners().has(kCancelKind) && !r.dismiss_disabled) {
      bool modal_inside = false;
      for (std::uint32_t m : modals) {
        // With modal 9 open under the root, an overlay in the main window does not ask for Escape.
        // An overlay in window 9 does, because 9 is not below itself.
        if (window && m != *window && strictly_below(tree, m, *window)) modal_inside = true;
      }
      if (!modal_inside) {
        escape = true;
        if (!r.keep_open) second = true;
        // The main window is left out of this list; an overlay there shows only in the flags.
        if (*r.bounds_id != records::kRootNode) escape_windows.push_back(*r.bounds_id);
      }
    }
    // Comes after the Escape part, which must be worked out even when no overlay takes outside
    // presses.
    if (!presses_matter) continue;
    // Added before the listener check, so a placed overlay counts as inside even if it takes no
    // outside presses itself.
    inside.emplace_back(key, n.id);
    if (!n.listeners().has(kPressOutsideKind) || r.dismiss_disabled) continue;
    if (window) {
      // The setting only keeps the window off the listening list; the window still counts as
      // inside.
      if (!r.window_press_disabled) windows.emplace_back(*window, *r.bounds_id);
      inside.emplace_back(*window, *r.bounds_id);
    }
    if (const std::optional<std::uint32_t> anchor = tree::anchor_key(state, tree, key); anchor && tree.contains(*anchor)) {
      inside.emplace_back(*anchor, tree.element(*anchor).id);
    }
  }
  normalize(inside);
  normalize(windows);
  // Both calls compare against the lists still held in the state, so the moves must follow them.
  apply_state_set(tree, state.outside_press, inside, tree::kRoleOutsidePress);
  apply_state_set(tree, state.outside_press_windows, windows, tree::kRoleOutsidePressWindow);
  state.outside_press = std::move(inside);
  state.outside_press_windows = std::move(windows);
  state.escape_wanted = escape;
  state.second_escape = second;
  // Sorted first because std::unique drops only neighbouring duplicates: 9, 4, 9 becomes 4, 9.
  std::sort(escape_windows.begin(), escape_windows.end());
  escape_windows.erase(std::unique(escape_windows.begin(), escape_windows.end()), escape_windows.end());
  state.escape_windows = std::move(escape_windows);
}

}  // namespace

}  // namespace qel_core::overlay
