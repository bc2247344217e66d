/*
 * Brings a list up to date within a frame update: `layout_list` measures the mounted rows, adjusts
 * the scroll offset, recomputes which items the slots show, places the rows and queues the view
 * updates. The stages share one `Pass`; its `compensation` sums the offset shifts that account for
 * content changing size, and `hand_off` sends that sum as one relative scroll. Order matters:
 * sizes are taken before the end is followed, requests are taken before the window is computed,
 * and rows are placed before the hand-off. A list inside a parent viewport sends its scrolls to
 * that viewport, converted to the viewport's coordinates.
 */
#include "qel_core/frame/list_layout.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "qel_core/list/row_frames.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/tree/paint_records.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/slot_changes.h"
#include "qel_core/state/viewport_lists.h"
#include "qel_core/tree/parent_viewport.h"
#include "qel_util/panic.h"

namespace qel_core::frame {

namespace vu = records;
namespace ee = records;
using list::ListWindow;
using list::TargetKind;

namespace {

// Where a stale row inside the band is moved along the axis.
constexpr float kStaleRowPosition = -1000000.0f;
// A follow jump of this share of the viewport or more animates.
constexpr float kAnimatedFollowShare = 0.25f;
// Item alignment codes across the axis.
constexpr std::uint8_t kAlignFlexEnd = 4;
constexpr std::uint8_t kAlignCenter = 7;

// The larger of two floats, a NaN yielding the other.
float max_or_other(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// Axis 0 runs vertically, so its main size is the height; any other axis value takes the width.
float main_of(const list::ListState& list, float width, float height) { return list.axis == 0 ? height : width; }

// The laid-out size of an element (width, height); none without a layout
// node.
std::optional<std::pair<float, float>> laid_out_size(const tree::ElementTree& tree, std::uint32_t key) {
  const tree::ElementNode& n = tree.element(key);
  if (!n.layout) return std::nullopt;
  const layout::PlacedBox& r = tree.layout_tree().node(*n.layout).layout;
  return std::pair{r.size.width, r.size.height};
}

// Slots store node ids while the tree is addressed by key, so each use goes through this lookup. A
// slot without a node and an id the tree doesn't find both give none, and callers skip the slot.
std::optional<std::uint32_t> key_of_node(const tree::ElementTree& tree, std::uint32_t id) {
  if (id == list::kNoNode) return std::nullopt;
  return tree.find(id);
}

// A current row: its slot is assigned, shows the content of its item, and
// has an element.
using CurrentRow = state::ListRowRef;

// Rows whose content lags behind their binding are left out: a slot bound to item 7 that still
// shows item 3 is not current. `handle_stale_rows` deals with exactly those slots. `out` is
// cleared first, so a scratch vector can be passed in again.
void collect_current(const tree::ElementTree& tree, const list::ListState& list, std::vector<CurrentRow>& out) {
  out.clear();
  for (std::uint32_t s = 0; s < list.slots.size(); ++s) {
    const list::CellSlot& slot = list.slots[s];
    if (!slot.bound_item || slot.content_item != slot.bound_item) continue;
    if (std::optional<std::uint32_t> key = key_of_node(tree, slot.node)) out.push_back({s, *slot.bound_item, *key});
  }
}

// The working state of one `layout_list` call. It holds references to the core, the list and its
// window, so it must not outlive that call. `parent` is null when the list scrolls its own view,
// and the stages branch on that.
struct Pass {
  state::CoreState& core;
  std::uint32_t key;
  records::NodeId id;
  commands::ListState& list;
  ListWindow& w;
  const ParentViewportInfo* parent;
  // Sum of the shifts applied to `scroll_offset` in this pass. A stage that shifts the offset to
  // account for resized content must add the same amount here, or the platform's view and the
  // core's offset drift apart.
  float compensation = 0;
  float cross = 0;
  // Stays true when the list had no positive viewport before, so a first layout does not count as
  // growth.
  bool viewport_not_grown = true;
  // Stage 7's scrolls for the platform (own mode) and the request for the
  // parent viewport (parent mode).
  std::vector<std::pair<float, bool>> scrolls;
  // Holds one scroll only, so a later request in the same pass replaces an earlier one, whereas
  // `scrolls` keeps them all in order.
  std::optional<std::pair<float, bool>> parent_request;
  // Set by `follow_end` or `settle_target` when the window's target must be sent out as an
  // animated scroll; `take_requests` reads it after the queued requests.
  bool issue_target = false;
  // Stage 10's elements placed again at their index, and placed there for
  // the first time.
  std::vector<std::uint32_t> re_placed;
  std::vector<std::uint32_t> newly_placed;
  // True only for a list that scrolls its own view while a row transition is set.
  bool motion = false;
  // Stage 3 left a slot-host row or slot unmeasured; stage 4's record of a
  // change of the rows' own content.
  bool skipped_host = false;
  bool content_changed_inside = false;
};

// The keys of the list's row and slot elements.
template <class F>
void for_each_row_element(const tree::ElementTree& tree, const list::ListState& list, F f) {
  for (const list::CellSlot& slot : list.slots) {
    if (std::optional<std::uint32_t> key = key_of_node(tree, slot.node)) f(*key);
  }
  for (std::uint32_t node : {list.header_slot, list.footer_slot, list.empty_slot}) {
    if (std::optional<std::uint32_t> key = key_of_node(tree, node)) f(*key);
  }
}

// Stage 1: where the list sits in its parent's viewport. Answers whether
// the viewport or the offset changed.
bool take_parent_viewport(Pass& p) {
  const ParentViewportInfo& info = *p.parent;
  ListWindow& w = p.w;
  const float delta = info.origin - w.origin;
  // A target offset is relative to the list, so it is corrected when the list moves within the
  // viewport. With the origin going from 100 to 150, a target of 400 becomes 350 and still means
  // 500 in the viewport. Plain targets are left as they are.
  if (delta != 0 && w.target.kind != TargetKind::Plain) w.target.offset -= delta;
  w.origin = info.origin;
  // The viewport's scroll range in the list's coordinates: a minimum of 0 with the list at origin
  // 100 becomes -100. The maximum is kept from falling below the minimum, and a NaN maximum takes
  // the minimum's value.
  w.scroll_min = info.min_offset - info.origin;
  w.scroll_max = max_or_other(info.max_offset - info.origin, w.scroll_min);
  // Saved before both are overwritten, since the answer compares old with new and makes
  // `layout_list` run even for a list that is not dirty.
  const float viewport = p.list.viewport, offset = p.list.scroll_offset;
  p.list.viewport = info.extent;
  p.list.set_scroll_offset(info.scroll_offset - info.origin, info.reported);
  return p.list.viewport != viewport || p.list.scroll_offset != offset;
}

// Stage 3: the header, footer and empty elements' sizes, compensated when
// they lie above the viewport's start.
void measure_slots(Pass& p) {
  list::ListState& list = p.list;
  const tree::ElementTree& tree = p.core.tree();
  struct SlotRef {
    std::uint32_t node;
    float* size;
    int which;  // 0 header, 1 footer, 2 empty
  };
  const SlotRef refs[] = {{list.header_slot, &list.header_size, 0},
                          {list.footer_slot, &list.footer_size, 1},
                          {list.empty_slot, &list.empty_size, 2}};
  for (const SlotRef& ref : refs) {
    std::optional<std::uint32_t> key = key_of_node(tree, ref.node);
    if (!key) continue;
    // Slot content moved into it in this frame update: measured later.
    if (is_slot_host_row(p.core, *key)) {
      p.skipped_host = true;
      continue;
    }
    std::optional<std::pair<float, float>> size = laid_out_size(tree, *key);
    if (!size) continue;
    const float now = main_of(list, size->first, size->second);
    const float old = *ref.size;
    if (now == old) continue;
    // Taken before the new size is written, so the positions below are those of the content as it
    // was last laid out.
    const list::ContentLayout geom = list.content_layout();
    const float eff = list.scroll_position();
    // An inverted list is compensated only when it is scrolled by more than the jitter, has a
    // remembered maximum and can load more at its start.
    const bool allowed = !list.inverted || (eff > list::kJitter && !std::isnan(list.remembered_max) &&
                                            p.w.has_load_more_at_start);
    *ref.size = now;
    list.dirty = true;
    const float pos = ref.which == 0 ? geom.leading_inset : ref.which == 1 ? geom.footer_start : geom.items_start;
    // Only an element that ended at or before the viewport's start shifts the offset; one partly
    // in view may grow in place. A header at 0 that grows from 40 to 60 with the offset at 100
    // moves the offset to 120.
    if (!allowed || !(pos < eff) || !(pos + old <= eff)) continue;
    const float d = now - old;
    // For an inverted list the sign flips and a shrink counts for at most the current position:
    // shrinking by 50 at position 30 gives a shift of 30.
    const float c = list.inverted ? -std::max(d, -eff) : d;
    list.scroll_offset += c;
    p.compensation += c;
  }
}

// Stage 4's check for a change of the rows' own content: a current row
// that the row layout laid out again in this watch step at an unchanged
// cross size while it still shows the item it was placed for last.
bool content_changed_inside(const state::CoreState& core, const ListWindow& w,
                            const std::vector<CurrentRow>& current) {
  if (core.list_content_changes.empty()) return false;
  const std::vector<std::uint32_t>& changed = core.list_content_changes;
  for (const CurrentRow& row : current) {
    // A row just bound to this slot is new content rather than a change inside a shown row, so it
    // does not count. `placed` is only enlarged in `place_rows`, hence the bounds check for slots
    // added since.
    if (row.slot >= w.placed.size() || w.placed[row.slot] != row.item) continue;
    if (std::find(changed.begin(), changed.end(), row.key) != changed.end()) return true;
  }
  return false;
}

// Stage 5: keeping to the end when content is added there.
void follow_end(Pass& p) {
  list::ListState& list = p.list;
  ListWindow& w = p.w;
  const float viewport = list.viewport;
  // Written as a negation so that a NaN viewport leaves here too.
  if (!(viewport > 0)) return;
  const float extent = list.content_layout().content_end;
  if (list.inverted) {
    // An inverted list keeps its distance to the maximum offset. With a viewport of 400 and
    // content growing from 900 to 1000, the maximum goes from 500 to 600 and the offset shifts by
    // 100. On the first pass the remembered maximum is NaN, so the offset itself is the base and
    // lands on the new maximum.
    const float new_max = std::max(0.0f, std::max(extent, viewport) - viewport);
    const float before = std::isnan(list.remembered_max) ? list.scroll_offset : list.remembered_max;
    const float shift = new_max - before;
    list.scroll_offset += shift;
    list.remembered_max = new_max;
    p.compensation += shift;
    return;
  }
  const float end = list.end_aligned ? std::max(extent, viewport) : extent;
  // The largest offset with the content insets included; content shorter than the viewport stops
  // at the leading inset, which is a negative offset.
  const float new_max = std::max(-w.leading_extra, end + w.trailing_extra - viewport);
  // An explicit threshold wins. An end-aligned list without one still follows within the jitter,
  // and other lists then do not follow at all.
  const std::optional<float> threshold =
      w.end_follow_threshold ? w.end_follow_threshold : (list.end_aligned ? std::optional<float>(list::kJitter)
                                                                          : std::nullopt);
  const float old = list.remembered_max;
  bool follow = false;
  if (list.end_aligned && !std::isnan(old)) {
    const std::uint32_t last = list.count > 0 ? list.count - 1 : 0;
    // While the last item is unmeasured yet starts within about two viewports, the end is still an
    // estimate. The remembered maximum then only moves along with the compensation, which
    // preserves the distance to the end for a later pass to judge.
    if (list.count > 0 && !list.measured.contains(last) &&
        list.row_start(last).start < 2 * viewport + (list.scroll_offset - std::max(0.0f, viewport - extent))) {
      list.remembered_max += p.compensation;
      return;
    }
    list.remembered_max = new_max;
    // The distance to the old end as it was before this pass shifted the offset, which is why the
    // compensation is taken off again. The threshold can be dereferenced because an end-aligned
    // list always has one. A list resting at its end, within the jitter, follows even when the end
    // moved back.
    const float dist = old - (list.scroll_offset - p.compensation);
    follow = dist <= *threshold && (new_max > old || (dist >= 0 && dist <= list::kJitter));
  } else {
    list.remembered_max = new_max;
    // Here only growth is followed: with an old end of 500 and an offset of 480, a threshold of 50
    // follows to the new end and a threshold of 10 does not.
    if (threshold && !std::isnan(old) && new_max > old) {
      const float dist = old - (list.scroll_offset - p.compensation);
      follow = dist <= *threshold;
    }
  }
  if (!follow) return;
  // An end that grew from a change inside the rows shown is not followed.
  if (p.content_changed_inside && !std::isnan(old) && new_max > old) return;
  const float jump = new_max - list.scroll_offset;
  const bool end_pending = w.target.kind == TargetKind::End && w.target.animated;
  // Without an explicit threshold, or without animation, the offset jumps at once and the jump
  // joins the compensation, so the platform receives it as part of the same relative scroll.
  if (!w.end_follow_threshold || !w.end_follow_animated) {
    list.scroll_offset = new_max;
    p.compensation += jump;
  } else if (!end_pending) {
    // With a viewport of 800, a jump of 150 is applied at once and one of 250 becomes an animated
    // scroll to the end. If such a scroll is already pending nothing happens here, because
    // `settle_target` moves its goal.
    if (jump < kAnimatedFollowShare * viewport) {
      list.scroll_offset = new_max;
      p.compensation += jump;
    } else {
      p.issue_target = true;
      // The offset is left alone for an animated scroll; only the target changes, and
      // `take_requests` sends it. The anchor item is dropped so that it does not stay in force
      // beside the new target.
      w.target = {TargetKind::End, 0, 0, 0, list.scroll_target({true}), std::numeric_limits<float>::infinity(), true};
      list.anchor_item.reset();
      list.scrolled = true;
    }
  }
}

// Keeps just the part that names the destination; the offset is what `scroll_target` works out
// from it.
list::ScrollRequest request_of(const list::ScrollTarget& target) {
  return {target.kind == TargetKind::End, target.index, target.view_position, target.view_offset};
}

// Stage 6: a target to the end or an item follows the content until every
// item it shows has been measured.
void settle_target(Pass& p) {
  list::ListState& list = p.list;
  list::ScrollTarget& target = p.w.target;
  if (target.kind == TargetKind::Plain || !(list.viewport > 0)) return;
  const float t = list.scroll_target(request_of(target));
  if (target.animated) {
    // Where the goal lies if the content did nothing but shift by this pass's compensation. A
    // freshly computed goal further from it than the jitter needs a new animated scroll; otherwise
    // the running one stays valid and its tolerance widens by the shift.
    const float moved = target.offset + p.compensation;
    if (std::fabs(t - moved) > list::kJitter) {
      target.offset = t;
      target.tolerance = std::numeric_limits<float>::infinity();
      p.issue_target = true;
    } else {
      target.offset = moved;
      target.tolerance += std::fabs(p.compensation);
    }
    return;
  }
  // A target without animation is applied again in each pass, because newly measured rows can move
  // the item after the first jump.
  if (t != list.scroll_offset) list.set_offset_now(t);
  const float pos = list::visible_position(list);
  std::optional<list::ItemRange> shown = list.visible_items(pos, pos + list.viewport);
  if (!shown) return;
  auto first = list.measured.lower_bound(shown->first);
  auto last = list.measured.upper_bound(shown->last);
  // The target is dropped once each visible item has a measured size. `measured` is ordered by
  // item, so counting its entries between the bounds is enough: items 4 to 9 need 6 entries. The
  // 64-bit arithmetic keeps the count from wrapping.
  if (static_cast<std::uint64_t>(std::distance(first, last)) == std::uint64_t{shown->last} - shown->first + 1) {
    target.kind = TargetKind::Plain;
  }
}

// Stage 7: the scrolls queued for the list.
void take_requests(Pass& p) {
  list::ListState& list = p.list;
  ListWindow& w = p.w;
  // The queue is taken over whole, and the `clear` puts the moved-from vector into a known empty
  // state.
  std::vector<list::ListScrollRequest> requests = std::move(w.requests);
  w.requests.clear();
  for (const list::ListScrollRequest& r : requests) {
    list::ScrollTarget target{r.kind, r.index, r.view_position, r.view_offset, r.offset,
                              std::numeric_limits<float>::infinity(), r.animated};
    // Worked out here rather than when the request was queued, so it uses the sizes measured
    // earlier in this pass.
    if (r.kind != TargetKind::Plain) target.offset = list.scroll_target(request_of(target));
    if (p.parent) {
      // Clamped while still in the list's coordinates, as `scroll_min` and `scroll_max` are; the
      // origin is added afterwards.
      if (r.kind == TargetKind::Plain) target.offset = tree::clamp_to_range(target.offset, w.scroll_min, w.scroll_max);
      p.parent_request = std::pair{target.offset + w.origin, r.animated};
    }
    list.scrolled = true;
    list.anchor_item.reset();
    w.target = target;
    // Without animation the new offset already applies to the window computed next, so the rows at
    // the destination are bound in this same pass.
    if (!r.animated) list.set_offset_now(target.offset);
    if (!p.parent) p.scrolls.emplace_back(target.offset, r.animated);
  }
  // Comes after the queued requests, so in parent mode the reissued target replaces whatever they
  // asked for.
  if (!p.issue_target) return;
  if (p.parent) {
    p.parent_request = std::pair{w.target.offset + w.origin, true};
  } else {
    p.scrolls.emplace_back(w.target.offset, true);
  }
}

// Stage 8's reports to the script.
void queue_events(Pass& p, bool ran_window) {
  const list::WindowResult& out = p.list.pass;
  auto queue = [&](records::EventKind kind, ee::EventPayload payload) {
    p.core.script_events.push_back({ee::ElementEvent{std::move(payload), p.id, kind}});
  };
  // Bindings are passed on even when the window did not run for lack of items or viewport; only
  // the events below depend on that.
  if (!out.bindings.empty()) p.core.dispatcher.queue_list(p.id);
  if (!ran_window) return;
  if (out.load_more) queue(records::EventKind::LoadMore, ee::NoPayload{});
  if (out.load_more_at_start) queue(records::EventKind::LoadMoreAtStart, ee::NoPayload{});
  if (out.viewable_changed) {
    // With nothing viewable both indices are reported as -1.
    const double first = out.viewable ? out.viewable->first : -1.0;
    const double last = out.viewable ? out.viewable->last : -1.0;
    queue(records::EventKind::ViewableItemsChange, ee::FieldList{{{"first", first}, {"last", last}}});
  }
}

// Stage 9: sizes of rows that became current, then the rows that are not.
void handle_stale_rows(Pass& p, std::vector<CurrentRow>& current) {
  list::ListState& list = p.list;
  tree::ElementTree& tree = p.core.tree();
  // Collected again because `update_window` may have bound slots to other items since the first
  // collection.
  collect_current(tree, list, current);
  for (const CurrentRow& row : current) {
    // A slot can still show an item beyond a count that has shrunk; its size must not be recorded.
    if (row.item >= list.count || list.measured.contains(row.item)) continue;
    std::optional<std::pair<float, float>> size = laid_out_size(tree, row.key);
    if (!size) continue;
    const float main = main_of(list, size->first, size->second);
    if (!std::isnan(main)) list.record_measurement(row.item, main);
  }
  if (p.motion) {
    // Taken before `place_rows` assigns new frames. `try_emplace` keeps the earliest frame when a
    // row is already recorded, and `move_rows` relies on that when it adds the accumulated shift.
    std::unordered_map<std::uint32_t, std::array<float, 4>>& before = p.core.list_motion.frames_before;
    for_each_row_element(tree, list, [&](std::uint32_t key) { before.try_emplace(key, tree.element(key).frame); });
  }
  // A one-time flag: reading it resets it, so only this pass hides the far rows instead of parking
  // them.
  const bool hide = std::exchange(p.w.hide_stale, false);
  // The band reaches one viewport to either side of the visible part: offset 1000 with viewport
  // 500 gives 500 to 2000.
  const float band_start = list.scroll_offset - list.viewport;
  const float band_end = list.scroll_offset + 2 * list.viewport;
  // Frames are x, y, width, height, so this index picks the position along the axis and the index
  // plus 2 the size.
  const int along = list.axis == 0 ? 1 : 0;
  for (std::uint32_t s = 0; s < list.slots.size(); ++s) {
    const list::CellSlot& slot = list.slots[s];
    if (slot.bound_item && slot.content_item == slot.bound_item) continue;
    std::optional<std::uint32_t> key = key_of_node(tree, slot.node);
    if (!key) continue;
    std::array<float, 4> frame = tree.element(*key).frame;
    // A NaN width marks a row that has not received a frame yet; it has no position to compare
    // with the band.
    if (std::isnan(frame[2])) {
      set_node_hidden(p.core, *key, true);
      continue;
    }
    float a = frame[along];
    // In parent mode frames were placed with the content offset added, so it is taken off before
    // comparing with the list's own band.
    if (p.parent) a -= p.parent->content_offset_along;
    const float e = frame[along + 2];
    if (a >= band_end || a + e <= band_start) {
      if (hide) {
        set_node_hidden(p.core, *key, true);
      } else {
        set_node_parked(p.core, *key, true);
      }
      continue;
    }
    // A stale row inside the band would show the wrong item, so it is hidden and also moved far
    // away. Forgetting its placed item makes the next placing count as a first one, so `move_rows`
    // does not animate it from the far position.
    set_node_hidden(p.core, *key, true);
    if (frame[along] != kStaleRowPosition) {
      frame[along] = kStaleRowPosition;
      frame::set_node_frame(p.core, *key, frame);
      if (s < p.w.placed.size()) p.w.placed[s].reset();
    }
  }
}

// Stage 10: the current rows, the sticky records and the slots.
void place_rows(Pass& p, const std::vector<CurrentRow>& current) {
  list::ListState& list = p.list;
  ListWindow& w = p.w;
  const float* in = list.insets;
  // Insets are ordered top, right, bottom, left: a vertical list's columns start after the left
  // inset, a horizontal list's after the top one.
  const float cross_lead = list.axis == 0 ? in[3] : in[0];
  const float cross_gap = list.gaps[list.axis == 0 ? 1 : 0];
  // The columns are as wide as the row layout laid the rows out for.
  const std::optional<layout::terminal::TerminalSettings>& cells = p.core.tree().layout_tree().terminal();
  const float cell = cells ? (list.axis == 0 ? cells->cell_width : cells->cell_height) : 0.0f;
  const float width = list.column_width(p.cross, cell);
  PlaceContext context{p.key, 0, 0};
  if (p.parent) {
    context.origin_main = p.parent->content_offset_along;
    context.origin_cross = p.parent->content_offset_across;
  }
  if (w.placed.size() < list.slots.size()) w.placed.resize(list.slots.size());
  // Sticky records are made only for a single column that is not inverted.
  const bool sticky = !list.sticky_headers.empty() && list.columns == 1 && !list.inverted;
  std::vector<list::StickyRecord> records;
  for (const CurrentRow& row : current) {
    const float main = list.row_start(row.item).start;
    const float row_size = list.row_extent(row.item / list.columns).extent;
    // Items fill a row column by column. Item 7 in three columns sits in row 2, column 1; with a
    // lead of 10, a gap of 5 and a width of 100 it starts at 115 across the axis.
    const float cross = cross_lead + (cross_gap + width) * static_cast<float>(row.item % list.columns);
    std::optional<float> extent = place_list_child(p.core, context, list, row.key, main, row_size, cross, width);
    if (!extent) continue;
    (w.placed[row.slot] == row.item ? p.re_placed : p.newly_placed).push_back(row.key);
    w.placed[row.slot] = row.item;
    // The binary searches here and below need `sticky_headers` in ascending order.
    if (!sticky || !std::binary_search(list.sticky_headers.begin(), list.sticky_headers.end(), row.item)) continue;
    list::StickyRecord record;
    record.pair[0] = w.sticky_pair[0];
    record.pair[1] = w.sticky_pair[1];
    record.node = static_cast<std::int32_t>(p.core.tree().element(row.key).id);
    record.stick_at = main - list.sticky_offset;
    auto next = std::upper_bound(list.sticky_headers.begin(), list.sticky_headers.end(), row.item);
    if (next != list.sticky_headers.end() && *next < list.count) {
      // A header is pushed out by the next one: with a height of 40 and the next header at 300 it
      // lets go at 260, less the sticky offset. The maximum keeps the release from coming before
      // the sticking point.
      record.release_at = std::max(record.stick_at, list.row_start(*next).start - *extent - list.sticky_offset);
    } else if (p.parent) {
      // The last header in a parent viewport must let go where the list ends, since other content
      // may follow it there. In a list with its own view the record keeps its default release.
      const float end = list.content_layout().content_end - list.trailing_inset();
      record.release_at = std::max(record.stick_at, end - *extent - list.sticky_offset);
    }
    if (p.parent) {
      // The viewport compares these with its own offset, so both are converted from the list's
      // coordinates.
      record.stick_at += w.origin;
      record.release_at += w.origin;
    }
    records.push_back(record);
  }
  const list::ContentLayout geom = list.content_layout();
  const float full = list.inner_cross_size(p.cross);
  const std::pair<std::uint32_t, float> slots[] = {
      {list.header_slot, geom.leading_inset}, {list.footer_slot, geom.footer_start}, {list.empty_slot, geom.items_start}};
  for (const auto& [node, start] : slots) {
    if (std::optional<std::uint32_t> key = key_of_node(p.core.tree(), node)) {
      // These elements always count as placed again, never as appearing, so they take part in row
      // motion.
      if (place_list_child(p.core, context, list, *key, start, 0, cross_lead, full)) p.re_placed.push_back(*key);
    }
  }
  // Sorted by node so that the comparison with the previous records does not depend on which slot
  // holds which header.
  std::stable_sort(records.begin(), records.end(),
                   [](const list::StickyRecord& a, const list::StickyRecord& b) { return a.node < b.node; });
  if (!p.parent) {
    if (records == w.sticky) return;
    w.sticky = std::move(records);
    p.core.sticky_changed.push_back(p.key);
    return;
  }
  // Unlike above, the viewport is reported without a comparison, even when the records are the
  // same.
  w.sticky = std::move(records);
  p.core.sticky_changed.push_back(p.parent->viewport_key);
}

// Stage 11: the compensation, the scrolls and the content size.
void hand_off(Pass& p) {
  commands::ListState& list = p.list;
  const tree::ElementNode& node = p.core.tree().element(p.key);
  if (p.parent) {
    // Mode 2 passes a relative shift in the last argument; modes 1 and 0 pass a target offset,
    // with and without animation. The shift goes first so that the absolute request that follows
    // has the final say.
    if (p.compensation != 0) request_scroll(p.core, p.parent->viewport_key, 0, 2, p.compensation);
    if (p.parent_request) {
      request_scroll(p.core, p.parent->viewport_key, p.parent_request->first, p.parent_request->second ? 1 : 0, 0);
    }
  } else {
    // The platform scrolls the list's view to each offset the pass took.
    for (const auto& [offset, animated] : p.scrolls) {
      list.scroll_to(offset, animated);
      const messages::ScrollCommand point{list.axis == 0 ? 0.0f : offset, list.axis == 0 ? offset : 0.0f, animated};
      p.core.dispatcher.view_commands().push_back(
          messages::ViewCommand{messages::ViewCommandKind::ScrollTo, node.id, point});
    }
    if (p.compensation != 0) {
      const float c = p.compensation;
      vu::ScrollBy by{node.id, list.axis == 0 ? 0.0f : c, list.axis == 0 ? c : 0.0f};
      std::vector<vu::ViewUpdate>& updates = p.core.view_updates();
      // A viewport that grew this pass: the shift goes before the list's
      // new frame, so the platform applies it at the old size.
      auto frame = updates.end();
      // Without growth, or when this list has no queued frame, the scroll is simply appended.
      if (!p.viewport_not_grown) {
        frame = std::find_if(updates.begin(), updates.end(), [&](const vu::ViewUpdate& u) {
          const auto* f = u.get_if<vu::SetFrame>();
          return f && f->node == node.id;
        });
      }
      updates.insert(frame, vu::ViewUpdate(by));
      // The shift takes the view off the offset the core last decided.
      if (tree::ScrollViewRecord* view = p.core.tree().element_mut(p.key).scroll_view()) {
        view->sent_offset_set = false;
      }
    }
  }
  const float extent = list.content_extent().first;
  // Sent only when the extent or the cross size differs from the last one sent.
  if (extent != list.sent_extent || p.cross != list.sent_cross) {
    list.sent_extent = extent;
    list.sent_cross = p.cross;
    vu::SetContentSize size{node.id, list.axis == 0 ? p.cross : extent, list.axis == 0 ? extent : p.cross};
    // Where the list's content changed in this frame, for the placing of a
    // scroll adjustment that must come before it (the scroll requests).
    if (tree::ScrollViewRecord* record = p.core.tree().element_mut(p.key).scroll_view();
        record && !(record->queued_mark && record->queued_serial == p.core.frame_serial)) {
      record->queued_mark = true;
      record->queued_serial = p.core.frame_serial;
      record->queued_position = p.core.view_updates().size();
    }
    p.core.tree().queue_content_size(size);
  }
}

// Row motion, after the hand-off: the rows that moved are wrapped around
// the list's scroll-by in two groups, the old frames shifted with the
// scroll first, then the new frames under the turn's transition.
void move_rows(Pass& p) {
  state::ListMotion& motion = p.core.list_motion;
  tree::ElementTree& tree = p.core.tree();
  motion.appearing.insert(p.newly_placed.begin(), p.newly_placed.end());
  // Adds up over the passes while the motion state lives, because the recorded old frames date
  // from the first of them. A row recorded at 200 with a total shift of 50 starts its motion at
  // 250.
  const float shift = motion.list_shift[p.key] += p.compensation;
  std::vector<std::uint32_t> moved;
  for (std::uint32_t key : p.re_placed) {
    if (motion.appearing.empty() || !motion.appearing.contains(key)) moved.push_back(key);
  }
  // The frame updates already queued for elements inside the list.
  auto inside = [&](records::NodeId id) {
    std::optional<std::uint32_t> key = tree.find(id);
    if (!key || *key == p.key) return false;
    // Walks up the parents until it meets the list. An element within an appearing row is refused
    // on the way, so its frame stays in the queue and is set without the transition.
    for (std::uint32_t k = *key; k != layout::kNoNode;) {
      if (motion.appearing.contains(k)) return false;
      const std::uint32_t parent = tree.element(k).parent;
      if (parent == p.key) return true;
      k = parent;
    }
    return false;
  };
  std::vector<vu::ViewUpdate>& updates = p.core.view_updates();
  // The first group opens with an empty transaction and the second with the turn's transition, so
  // frames in the first apply at once and those in the second animate.
  std::vector<vu::ViewUpdate> group1{vu::Transaction{}};
  std::vector<vu::ViewUpdate> group2{*motion.transition};
  // The inner frame updates move out of the queue into the first group.
  std::unordered_set<records::NodeId> moving;
  for (const vu::ViewUpdate& u : updates) {
    if (const auto* frame = u.get_if<vu::SetFrame>(); frame && inside(frame->node)) moving.insert(frame->node);
  }
  const bool inner = !moving.empty();
  if (inner) {
    const std::unordered_set<records::NodeId> removed;
    // The predicate does two jobs: it copies the frames of `moving` elements into the first group
    // and, by its answer, drops them from the queue.
    std::erase_if(updates, [&](const vu::ViewUpdate& u) {
      return !list::sort_out_row_frames(moving, removed, group1, u);
    });
  }
  if (p.compensation == 0 && !inner) return;
  if (p.compensation != 0) {
    const int along = p.list.axis == 0 ? 1 : 0;
    for (std::uint32_t key : moved) {
      const tree::ElementNode& n = tree.element(key);
      const std::array<float, 4>& now = n.frame;
      auto found = motion.frames_before.find(key);
      // Without a usable old frame there is nothing to animate from, so the row goes straight to
      // its new frame in the first group.
      if (found == motion.frames_before.end() || std::isnan(found->second[2])) {
        group1.emplace_back(vu::SetFrame{{now[0], now[1], now[2], now[3]}, n.id});
        continue;
      }
      std::array<float, 4> before = found->second;
      before[along] += shift;
      group1.emplace_back(vu::SetFrame{{before[0], before[1], before[2], before[3]}, n.id});
      // A row whose shifted old frame equals the new one did not move relative to the content and
      // needs no animation: 200 plus a shift of 50 against a new position of 250.
      if (before != now) group2.emplace_back(vu::SetFrame{{now[0], now[1], now[2], now[3]}, n.id});
    }
  }
  auto scroll_by = updates.end();
  if (p.compensation != 0) {
    for (auto it = updates.begin(); it != updates.end(); ++it) {
      // No early exit, so the last scroll-by of this list is found, which is the one `hand_off`
      // queued in this pass when it was appended.
      if (const auto* by = it->get_if<vu::ScrollBy>(); by && by->node == p.id) scroll_by = it;
    }
  }
  if (scroll_by == updates.end()) {
    updates.insert(updates.end(), std::make_move_iterator(group1.begin()), std::make_move_iterator(group1.end()));
    updates.insert(updates.end(), std::make_move_iterator(group2.begin()), std::make_move_iterator(group2.end()));
    return;
  }
  // Kept as an index because the first insertion invalidates iterators. The second group goes in
  // behind the scroll-by first, which leaves this index valid for putting the first group before
  // it. The result is old frames, scroll, new frames.
  const std::ptrdiff_t at = scroll_by - updates.begin();
  updates.insert(updates.begin() + at + 1, std::make_move_iterator(group2.begin()),
                 std::make_move_iterator(group2.end()));
  updates.insert(updates.begin() + at, std::make_move_iterator(group1.begin()), std::make_move_iterator(group1.end()));
}

}  // namespace

namespace {

// A row is laid out as a root of its own: its box in the window follows
// from where the list placed it, and the frames inside it are refreshed
// when it was laid out in this frame or its box moved.
void place_row_box(state::CoreState& core, std::uint32_t list_key, std::uint32_t key,
                   const std::array<float, 4>& frame) {
  tree::ElementTree& tree = core.tree();
  const std::array<float, 4>& list_box = tree.element(list_key).window_rect;
  tree::ElementNode& row = tree.element_mut(key);
  const std::array<float, 4> box{list_box[0] + frame[0], list_box[1] + frame[1], frame[2], frame[3]};
  const bool moved = box != row.window_rect;
  row.window_rect = box;
  // The row's own-root mark is taken only when the row did not move.
  const bool laid_out = !moved && row.row_laid_out;
  if (!moved) row.row_laid_out = false;
  // A row that neither moved nor was laid out again keeps the frames inside it, which spares
  // walking its subtree.
  if (moved || laid_out) frame::refresh_children_geometry(core, key);
}

}  // namespace

// Returns the element's own size along the axis, which `place_rows` uses for sticky headers, or
// none when it has no layout node and was left untouched. `row_size` is the height of the whole
// row and matters only for inverted lists.
std::optional<float> place_list_child(state::CoreState& core, const PlaceContext& context, const list::ListState& list,
                                      std::uint32_t key, float main_start, float row_size, float cross_start,
                                      float cross_size) {
  tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  std::optional<std::pair<float, float>> size = laid_out_size(tree, key);
  if (!size) return std::nullopt;
  const auto [width, height] = *size;
  const float main_extent = main_of(list, width, height);
  const float own_cross = list.axis == 0 ? width : height;
  float position = main_start;
  if (list.inverted) {
    const float extent = list.content_layout().content_end;
    // Positions are mirrored from the far end. With content of 1000, an item at 0 of size 50 lands
    // at 950; with content of 200 in a viewport of 400 it lands at 350, at the viewport's end. The
    // taller of row and element is taken off, so columns of one row share a start.
    position = max_or_other(extent, list.viewport) - main_start - max_or_other(row_size, main_extent);
  } else if (list.end_aligned) {
    // Content shorter than the viewport is pushed to its end: 300 in 400 moves each row by 100.
    // Longer content is not moved.
    position += std::max(list.viewport - list.content_layout().content_end, 0.0f);
  }
  position += context.origin_main;
  float cross = cross_start + context.origin_cross;
  // Negative for an element wider than its column, which then overhangs at the start when aligned
  // to the end and on both sides when centered. Other alignments leave it at the column's start.
  const float free = cross_size - own_cross;
  if (list.alignment_kind == kAlignFlexEnd) cross += free;
  if (list.alignment_kind == kAlignCenter) cross += free * 0.5f;
  const std::array<float, 4> frame =
      list.axis == 1 ? std::array<float, 4>{position, cross, width, height} : std::array<float, 4>{cross, position, width, height};
  frame::set_node_frame(core, key, frame);
  place_row_box(core, context.list_key, key, frame);
  // Unparking comes before showing: for a row that is both, the first call queues nothing while
  // the row is hidden, and the second sends a single paint with both marks cleared.
  set_node_parked(core, key, false);
  set_node_hidden(core, key, false);
  return main_extent;
}

// Queues updates only when the state changes. An element that is not mounted just stores the flag.
// Hiding touches both transform and paint, so both records are sent again.
void set_node_hidden(state::CoreState& core, std::uint32_t key, bool hidden) {
  tree::ElementNode& node = core.tree().element_mut(key);
  if (node.list_hidden == hidden) return;
  node.list_hidden = hidden;
  if (!node.mounted) return;
  core.view_updates().emplace_back(vu::SetTransform{node.id, tree::node_transform_record(core.tree(), key)});
  core.view_updates().emplace_back(vu::SetPaint{node.id, tree::node_paint_record(node)});
}

// Parking changes the paint alone. For a hidden element only the flag is stored; `set_node_hidden`
// sends a paint record built from the node when the element is shown again.
void set_node_parked(state::CoreState& core, std::uint32_t key, bool parked) {
  tree::ElementNode& node = core.tree().element_mut(key);
  if (node.list_parked == parked) return;
  node.list_parked = parked;
  if (node.mounted && !node.list_hidden)
    core.view_updates().emplace_back(vu::SetPaint{node.id, tree::node_paint_record(node)});
}

// Answers whether the pass ran. It leaves early for an unmounted list, for one with nothing to do
// and, without a parent, for one with no frame yet; queued requests and the dirty mark then stay
// for a later call.
bool layout_list(state::CoreState& core, std::uint32_t key, commands::ListState& list, bool force,
                 const ParentViewportInfo* parent) {
  tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  Pass p{core, key, tree.element(key).id, list, list.window, parent};
  p.motion = !parent && core.list_motion.transition.has_value();
  // Done before the entry checks because a change of viewport or offset must get past the dirty
  // check.
  if (parent && take_parent_viewport(p)) force = true;

  // Stage 2: entry checks.
  const tree::ElementNode& node = tree.element(key);
  if (!node.mounted) return false;
  if (!force && !list.dirty && list.window.requests.empty()) return false;
  if (!node.layout) qel_util::invariant_stop(kListLayoutMissing);
  float viewport = 0;
  if (parent) {
    viewport = parent->extent;
    p.cross = std::max(parent->cross_size, 0.0f);
  } else {
    viewport = main_of(list, node.frame[2], node.frame[3]);
    p.cross = list.axis == 0 ? node.frame[2] : node.frame[3];
    if (std::isnan(viewport)) return false;
  }
  std::vector<CurrentRow>& current = core.list_rows_scratch;
  collect_current(tree, list, current);

  // Stage 3: measured sizes of the slots and the current rows.
  measure_slots(p);
  std::vector<list::MeasuredRow>& sizes = core.list_sizes_scratch;
  sizes.clear();
  for (const CurrentRow& row : current) {
    if (is_slot_host_row(core, row.key)) {
      p.skipped_host = true;
      continue;
    }
    if (std::optional<std::pair<float, float>> size = laid_out_size(tree, row.key)) {
      sizes.push_back({row.item, main_of(list, size->first, size->second)});
    }
  }
  // Earlier stages may already have shifted the offset, so the rows' share is added to the sum
  // rather than assigned.
  p.compensation += list::take_row_sizes(list, list.window, sizes);

  // Stage 4: viewport metrics.
  ListWindow& w = list.window;
  w.leading_extra = w.trailing_extra = 0;
  if (!parent && node.scroll_view()) {
    const std::array<float, 4>& insets = node.scroll_view()->content_insets;
    w.leading_extra = list.axis == 0 ? insets[0] : insets[3];
    w.trailing_extra = list.axis == 0 ? insets[2] : insets[1];
  }
  // Must be worked out before the next line overwrites the old viewport; `hand_off` uses it to
  // order the scroll against the list's new frame.
  p.viewport_not_grown = list.viewport <= 0 || viewport <= list.viewport;
  list.viewport = viewport;
  p.content_changed_inside = content_changed_inside(core, w, current);

  // Stages 5 to 7.
  follow_end(p);
  settle_target(p);
  take_requests(p);

  // Stage 8: window, slots, bindings and reports.
  const bool viewability = node.listeners().has(records::to_byte(records::EventKind::ViewableItemsChange));
  // Runs on the offset settled by stages 5 to 7. Stage 9 then collects the rows again, as bindings
  // may differ from here on.
  list::update_window(list, w, !parent, viewability, list.pass);
  queue_events(p, list.count > 0 && list.viewport > 0);

  // Stages 9 to 11.
  handle_stale_rows(p, current);
  place_rows(p, current);
  hand_off(p);
  // Stage 12.
  if (p.motion) move_rows(p);
  // What stage 3 left is measured in the next frame update.
  if (p.skipped_host) {
    // Set at the very end so that no earlier stage can use up the mark; without it the next call
    // could return at the entry check and leave the skipped row unmeasured.
    list.dirty = true;
    core.frame_needed = true;
  }
  return true;
}

void layout_lists(state::CoreState& core, bool force) {
  for (auto& [key, state] : core.dispatcher.lists()) {
    // A list in a parent's viewport needs that viewport's data, which is not at hand here, so it
    // is passed over.
    if (!state->window.uses_parent_viewport) layout_list(core, key, *state, force);
  }
}

void request_scroll(state::CoreState& core, std::uint32_t viewport, float target, std::uint8_t mode, float shift) {
  state::adjust_scroll(core, viewport, target, mode, shift);
}

}  // namespace qel_core::frame
