// One list's layout pass over its state: taking the measured sizes of its
// rows (shifting the scroll offset so that the content the user looks at
// stays still when rows above it change size), choosing the window of rows
// that get slots (three viewports around the visible part, widened by what
// the header and footer take of it), assigning and releasing slots, picking
// the rows whose content the script must render now (only those near the
// visible part, more of them ahead while the list moves slowly), and the
// load-more and viewable-range reports.
//
// Slots come from the state's pool: a slot's `bound_item` is the item it
// is assigned to, its `marked_item` the item a binding was last sent for.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/list/list_state.h"

namespace qel_core::list {

// A row's binding: the script renders item `item` into slot `slot`.
struct RowBinding {
  std::uint32_t slot = 0;
  std::uint32_t item = 0;
  friend bool operator==(const RowBinding&, const RowBinding&) = default;
};

// What a list keeps between passes beside its state.
struct ListWindow {
  // Item indices that keep their rows wherever the window is.
  std::vector<std::uint32_t> pinned;
  // Bindings recorded before the pass; sent first, then emptied.
  std::vector<RowBinding> carried;
  // Whether the script binds the rows (no component renders them); only
  // then do bindings far from the visible part wait.
  bool script_bound = true;
  std::optional<std::uint32_t> end_fired;
  std::optional<std::uint32_t> start_fired;
  std::optional<float> view_area_coverage;
  std::optional<float> item_visible;
  // The viewable range last reported; none once "none" was reported.
  std::optional<ItemRange> reported_viewable;
  bool viewable_reported = false;
  // The list has a load-more-at-start handler; an inverted list compensates
  // size changes above its viewport only then.
  bool has_load_more_at_start = false;
};

// A row element's size along the axis as the layout measured it.
struct MeasuredRow {
  std::uint32_t item = 0;
  float size = 0;
};

// What one pass hands on. Held by the caller and reused between passes.
struct WindowResult {
  std::optional<ItemRange> window;
  std::vector<RowBinding> bindings;
  bool load_more = false;
  bool load_more_at_start = false;
  // Set when the viewable range changed: the new range, or none when no
  // row is viewable any more.
  bool viewable_changed = false;
  std::optional<ItemRange> viewable;
  // Some assigned slot still waits for its binding.
  bool unbound_rows = false;
  std::optional<std::uint32_t> sticky_current;
  std::optional<std::uint32_t> sticky_previous;

  void clear();
};

// The visible part's distance from the content start.
float visible_position(const ListState& list);

// Stores the measured sizes of rows and answers the compensation: the sum
// of the offset shifts that keep the visible content still. The offset is
// shifted by it.
float take_row_sizes(ListState& list, const ListWindow& window, const std::vector<MeasuredRow>& rows);

// Chooses the window, assigns slots and produces the bindings and reports.
// `own_viewport` is false for a list inside its parent's scrolling content
// (its window is not widened by header and footer). `viewability` asks for
// the viewable-range report (the list has a handler for it).
void update_window(ListState& list, ListWindow& window, bool own_viewport, bool viewability,
                   WindowResult& out);

}  // namespace qel_core::list
