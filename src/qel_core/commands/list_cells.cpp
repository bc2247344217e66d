#include "qel_core/commands/list_cells.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "qel_util/panic.h"

namespace qel_core::commands {

namespace {

// IEEE 754 totalOrder as an integer key: negative values reversed below the
// positive ones, NaNs at the ends.
std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

std::uint32_t checked_columns(const ListState& list) {
  if (list.columns == 0) qel_util::invariant_stop(kDivideByZero);
  return list.columns;
}

std::optional<float> measured_size(const ListState& list, std::uint32_t item) {
  return item < list.measured.size() ? list.measured[item] : std::nullopt;
}

bool any_measured(const ListState& list) {
  return std::any_of(list.measured.begin(), list.measured.end(), [](const auto& m) { return m.has_value(); });
}

}  // namespace

namespace {

// `any` says whether any item is measured, worked out once per walk over
// the rows rather than once per row.
float row_size_given(const ListState& list, std::uint32_t row, bool any) {
  std::uint32_t columns = checked_columns(list);
  if (!any) return list.estimated_item_size;
  std::uint64_t first = static_cast<std::uint64_t>(row) * columns;
  std::optional<float> largest;
  if (columns == 1) {
    largest = measured_size(list, static_cast<std::uint32_t>(first)).value_or(list.estimated_item_size);
  } else {
    for (std::uint64_t i = first; i < first + columns && i < list.item_count; ++i) {
      if (auto m = measured_size(list, static_cast<std::uint32_t>(i))) largest = std::max(largest.value_or(*m), *m);
    }
  }
  return std::max(largest.value_or(list.estimated_item_size), 0.0f);
}

float rows_before(const ListState& list, std::uint32_t row) {
  bool any = any_measured(list);
  float offset = 0.0f;
  for (std::uint32_t r = 0; r < row; ++r) offset += row_size_given(list, r, any);
  return offset;
}

}  // namespace

float row_size(const ListState& list, std::uint32_t row) { return row_size_given(list, row, any_measured(list)); }

float item_offset(const ListState& list, std::uint32_t item) {
  return rows_before(list, item / checked_columns(list));
}

float row_extent(const ListState& list) {
  std::uint32_t columns = checked_columns(list);
  std::uint32_t rows = list.item_count / columns + (list.item_count % columns != 0 ? 1 : 0);
  return rows_before(list, rows);
}

std::pair<float, float> visible_window(const ListState& list) {
  float content = row_extent(list);
  float start;
  if (list.end_anchored) {
    float longer = std::isnan(list.viewport_length) ? content : std::max(content, list.viewport_length);
    start = longer - list.scroll_offset - list.viewport_length;
  } else {
    start = list.scroll_offset;
    if (list.content_end) start -= std::max(list.viewport_length - content, 0.0f);
  }
  return {start, start + list.viewport_length};
}

void set_scroll_offset(ListState& list, float offset) {
  float old = list.scroll_offset;
  float range = std::max(row_extent(list) - list.viewport_length, 0.0f);
  auto inside = [&](float v) { return v >= 0.0f && v <= range; };
  if (std::fabs(offset - old) <= 2.0f && inside(offset) && inside(old)) return;
  if (offset == old) return;
  list.scroll_offset = offset;
  float delta = offset - old;
  if (list.end_anchored) delta = -delta;
  float previous = list.last_scroll_delta;
  bool same_direction = (delta > 0) == (previous > 0) && previous != 0.0f;
  if (same_direction && std::fabs(delta) < 0.75f * std::fabs(previous) &&
      list.viewport_length >= std::fabs(previous)) {
    delta = std::copysign(0.75f * std::fabs(previous), previous);
  }
  list.last_scroll_delta = delta;
}

void set_count(ListState& list, std::uint32_t count) {
  list.item_count = count;
  if (list.measured.size() > count) list.measured.resize(count);
}

bool set_columns(ListState& list, std::uint32_t columns) {
  columns = std::max<std::uint32_t>(columns, 1);
  if (columns == list.columns) return false;
  list.columns = columns;
  list.extent_cache = std::numeric_limits<float>::quiet_NaN();
  list.measure_again = true;
  return true;
}

bool settle_cells(ListState& list, SettlePass& pass, node_id::NodeId id) {
  auto any_pending = [&] {
    return std::any_of(list.cells.begin(), list.cells.end(), [](const ListCell& c) { return c.pending(); });
  };
  if (pass.budget == 0) return any_pending();
  pass.scratch.clear();
  if (list.cells.empty()) return false;

  auto [start, end] = visible_window(list);
  // A scroll towards the end (a delta of 0 or more) puts the cells ahead of
  // the window first; any other delta, NaN included, those behind it.
  const bool towards_end = list.last_scroll_delta >= 0.0f;
  std::optional<std::size_t> best;
  int best_side = 0;
  std::int32_t best_distance = 0;
  for (std::size_t i = 0; i < list.cells.size(); ++i) {
    const ListCell& cell = list.cells[i];
    if (!cell.pending()) continue;
    std::uint32_t item = *cell.requested;
    float offset = item_offset(list, item);
    bool ahead = offset >= end;
    float distance;
    if (ahead) {
      distance = offset - end;
    } else {
      float size = row_size(list, item / checked_columns(list));
      distance = std::max(start - (offset + size), 0.0f);
    }
    int side = ahead == towards_end ? 0 : 1;
    std::int32_t key = total_order_key(distance);
    if (!best || side < best_side || (side == best_side && key < best_distance)) {
      best = i;
      best_side = side;
      best_distance = key;
    }
  }
  if (best) {
    ListCell& cell = list.cells[*best];
    cell.rendered = cell.requested;
    cell.mark = 0;
    pass.scratch.emplace_back(static_cast<std::uint32_t>(*best), *cell.requested);
    --pass.budget;
    auto record = std::find_if(pass.output.begin() + static_cast<std::ptrdiff_t>(pass.first_record),
                               pass.output.end(), [&](const SettledCells& r) { return r.list == id; });
    if (record != pass.output.end()) {
      record->cells.insert(record->cells.end(), pass.scratch.begin(), pass.scratch.end());
    } else {
      pass.output.push_back(SettledCells{{pass.scratch.begin(), pass.scratch.end()}, id});
    }
    pass.scratch.clear();
  }
  bool pending = any_pending();
  if (pending) ++pass.served;
  return pending;
}

}  // namespace qel_core::commands
