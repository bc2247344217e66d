/*
 * Refreshes list windows once per frame, in an order the steps depend on. Rows that must stay are
 * pinned first, then the lists that scroll themselves are laid out, then those in parent_lists,
 * which borrow an ancestor's viewport. For the last group find_scrollers stores the ancestor on
 * the list (scroller, scroller_depth, scroller_mode) and registers the list with it, and
 * parent_viewport_of turns those stored fields into the offsets and extent handed to layout_list.
 */
#include "qel_core/frame/lists/list_windows.h"

#include <algorithm>
#include <cmath>

#include "qel_core/tree/sticky.h"
#include "qel_core/frame/lists/positioning.h"
#include "qel_core/frame/lists/row_layout.h"
#include "qel_core/state/viewport_lists.h"
#include "qel_core/tree/parent_viewport.h"
#include "qel_util/panic.h"

namespace qel_core::frame::lists {

using tree::ElementNode;

namespace {

commands::ListState* list_at(state::CoreState& core, std::uint32_t key) {
  auto& lists = core.dispatcher.lists();
  const auto found = lists.find(key);
  return found == lists.end() ? nullptr : found->second.get();
}
const commands::ListState* list_at(const state::CoreState& core, std::uint32_t key) {
  const auto& lists = core.dispatcher.lists();
  const auto found = lists.find(key);
  return found == lists.end() ? nullptr : found->second.get();
}

// The rows that hold the top provider of a slot whose own content is not
// placed: the provider's ancestors (and itself) whose parent is a list.
void collect_pinned_rows(state::CoreState& core) {
  // Holds tree keys, not node ids, and is rebuilt on each call, so a row drops out as soon as its
  // provider is no longer on top.
  std::vector<std::uint32_t>& pinned = core.pinned_rows;
  pinned.clear();
  if (core.dispatcher.lists().empty() || core.slot_table.slots.empty()) return;
  const tree::ElementTree& tree = core.tree();
  for (const auto& [name, slot] : core.slot_table.slots) {
    if (slot.placed || slot.providers.empty()) continue;
    const std::optional<std::uint32_t> top = tree.find(slot.providers.back());
    if (!top) continue;
    // The walk goes on to the root instead of stopping at the first list: a provider in a row of a
    // list that itself sits in a row of another list pins both rows.
    for (std::uint32_t k = *top; tree.element(k).parent != layout::kNoNode; k = tree.element(k).parent) {
      if (list_at(core, tree.element(k).parent)) pinned.push_back(k);
    }
  }
  // pin_items looks keys up with binary_search, which needs sorted order; duplicates arise when
  // two slots have providers in the same row.
  std::sort(pinned.begin(), pinned.end());
  pinned.erase(std::unique(pinned.begin(), pinned.end()), pinned.end());
}

// Each list keeps the items of its pinned rows and its kept rows (those of
// held, focused and placed nodes, state/kept_rows.h) whatever its window
// says.
void pin_items(state::CoreState& core, commands::ListState& list) {
  std::vector<std::uint32_t>& items = list.window.pinned;
  // Replaces the pins of the previous frame and comes before the early return, so kept items
  // survive even when no row is pinned.
  items.assign(list.kept_items.begin(), list.kept_items.end());
  if (core.pinned_rows.empty()) return;
  const tree::ElementTree& tree = core.tree();
  for (const list::CellSlot& slot : list.slots) {
    if (!slot.bound_item || slot.node == list::kNoNode) continue;
    // A cell slot stores a node id while pinned_rows stores tree keys, hence the lookup before the
    // search.
    const std::optional<std::uint32_t> key = tree.find(slot.node);
    if (key && std::binary_search(core.pinned_rows.begin(), core.pinned_rows.end(), *key)) {
      items.push_back(*slot.bound_item);
    }
  }
}

// The defaults stand for "nothing found". Depth counts the parent steps from the list up to the
// scroller, so a direct parent has depth 1.
struct Scroller {
  std::uint32_t key = layout::kNoNode;
  std::uint32_t depth = 0;
  std::uint8_t mode = commands::kNoViewport;
};

// The ancestor that scrolls a nested list, walking up from its parent.
Scroller find_scroller(const state::CoreState& core, std::uint32_t list_key, bool horizontal) {
  const tree::ElementTree& tree = core.tree();
  std::uint32_t depth = 0;
  for (std::uint32_t k = tree.element(list_key).parent; k != layout::kNoNode; k = tree.element(k).parent) {
    ++depth;
    const ElementNode& a = tree.element(k);
    // Tested before the scrolling cases, so the search never passes the root or a separately
    // positioned ancestor to reach a scroll view beyond it.
    if (k == core.root_key || separately_positioned_kind(a.node_kind)) return {k, depth, commands::kFixedViewport};
    if (a.node_kind == tree::NodeKind::Scroll && a.scroll_view() && a.scroll_view()->horizontal == horizontal) {
      return {k, depth, commands::kScrollingViewport};
    }
    // A list that uses its parent's viewport does not scroll by itself, so it is passed over and
    // the walk goes on to whatever lies above it.
    if (const commands::ListState* other = list_at(core, k);
        other && !other->window.uses_parent_viewport && (other->axis == 1) == horizontal) {
      return {k, depth, commands::kScrollingViewport};
    }
  }
  return {};
}

// A scroller keeps in `nested_lists` only the lists in a parent viewport
// that it scrolls: lists removed, reused keys and lists out of that mode
// leave, and a scroller left without lists leaves `nested_scrollers`.
void forget_stale_nested(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  std::erase_if(core.nested_scrollers, [&](std::uint32_t scroller) {
    if (!tree.contains(scroller)) return true;
    tree::ScrollViewRecord* scroll = tree.element_mut(scroller).scroll_view();
    if (!scroll) return true;
    std::erase_if(scroll->nested_lists, [&](std::uint32_t key) {
      // The key is checked against the tree before the list lookup, and the conditions below also
      // drop a live list that has since moved to another scroller.
      const commands::ListState* list = tree.contains(key) ? list_at(core, key) : nullptr;
      return !list || !list->window.uses_parent_viewport || list->scroller != scroller ||
             list->scroller_mode != commands::kScrollingViewport;
    });
    return scroll->nested_lists.empty();
  });
}

void find_scrollers(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  std::vector<std::uint32_t>& nested = tree.viewports().parent_lists;
  for (std::uint32_t key : nested) {
    if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
    commands::ListState* list = list_at(core, key);
    if (!list) qel_util::invariant_stop(kListMissing);
    const Scroller found = find_scroller(core, key, list->axis == 1);
    // The old mode and key are saved before being overwritten; they decide whether anything
    // changed and which view has to let go of the list.
    const std::uint8_t before = list->scroller_mode;
    const std::uint32_t previous = list->scroller;
    list->scroller = found.key;
    list->scroller_depth = found.depth;
    list->scroller_mode = found.mode;
    // Nothing changed if the list had a scroller and kept the same key, or had none and still has
    // none. Losing a scroller does count as a change, because the found key is then kNoNode.
    if ((before != commands::kNoViewport && found.key == previous) ||
        (before == commands::kNoViewport && found.mode == commands::kNoViewport)) {
      continue;
    }
    list->dirty = true;
    const bool had_sticky = !list->window.sticky.empty();
    // The sticky records belong to the previous scroller; if there were some, that view is queued
    // in sticky_changed so its sticky list is sent again without them.
    list->window.sticky.clear();
    if (before != commands::kNoViewport && tree.contains(previous)) {
      if (tree::ScrollViewRecord* old = tree.element_mut(previous).scroll_view()) {
        std::erase(old->nested_lists, key);
        if (had_sticky) core.sticky_changed.push_back(previous);
      }
    }
    if (found.mode == commands::kScrollingViewport) {
      if (tree::ScrollViewRecord* now = tree.element_mut(found.key).scroll_view()) {
        now->nested_lists.push_back(key);
        if (std::find(core.nested_scrollers.begin(), core.nested_scrollers.end(), found.key) ==
            core.nested_scrollers.end()) {
          core.nested_scrollers.push_back(found.key);
        }
      }
    }
  }
  // Runs after the loop because it compares each registration with the scroller fields just
  // written.
  forget_stale_nested(core);
  // Outer lists first: a list's viewport may be a row of the list above it.
  std::stable_sort(nested.begin(), nested.end(), [&](std::uint32_t a, std::uint32_t b) {
    // Depth is measured to each list's own scroller: of two lists sharing one, the outer might be
    // at 1 and the inner at 3, so the outer goes first. Ties keep their order.
    const commands::ListState& la = *list_at(core, a);
    const commands::ListState& lb = *list_at(core, b);
    const std::uint32_t da = la.scroller_mode == commands::kNoViewport ? 0 : la.scroller_depth;
    const std::uint32_t db = lb.scroller_mode == commands::kNoViewport ? 0 : lb.scroller_depth;
    return da < db;
  });
}

}  // namespace

std::optional<frame::ParentViewportInfo> parent_viewport_of(const state::CoreState& core, std::uint32_t list_key,
                                                            const commands::ListState& list) {
  const tree::ElementTree& tree = core.tree();
  const ElementNode& n = tree.element(list_key);
  if (!n.layout || list.scroller_mode == commands::kNoViewport) return std::nullopt;
  const bool horizontal = list.axis == 1;
  // The two numberings are opposite: list.axis is 1 for a horizontal list, whereas offset_along
  // and window_size use 0 for the horizontal axis.
  const int axis = horizontal ? 0 : 1;
  const qel_layout::LayoutResult& box = tree.layout_tree().node(*n.layout).result();
  frame::ParentViewportInfo info;
  info.viewport_key = list.scroller;
  const float main_lead = horizontal ? box.padding.left + box.border.left : box.padding.top + box.border.top;
  const float cross_lead = horizontal ? box.padding.top + box.border.top : box.padding.left + box.border.left;
  const float cross_trail =
      horizontal ? box.padding.bottom + box.border.bottom : box.padding.right + box.border.right;
  info.content_offset_along = main_lead;
  info.content_offset_across = cross_lead;
  // The room left for rows across the list: a vertical list 300 wide with 10 of padding on each
  // side and no border gets 280. Clamped so that large insets cannot make it negative.
  info.cross_size = std::max(0.0f, (horizontal ? box.size.height : box.size.width) - cross_lead - cross_trail);
  const auto [found, position] = tree::offset_along(tree, list_key, list.scroller, axis);
  if (!found || std::isnan(position)) return std::nullopt;
  // Where the list's content starts in the scroller's content. Below a 200-point header with no
  // padding this is 200, so a view scrolled to 1200 puts the list at offset 1000.
  info.origin = main_lead + position;
  if (!tree.contains(list.scroller)) qel_util::invariant_stop(layout::kInvalidKey);
  const ElementNode& viewport = tree.element(list.scroller);
  if (list.scroller_mode == commands::kFixedViewport) {
    if (list.scroller == core.root_key) {
      info.extent = core.window_size[axis];
    } else {
      if (!viewport.layout) return std::nullopt;
      const qel_layout::LayoutResult& v = tree.layout_tree().node(*viewport.layout).result();
      info.extent = horizontal ? v.size.width : v.size.height;
    }
    info.reported = true;
    return info;
  }
  // A scroll still pending means the offset read below may soon be replaced, so the viewport is
  // then not marked as reported.
  const bool idle = !viewport.scroll_view() || viewport.scroll_view()->pending_kind == tree::kNoPendingScroll;
  // When the scroller is itself a list, range, offset and extent come from its own state, and its
  // queued commands or a pending adjustment also keep reported false.
  if (const commands::ListState* scroller = list_at(core, list.scroller); scroller && viewport.scroll_view()) {
    const list::ScrollRange range = scroller->scroll_range();
    info.min_offset = range.min;
    info.max_offset = range.max;
    info.scroll_offset = scroller->scroll_offset;
    info.extent = scroller->viewport;
    info.reported = idle && scroller->scroll_commands.empty() && scroller->pending_adjustment == 0;
    return info;
  }
  const tree::ScrollRange range = state::scroll_range(core, list.scroller);
  if (!range.known || !viewport.layout) return std::nullopt;
  const layout::PlacedBox& v = tree.layout_tree().node(*viewport.layout).layout;
  info.min_offset = range.min;
  info.max_offset = range.max;
  info.extent = horizontal ? v.size.width : v.size.height;
  info.scroll_offset = state::scroll_position(core, list.scroller);
  info.reported = idle;
  return info;
}

void update_list_windows(state::CoreState& core, bool layout_ran) {
  collect_pinned_rows(core);
  for (auto& [key, state] : core.dispatcher.lists()) pin_items(core, *state);
  // Lists that scroll themselves.
  frame::layout_lists(core, layout_ran);
  // Lists that an ancestor scrolls.
  tree::ElementTree& tree = core.tree();
  tree::ViewportState& viewports = tree.viewports();
  // Reads and clears the flag in one step, so one change triggers one search.
  const bool changed = std::exchange(viewports.parent_lists_changed, false);
  if (viewports.parent_lists.empty()) {
    // With the last nested list gone find_scrollers is not reached, yet the scrollers still have
    // to drop their entries for it.
    if (changed) forget_stale_nested(core);
    return;
  }
  if (changed || layout_ran) find_scrollers(core);
  for (std::size_t i = 0; i < viewports.parent_lists.size(); ++i) {
    const std::uint32_t key = viewports.parent_lists[i];
    commands::ListState* list = list_at(core, key);
    if (!list) qel_util::invariant_stop(kListMissing);
    if (!tree.element(key).mounted) continue;
    const std::optional<frame::ParentViewportInfo> info = parent_viewport_of(core, key, *list);
    // A viewport that cannot be described leaves the list's window untouched; the next call tries
    // again.
    if (!info) continue;
    frame::layout_list(core, key, *list, layout_ran, &*info);
  }
}

}  // namespace qel_core::frame::lists
