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
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/list/list_state.h"

namespace qel_core::list {

// How far past each edge of the visible part a list that is not moving
// fast binds its rows: two wheel notches at the desktop's usual three lines
// of 16 px. A wheel turn moves the shown part on the UI thread before this
// pass hears of it, and the rows for its first step come back a frame or
// two later; by then the turn's animation has moved about half its way, so
// a turn of up to three notches, or the first frame of one of five, finds
// rows already rendered.
inline constexpr float kWheelStepLead = 96;

// A row's binding: the script renders item `item` into slot `slot`.
struct RowBinding {
  std::uint32_t slot = 0;
  std::uint32_t item = 0;
  friend bool operator==(const RowBinding&, const RowBinding&) = default;
};

// What a list's scroll target names: the end of the content, an item, or
// a plain offset (which also stands for no target once it is set).
enum class TargetKind : std::uint8_t { End = 0, Item = 1, Plain = 2 };

struct ScrollTarget {
  TargetKind kind = TargetKind::Plain;
  std::uint32_t index = 0;
  float view_position = 0;
  float view_offset = 0;
  float offset = 0;
  float tolerance = std::numeric_limits<float>::infinity();
  bool animated = false;
};

// A scroll the script asked of the list: to an offset, an item or the end.
struct ListScrollRequest {
  TargetKind kind = TargetKind::Plain;
  float offset = 0;
  std::uint32_t index = 0;
  float view_position = 0;
  float view_offset = 0;
  bool animated = false;
};

// One sticky header with a placed element: from `stick_at` on it sticks,
// and from `release_at` the next header pushes it out (+infinity: never).
struct StickyRecord {
  std::uint32_t pair[2] = {0, 0};
  std::int32_t node = 0;
  float stick_at = 0;
  float release_at = std::numeric_limits<float>::infinity();
  friend bool operator==(const StickyRecord&, const StickyRecord&) = default;
};

// What a list keeps between passes beside its state.
struct ListWindow {
  // The list lies in the scrolling content of an ancestor (fixed when the
  // list is made) instead of scrolling itself; the list's offset from that
  // content's start at the last pass, and the ancestor's scroll range
  // relative to the list.
  bool uses_parent_viewport = false;
  float origin = 0;
  float scroll_min = 0;
  float scroll_max = 0;
  // The scroll view's content insets along the axis (own mode).
  float leading_extra = 0;
  float trailing_extra = 0;
  // Following the end: the distance within which the list keeps to its end
  // when content is added, and whether the follow animates.
  std::optional<float> end_follow_threshold;
  bool end_follow_animated = false;
  ScrollTarget target;
  // Requests queued for the next pass, in order.
  std::vector<ListScrollRequest> requests;
  // Per slot: the item its element was last placed for.
  std::vector<std::optional<std::uint32_t>> placed;
  std::vector<StickyRecord> sticky;
  std::uint32_t sticky_pair[2] = {0, 0};
  // The next pass hides stale rows away from the viewport instead of
  // parking them (once).
  bool hide_stale = false;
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

// How far past each edge of the visible part a wheel turn can show rows
// before the engine hears of it, as the list pass binds them: the wheel
// lead, at most a viewport, and none while the list moves more than a
// viewport a step.
float wheel_lead(const ListState& list);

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
