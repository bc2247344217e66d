// List cell settling: a virtual list shows its items through a fixed set of
// cells, and drawing an item into a cell is the script's work. The op batch
// does that work in small passes, one cell per pass; `settle_list_cell`
// picks, for one list, the most urgent pending cell: after a scroll towards
// the end the cells at or past the end of the window come first, after a
// scroll towards the start those before the end of the window (inside it
// included), each side by nearness to the window.
//
// `ListState` holds the fields of a list element's state that settling, the
// list geometry and the list props read and write: the cells, the scroll
// position, the item sizes, and the settings the list layout takes up at its
// next measure (`measure_again`).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/node_id/node_id.h"

namespace qel_core::commands {

inline constexpr const char* kDivideByZero = "attempt to divide by zero";

struct ListCell {
  // The item the list layout asked this cell to show.
  std::optional<std::uint32_t> requested;
  // The item the cell was last settled to.
  std::optional<std::uint32_t> rendered;
  std::uint8_t mark = 0;
  bool pending() const { return requested && rendered != requested; }
};

struct ListState {
  std::vector<ListCell> cells;
  std::uint32_t item_count = 0;
  std::uint32_t columns = 1;
  float estimated_item_size = 0.0f;
  // Per item: its measured size along the scroll axis, none while unmeasured.
  std::vector<std::optional<float>> measured;
  float scroll_offset = 0.0f;
  float viewport_length = 0.0f;
  // The content is laid out from its end (an inverted list).
  bool end_anchored = false;
  // Content shorter than the viewport sits at the viewport's end.
  bool content_end = false;
  // The change of the scroll offset at the last scroll, in content
  // direction; 0 or more: the list last moved towards its end.
  float last_scroll_delta = 0.0f;

  // Settings of the list props.
  std::uint8_t inverted = 0;
  // 0 top, 1 bottom.
  std::uint8_t alignment = 0;
  float sticky_header_offset = 0.0f;
  // The non-number form of the sticky header offset.
  bool sticky_header_auto = false;
  std::uint32_t sticky_header_auto_word = 0;
  std::optional<float> viewability[2];
  float load_more_threshold = 0.0f;
  float load_more_at_start_threshold = 0.0f;
  // The list layout measures the list again at the next frame.
  bool measure_again = false;
  // The list's measured extent, NaN when it must be measured again.
  float extent_cache = 0.0f;
};

// The size of a row: the estimate while nothing is measured; with one column
// the item's measured size (the estimate without one); with more columns the
// largest measured size among the row's items. Never below 0.
float row_size(const ListState& list, std::uint32_t row);
// The start offset of an item: the sizes of the rows before its row.
float item_offset(const ListState& list, std::uint32_t item);
// The full extent of the content along the scroll axis.
float row_extent(const ListState& list);
// The part of the content that the viewport shows, as (start, end).
std::pair<float, float> visible_window(const ListState& list);
// Stores a new scroll offset and the delta it makes. A move within 2 of the
// old offset, both inside the scrollable range, keeps the old one; a change
// smaller than three quarters of the previous delta in the same direction,
// while the viewport is at least that delta long, counts as three quarters
// of the previous delta.
void set_scroll_offset(ListState& list, float offset);
// Sets the item count, adding unmeasured items or dropping those past it.
void set_count(ListState& list, std::uint32_t count);
// Sets the column count (0 counts as 1); true when layout must run.
bool set_columns(ListState& list, std::uint32_t columns);

struct SettledCells {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;  // (cell index, item)
  node_id::NodeId list = 0;
};

// The records of one settling pass, owned by the op batch and lent to each
// step of the pass.
struct SettlePass {
  // Cells the pass may still settle; every pass starts with 1.
  std::uint64_t budget = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scratch;
  std::vector<SettledCells> output;
  // Where this pass's records begin in `output`.
  std::size_t first_record = 0;
  // Lists that settled a cell in this pass and still have pending cells.
  std::uint64_t served = 0;
};

// One list's step: with budget, settles its most urgent pending cell into
// the pass's output. Answers whether the list still has pending cells.
bool settle_cells(ListState& list, SettlePass& pass, node_id::NodeId id);

}  // namespace qel_core::commands
