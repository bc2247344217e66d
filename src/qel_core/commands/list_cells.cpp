#include "qel_core/commands/list_cells.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "qel_core/list/window.h"

namespace qel_core::commands {

namespace {

// IEEE 754 totalOrder as an integer key: negative values reversed below the
// positive ones, NaNs at the ends.
std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

// Where an item's row lies against the window [start, end): at or past
// its end (ahead), and how far from it; 0 for a row the window shows.
struct RowPlace {
  bool ahead;
  float distance;
};

RowPlace row_place(const ListState& list, std::uint32_t item, float start, float end) {
  const float offset = list.row_start(item).start;
  if (offset >= end) return {true, offset - end};
  const float size = list.row_extent(item / list.columns).extent;
  return {false, std::max(start - (offset + size), 0.0f)};
}

// Whether the window [start, end) shows part of an item's row.
bool row_shown(const ListState& list, std::uint32_t item, float start, float end) {
  const float offset = list.row_start(item).start;
  return offset < end && offset + list.row_extent(item / list.columns).extent > start;
}

// Whether a wheel turn can show part of an item's row before the engine
// hears of it: the row overlaps the window [start, end) widened by the
// list's wheel lead, the rows the list pass binds around it.
bool row_reachable(const ListState& list, std::uint32_t item, float start, float end) {
  const float lead = list::wheel_lead(list);
  return row_shown(list, item, start - lead, end + lead);
}

}  // namespace

bool visible_cell_pending(const ListState& list) {
  const float start = list::visible_position(list);
  const float end = start + list.viewport;
  return std::any_of(list.slots.begin(), list.slots.end(), [&](const list::CellSlot& cell) {
    return pending(cell) && row_reachable(list, *cell.bound_item, start, end);
  });
}

bool settle_cells(ListState& list, SettlePass& pass, records::NodeId id) {
  auto any_pending = [&] { return std::any_of(list.slots.begin(), list.slots.end(), pending); };
  if (pass.budget == 0) return any_pending();
  pass.scratch.clear();
  if (list.slots.empty()) return false;

  const float start = list::visible_position(list);
  const float end = start + list.viewport;
  // A scroll towards the end (a delta of 0 or more) puts the cells ahead of
  // the window first; any other delta, NaN included, those behind it.
  const bool towards_end = list.scroll_velocity >= 0.0f;
  std::optional<std::size_t> best;
  int best_side = 0;
  std::int32_t best_distance = 0;
  for (std::size_t i = 0; i < list.slots.size(); ++i) {
    const list::CellSlot& cell = list.slots[i];
    if (!pending(cell)) continue;
    if (pass.visible_only && !row_reachable(list, *cell.bound_item, start, end)) continue;
    const RowPlace place = row_place(list, *cell.bound_item, start, end);
    int side = place.ahead == towards_end ? 0 : 1;
    std::int32_t key = total_order_key(place.distance);
    if (!best || side < best_side || (side == best_side && key < best_distance)) {
      best = i;
      best_side = side;
      best_distance = key;
    }
  }
  if (best) {
    list::CellSlot& cell = list.slots[*best];
    cell.content_item = cell.bound_item;
    pass.scratch.emplace_back(static_cast<std::uint32_t>(*best), *cell.bound_item);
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

void queue_list_scroll(ListState& list, const list::ListScrollRequest& request) {
  list.window.requests.push_back(request);
}

void list_scrolled(ListState& list, float x, float y, std::uint32_t last_applied) {
  list.platform_scrolled(list.axis == 0 ? y : x, last_applied);
}

}  // namespace qel_core::commands
