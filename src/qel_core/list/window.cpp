/*
 * Runs a list's layout pass in two steps over the same ListState and ListWindow. Measured sizes go
 * in before the window pass, because they change row extents and the scroll offset from which that
 * pass derives the window, slots, bindings and reports; taking them marks the list dirty, and the
 * window pass clears the mark. What the slots and ListWindow remember between passes, such as the
 * item last bound or the count a load-more fired for, keeps a later pass from repeating a binding
 * or report.
 */
#include "qel_core/list/window.h"

#include <algorithm>
#include <cmath>

namespace qel_core::list {

namespace {

// The smallest extent a row's visible share is divided by.
constexpr float kSmallestExtent = 1.1920929e-7f;  // 2^-23

bool contains(const std::vector<std::uint32_t>& items, std::uint32_t item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Uses the extent of the whole row, so items side by side in one row share an end whatever their
// own sizes.
float item_end(const ListState& list, std::uint32_t item) {
  return list.row_start(item).start + list.row_extent(item / list.columns).extent;
}

}  // namespace

void WindowResult::clear() {
  window.reset();
  bindings.clear();
  load_more = load_more_at_start = false;
  viewable_changed = false;
  viewable.reset();
  unbound_rows = false;
  sticky_current.reset();
  sticky_previous.reset();
}

// An inverted list counts its offset from the content's end: with extent 1000, viewport 400 and
// offset 0 the position is 600. An end-aligned list shorter than its viewport gives a negative
// position: extent 300 in 400 at offset 0 gives -100.
float visible_position(const ListState& list) {
  float extent = list.content_layout().content_end;
  if (list.inverted) return std::max(extent, list.viewport) - list.scroll_offset - list.viewport;
  float shift = list.end_aligned ? std::fmax(list.viewport - extent, 0.0f) : 0.0f;
  return list.scroll_offset - shift;
}

float wheel_lead(const ListState& list) {
  if (std::fabs(list.scroll_velocity) > list.viewport) return 0.0f;
  return std::min(list.viewport, kWheelStepLead);
}

float take_row_sizes(ListState& list, const ListWindow& window, const std::vector<MeasuredRow>& rows) {
  float compensation = 0;
  for (const MeasuredRow& m : rows) {
    if (m.item >= list.count) continue;
    auto found = list.measured.find(m.item);
    bool known = found != list.measured.end();
    if (known && found->second == m.size) continue;
    // A NaN size withdraws a measurement, so it means nothing for an item that has none. NaN never
    // equals the stored size, so for a measured item it passes the check above and reaches
    // forget_measurement.
    if (!known && std::isnan(m.size)) continue;
    std::uint32_t row = m.item / list.columns;
    // Extent and start must be read before the measurement is stored, as the shift is the
    // difference between the row's extent before and after. The scroll offset itself changes only
    // after the loop.
    float old_row = list.row_extent(row).extent;
    float start = list.row_start(m.item).start;
    float eff = list.scroll_position();
    auto anchor_rule = [&] {
      return list.anchor_item && *list.anchor_item < list.count && row < *list.anchor_item / list.columns;
    };
    auto after_start = [&] {
      if (known) return list.inverted && start + old_row <= list.viewport + eff;
      return anchor_rule();
    };
    bool anchor;
    if (start >= eff) {
      anchor = after_start();
    } else if (start + old_row <= eff) {
      // The row lies wholly above the position. In a list that is not inverted it always counts: a
      // row from 0 to 50 that grows to 70 while the position is 100 adds 20 to the offset.
      anchor = !list.inverted ||
               (eff > kJitter && !std::isnan(list.remembered_max) && window.has_load_more_at_start);
    } else if (known) {
      anchor = after_start();
    } else {
      // A row measured for the first time while it straddles the position counts if the next row
      // starts before the viewport's end. The index is widened to 64 bits so that the
      // multiplication cannot wrap.
      std::uint64_t next = (static_cast<std::uint64_t>(row) + 1) * list.columns;
      anchor = (list.viewport > 0 && next < list.count &&
                list.row_start(row * list.columns).start - eff < -kJitter &&
                list.row_start(static_cast<std::uint32_t>(next)).start - eff < list.viewport) ||
               anchor_rule();
    }
    if (std::isnan(m.size)) {
      list.forget_measurement(m.item);
    } else {
      list.record_measurement(m.item, m.size);
    }
    float d = list.row_extent(row).extent - old_row;
    list.dirty = true;
    // For an inverted list the sign flips and a shrink counts for at most eff: d = -50 at eff 30
    // adds 30, not 50.
    if (anchor && d != 0) compensation += list.inverted ? -std::max(d, -eff) : d;
  }
  list.scroll_offset += compensation;
  return compensation;
}

void update_window(ListState& list, ListWindow& window, bool own_viewport, bool viewability,
                   WindowResult& out) {
  out.clear();
  list.dirty = false;
  const float viewport = list.viewport;
  auto send_carried = [&] {
    out.bindings.insert(out.bindings.end(), window.carried.begin(), window.carried.end());
    window.carried.clear();
  };
  // Written as a negation so that a NaN viewport also ends here. All slots are released, yet the
  // carried bindings still go out.
  if (list.count == 0 || !(viewport > 0)) {
    for (std::uint32_t s = 0; s < list.slots.size(); ++s) list.release_slot(s);
    send_carried();
    return;
  }

  ContentLayout layout = list.content_layout();
  const float pos = visible_position(list);
  float start = pos - viewport;
  float end = pos + 2 * viewport;
  const float rows_end = layout.items_end;
  if (own_viewport && layout.items_start <= end && start <= rows_end) {
    float length = end - start;
    // What the header takes of the span is added at the end, and what the footer takes at the
    // start. With viewport 100, position 0 and rows from 30 to 1000, the span -100 to 200 has a
    // lead of 130 and becomes -100 to 330.
    float lead = std::clamp(layout.items_start - start, 0.0f, length);
    float trail = std::clamp(end - rows_end, 0.0f, length);
    start -= trail;
    end += lead;
  }
  out.window = list.visible_items(start, end);

  // Sticky headers: the last one whose item has reached the sticking line,
  // and the one before it.
  if (!list.sticky_headers.empty() && list.columns == 1 && !list.inverted) {
    float p = list.scroll_offset - list.end_alignment_shift() + list.sticky_offset;
    const std::vector<std::uint32_t>& sticky = list.sticky_headers;
    if (list.count > sticky.front() && list.row_start(sticky.front()).start <= p) {
      std::size_t current = 0;
      // Stops at the first header beyond the line, so sticky_headers must be in ascending order.
      for (std::size_t i = 1; i < sticky.size() && sticky[i] < list.count; ++i) {
        if (list.row_start(sticky[i]).start > p) break;
        current = i;
      }
      out.sticky_current = sticky[current];
      if (current > 0) out.sticky_previous = sticky[current - 1];
    }
  }
  auto is_sticky = [&](std::uint32_t item) { return item == out.sticky_current || item == out.sticky_previous; };

  // Release the slots that left the window, then assign the window's items.
  for (std::uint32_t s = 0; s < list.slots.size(); ++s) {
    std::optional<std::uint32_t> item = list.slots[s].bound_item;
    if (!item) continue;
    bool inside = out.window && *item >= out.window->first && *item <= out.window->last;
    if (!inside && !is_sticky(*item) && !contains(window.pinned, *item)) list.release_slot(s);
  }
  auto assign_all = [&](bool exact_only) {
    if (out.window) {
      for (std::uint32_t i = out.window->first; i <= out.window->last; ++i) {
        list.acquire_slot(false, false, i, exact_only);
      }
    }
    if (out.sticky_current) list.acquire_slot(false, false, *out.sticky_current, exact_only);
    if (out.sticky_previous) list.acquire_slot(false, false, *out.sticky_previous, exact_only);
    for (std::uint32_t item : window.pinned) {
      if (item < list.count) list.acquire_slot(false, false, item, exact_only);
    }
  };
  // The exact_only round goes through all items before the general one starts, and is skipped when
  // no slot is free.
  if (!list.free_slots.empty()) assign_all(true);
  assign_all(false);

  // Bindings: near the visible part only, reaching further ahead while the
  // list moves slowly in that direction. Unless it moves fast, the rows
  // within a wheel step of either edge are bound too: a wheel turn moves
  // the shown part on the UI thread before this pass hears of it, and its
  // first frames must find rows there.
  send_carried();
  const std::size_t first_new = out.bindings.size();
  const float speed = std::fabs(list.scroll_velocity);
  const float behind = wheel_lead(list);
  // At viewport 400 and velocity 50, rows are bound up to 200 past the end and 96 before the
  // start; at rest it is 96 both ways, and above 400 nothing extra.
  const float ahead = speed > viewport ? 0.0f : std::min(viewport, std::max(4 * speed, behind));
  const float upper = pos + viewport + (list.scroll_velocity > 0 ? ahead : behind);
  const float lower = list.scroll_velocity > 0 ? pos - behind : pos - ahead;
  for (std::uint32_t s = 0; s < list.slots.size(); ++s) {
    CellSlot& slot = list.slots[s];
    if (!slot.bound_item || slot.marked_item == slot.bound_item) continue;
    std::uint32_t item = *slot.bound_item;
    if (window.script_bound && !is_sticky(item) && !contains(window.pinned, item)) {
      float item_start = list.row_start(item).start;
      // Skipping leaves marked_item unchanged, so a later pass considers the slot again.
      if (item_start >= upper || item_end(list, item) <= lower) continue;
    }
    slot.marked_item = item;
    out.bindings.push_back({s, item});
  }
  // Only this pass's bindings are sorted by item; the carried ones keep their order in front.
  std::stable_sort(out.bindings.begin() + static_cast<std::ptrdiff_t>(first_new), out.bindings.end(),
                   [](const RowBinding& a, const RowBinding& b) { return a.item < b.item; });

  // Load more: at the end once per count, at the start again after leaving it.
  const float extent = layout.content_end;
  // end_fired starts empty, which differs from any count, so the first pass near the end can fire.
  if (pos + viewport >= extent - list.load_more_threshold * viewport && window.end_fired != list.count) {
    window.end_fired = list.count;
    out.load_more = true;
  }
  bool near_start = pos <= viewport * list.load_more_at_start_threshold;
  if (!near_start) {
    window.start_fired.reset();
  } else if (list.scrolled && window.start_fired != list.count) {
    window.start_fired = list.count;
    out.load_more_at_start = true;
  }

  if (window.script_bound) {
    out.unbound_rows = std::any_of(list.slots.begin(), list.slots.end(), [](const CellSlot& s) {
      return s.bound_item && s.marked_item != s.bound_item;
    });
  }

  if (!viewability) return;
  const float view_start = pos, view_end = pos + viewport;
  std::optional<ItemRange> seen = list.visible_items(view_start, view_end);
  auto viewable = [&](std::uint32_t row) {
    float s = list.row_start(row * list.columns).start;
    float row_extent = list.row_extent(row).extent;
    float e = s + row_extent;
    // A row wholly in view counts whatever the thresholds. Otherwise area coverage takes
    // precedence over the item share: 60 visible of a 200 row in a 400 viewport is 0.15 by area
    // and 0.3 by item.
    if (s >= view_start && e <= view_end) return true;
    float overlap = std::max(0.0f, std::min(e, view_end) - std::max(s, view_start));
    if (window.view_area_coverage && *window.view_area_coverage > 0) {
      return overlap / viewport >= *window.view_area_coverage;
    }
    if (window.item_visible && *window.item_visible > 0) {
      return overlap / std::max(row_extent, kSmallestExtent) >= *window.item_visible;
    }
    return overlap > 0;
  };
  std::optional<ItemRange> range;
  if (seen) {
    std::uint32_t first_row = seen->first / list.columns, last_row = seen->last / list.columns;
    std::optional<std::uint32_t> fr, lr;
    for (std::uint32_t r = first_row; r <= last_row; ++r) {
      if (viewable(r)) {
        fr = r;
        break;
      }
    }
    // Walks from last_row down to fr inclusive; comparing before the decrement keeps the unsigned
    // index from wrapping at row 0. Testing fr first avoids reading an empty optional.
    for (std::uint32_t r = last_row + 1; fr && r-- > *fr;) {
      if (viewable(r)) {
        lr = r;
        break;
      }
    }
    if (fr && lr) {
      // The last row may be partly filled: with 3 columns and 8 items, row 2 would end at item 8
      // and is cut to 7.
      std::uint64_t last = (static_cast<std::uint64_t>(*lr) + 1) * list.columns - 1;
      range = ItemRange{*fr * list.columns, static_cast<std::uint32_t>(std::min<std::uint64_t>(last, list.count - 1))};
    }
  }
  if (range) {
    if (!window.viewable_reported || window.reported_viewable != range) {
      window.reported_viewable = range;
      window.viewable_reported = true;
      out.viewable_changed = true;
      out.viewable = range;
    }
  } else if (window.viewable_reported && window.reported_viewable) {
    window.reported_viewable.reset();
    out.viewable_changed = true;
  }
}

}  // namespace qel_core::list
