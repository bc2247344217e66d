// The list layout pass of the frame update, once per list that needs it:
// it keeps the list's scroll state consistent with what its rows measured
// (shifting the offset so that the content the user looks at stays still
// when rows above it change size), follows the end, settles scroll
// targets and takes the scroll requests queued for the list, chooses the
// window of rows that get slots, queues the slots whose binding it sent
// for the op batch (which renders their items at the start of the next
// turn), queues the load-more and viewable-range events for the script,
// hides or parks stale rows, places the current rows and the header,
// footer and empty elements, publishes the sticky headers, and hands the
// compensation, the content size and the scroll requests to the UI thread
// (own mode) or to the scrolling ancestor (parent mode).
//
// The row placement steps (`place_list_child`, `set_node_hidden`,
// `set_node_parked`) carry the decisions out on single elements.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/state/core_state.h"

namespace qel_core::core::inline layout {

inline constexpr const char* kListLayoutMissing = "list layout";

// Where a list that uses its parent's viewport sits in it; all offsets in
// the viewport's content coordinates along the list's axis.
struct ParentViewportInfo {
  std::uint32_t viewport_key = kNoNode;
  // The list's offset from the start of the viewport's content.
  float origin = 0;
  float scroll_offset = 0;
  float extent = 0;
  float min_offset = 0;
  float max_offset = 0;
  // From the list's frame to its content box, along and across the axis.
  float content_offset_along = 0;
  float content_offset_across = 0;
  float cross_size = 0;
  // The offset is a report from the platform (a user scroll).
  bool reported = false;
};

// What `place_list_child` needs of the list: its element, and an origin
// added to every placed element (parent mode).
struct PlaceContext {
  std::uint32_t list_key = kNoNode;
  float origin_main = 0;
  float origin_cross = 0;
};

// Places one row (or header, footer or empty element) at `main_start`
// along the list's axis and aligns it across; answers its main extent, or
// none when the element has no layout node.
std::optional<float> place_list_child(CoreState& core, const PlaceContext& context, const list::ListState& list,
                                      std::uint32_t key, float main_start, float row_size, float cross_start,
                                      float cross_size);
// Set the row's hidden or parked flag, queueing what the UI thread must
// see of the change (transform and paint of a mounted row; paint only for
// a mounted row that is not hidden, when parking).
void set_node_hidden(CoreState& core, std::uint32_t key, bool hidden);
void set_node_parked(CoreState& core, std::uint32_t key, bool parked);

// Runs the pass for the list element `key`. With `parent` the list lies in
// that viewport's content. Answers whether the pass ran past its entry
// checks.
bool layout_list(CoreState& core, std::uint32_t key, commands::ListState& list, bool force,
                 const ParentViewportInfo* parent = nullptr);

// `layout_list` for every list that scrolls itself.
void layout_lists(CoreState& core, bool force);

// Asks the viewport element to scroll: mode 2 adds `shift` to its pending
// scroll; mode 0 or 1 scrolls it to `target` (1 animated), with the shift
// added. The viewport is queued once in the core's viewport scrolls.
void request_scroll(CoreState& core, std::uint32_t viewport, float target, std::uint8_t mode, float shift);

// Queues a scroll the script asked of a list for its next pass.
void queue_list_scroll(commands::ListState& list, const list::ListScrollRequest& request);

// A platform scroll report for a list element: the list takes the offset
// along its axis (replaying the commands the platform has not applied).
void list_scrolled(commands::ListState& list, float x, float y, std::uint32_t last_applied);

}  // namespace qel_core::core::layout
