/*
 * Works out the room an overlay gets in a window, from the bounds table when it has an entry for
 * that window and otherwise from the window's frame. The functions taking an element key look up
 * the overlay record and pass it to the overload that does the work. Padding is taken off on both
 * sides of an extent through one helper that stops at 0. The table is written only by the setter
 * here; the other functions read the core and change nothing.
 */
#include "qel_core/overlay/bounds.h"

#include <algorithm>
#include <cmath>

#include "qel_core/style/computed_style.h"
#include "qel_core/state/core_state.h"

namespace qel_core::overlay {

namespace {

// Both sizes are laid out boxes or reported sizes: the difference is held
// at 0 so a padding wider than the window never gives a negative extent.
float inner(float extent, float less) { return std::max(extent - less, 0.0f); }

}  // namespace

// The table is searched before it is written, so this function keeps at most one entry per window.
// Removing an entry that is not there answers false.
bool set_window_bounds(state::CoreState& core, records::NodeId window, std::optional<tree::BoundsEntry> entry) {
  std::vector<tree::BoundsEntry>& table = core.tree().overlays().bounds_table;
  const auto at = std::find_if(table.begin(), table.end(), [&](const tree::BoundsEntry& e) { return e.window == window; });
  if (entry) {
    // The argument decides the window, whatever the caller left in the entry. It has to be written
    // before the comparison below, or a repeated update could look like a change.
    entry->window = window;
    if (at != table.end()) {
      if (*at == *entry) return false;
      *at = *entry;
    } else {
      table.push_back(*entry);
    }
  } else {
    if (at == table.end()) return false;
    table.erase(at);
  }
  // The refresh flags are for the whole core, so the first matching overlay is enough. An overlay
  // without a window or without an anchor does not count.
  for (const auto& [key, record] : core.tree().overlays().records) {
    if (record.bounds_id == window && record.anchor_state) {
      core.dispatcher.flags().overlay_refresh = true;
      core.layout_needed = true;
      break;
    }
  }
  return true;
}

// The pointer goes into the table's vector, so it must not be kept across a call that sets or
// removes bounds.
const tree::BoundsEntry* bounds_entry(const state::CoreState& core, records::NodeId window) {
  for (const tree::BoundsEntry& e : core.tree().overlays().bounds_table) {
    if (e.window == window) return &e;
  }
  return nullptr;
}

std::optional<WindowFrame> window_frame(const state::CoreState& core, records::NodeId window) {
  if (window == kMainWindow) return WindowFrame{core.window_size, core.components.window_insets};
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(window);
  if (!key || !tree.contains(*key)) return std::nullopt;
  const tree::ElementNode& n = tree.element(*key);
  // The key found must still belong to this id and to a modal; any other element has no frame.
  if (n.id != window || n.node_kind != tree::NodeKind::Modal) return std::nullopt;
  // The last two values of the rectangle are its width and height; its position plays no part in
  // the frame.
  WindowFrame frame{{n.window_rect[2], n.window_rect[3]}, {}};
  if (const auto root = core.root_states.find(window); root != core.root_states.end()) {
    // A reported size replaces the laid-out one, while the insets are taken even when no size was
    // reported.
    if (root->second.size_present) frame.size = root->second.size;
    frame.insets = root->second.insets;
  }
  // Only a modal gets this far, since the main window returned at the top.
  if (std::isnan(frame.size[0]) || std::isnan(frame.size[1])) return std::nullopt;
  return frame;
}

float overlay_padding(const state::CoreState& core, const tree::OverlayRecord& record) {
  float p = 0;
  if (record.option9_seen) {
    p = record.option9;
  } else if (!core.settings.terminal) {
    p = core.dispatcher.snap_margin();
  }
  // The comparison is false for a NaN as well as for a negative padding, so both end as 0.
  return p > 0 ? p : 0.0f;
}

std::optional<Rect> available_bounds(const state::CoreState& core, std::uint32_t key, records::NodeId window) {
  const auto& records = core.tree().overlays().records;
  const auto found = records.find(key);
  if (found == records.end()) return std::nullopt;
  return available_bounds(core, found->second, window);
}

std::optional<Rect> available_bounds(const state::CoreState& core, const tree::OverlayRecord& record,
                                     records::NodeId window) {
  const float p = overlay_padding(core, record);
  if (const tree::BoundsEntry* e = bounds_entry(core, window)) {
    if (e->kind == tree::kBoundsSizeOnly) {
      return Rect{kUnboundedRect[0], kUnboundedRect[1], kUnboundedRect[2], kUnboundedRect[3]};
    }
    // An entry's rectangle replaces the window, so neither insets nor the keyboard count here.
    // With padding 8, {10, 20, 300, 200} becomes {18, 28, 284, 184}.
    return Rect{e->rect[0] + p, e->rect[1] + p, inner(e->rect[2], 2 * p), inner(e->rect[3], 2 * p)};
  }
  const std::optional<WindowFrame> frame = window_frame(core, window);
  if (!frame) return std::nullopt;
  const float top = frame->insets[0];
  const float right = frame->insets[1];
  // The keyboard replaces a smaller bottom inset and is not added to it. In a window 600 high with
  // top inset 32, bottom inset 0, a keyboard of 300 and padding 8, the height left is 600 - 332 -
  // 16 = 252.
  float bottom = frame->insets[2];
  const float left = frame->insets[3];
  // The keyboard covers the main window's bottom; a NaN height is ignored.
  if (window == kMainWindow && core.key_phase.keyboard_inset > bottom) bottom = core.key_phase.keyboard_inset;
  return Rect{left + p, top + p, inner(frame->size[0], left + right + 2 * p),
              inner(frame->size[1], top + bottom + 2 * p)};
}

std::optional<std::array<float, 2>> layer_available_size(const state::CoreState& core, std::uint32_t key,
                                                         records::NodeId window,
                                                         const std::optional<std::array<float, 4>>& anchor) {
  const auto& records = core.tree().overlays().records;
  const auto found = records.find(key);
  if (found == records.end()) return std::nullopt;
  return layer_available_size(core, found->second, window, anchor);
}

std::optional<std::array<float, 2>> layer_available_size(const state::CoreState& core, const tree::OverlayRecord& r,
                                                         records::NodeId window,
                                                         const std::optional<std::array<float, 4>>& anchor) {
  const tree::BoundsEntry* e = bounds_entry(core, window);
  if (!e || e->kind != tree::kBoundsSizeOnly) {
    const std::optional<Rect> b = available_bounds(core, r, window);
    if (!b) return std::nullopt;
    return std::array<float, 2>{b->width, b->height};
  }
  const float p = overlay_padding(core, r);
  // In a size-only entry the first two values of the rectangle are the width and height, not a
  // position. 300 by 200 with padding 8 gives 284 by 184.
  std::array<float, 2> size{inner(e->rect[0], 2 * p), inner(e->rect[1], 2 * p)};
  std::optional<std::array<float, 4>> against = anchor;
  // The caller's anchor comes first; the stored one is used only when none was passed and the
  // overlay is anchored.
  if (!against && r.anchored_state.anchored()) against = r.anchored_state.rect;
  // Compared as numbers: a NaN never matches.
  if (r.popup_limit.set && against && *against == r.popup_limit.anchor) {
    // std::fmin ignores a NaN limit.
    size[0] = std::fmin(size[0], r.popup_limit.size[0]);
    // Each axis is cut on its own: 284 by 184 under a limit of 100 by 500 gives 100 by 184.
    size[1] = std::fmin(size[1], r.popup_limit.size[1]);
  }
  return size;
}

// Follows one path down from the overlay, at each level the first child that takes part in its
// layout, until a box with a border or the end of the path. The clearance starts as one cell and
// the offset grows on the way.
std::optional<TerminalClearance> terminal_clearance(const state::CoreState& core, std::uint32_t key) {
  if (!core.settings.terminal) return std::nullopt;
  const tree::ElementTree& tree = core.tree();
  const layout::LayoutTree& layout = tree.layout_tree();
  TerminalClearance out;
  out.clearance = {core.settings.terminal->cell_width, core.settings.terminal->cell_height};
  std::uint32_t at = key;
  for (;;) {
    const tree::ElementNode& n = tree.element(at);  // a dead key stops the thread
    const std::optional<qel_layout::LayoutResult> laid =
        n.layout ? std::optional(layout.node(*n.layout).result()) : std::nullopt;
    // Overwritten at each laid-out level, so the size left at the end is that of the last one on
    // the path.
    if (laid) out.size = {laid->size.width, laid->size.height};
    const style::ComputedStyle* s = n.computed_style.get();
    const bool draws_box = s && !s->border_style_none &&
                           std::any_of(s->border_widths.begin(), s->border_widths.end(), [](float w) { return w > 0; });
    if (draws_box) {
      // The style alone is not enough: the laid-out border must have a left or top edge to drop
      // the clearance. The walk ends at this box either way.
      if (laid && (laid->border.left > 0 || laid->border.top > 0)) out.clearance = {0, 0};
      break;
    }
    std::optional<std::uint32_t> next;
    for (const std::uint32_t child : n.children) {
      const tree::ElementNode& c = tree.element(child);
      if (c.node_kind == tree::NodeKind::Overlay || !c.layout || c.overlay_layer) continue;
      next = child;
      break;
    }
    if (!next) break;
    // The layout key can be read unchecked because children without one were skipped above.
    // Summing the positions leaves out the overlay's own place.
    const layout::PlacedBox& placed = layout.node(*tree.element(*next).layout).layout;
    out.offset[0] += placed.x;
    out.offset[1] += placed.y;
    at = *next;
  }
  return out;
}

}  // namespace qel_core::overlay
