// List cell settling: a virtual list shows its items through a fixed set of
// cells, and drawing an item into a cell is the script's work. The op batch
// does that work in small passes, one cell per pass; `settle_list_cell`
// picks, for one list, the most urgent pending cell: after a scroll towards
// the end the cells at or past the end of the window come first, after a
// scroll towards the start those before the end of the window (inside it
// included), each side by nearness to the window.
//
// `ListState` is the list element's state (`list::ListState`: geometry,
// slots, scroll state) with the list-prop settings that only the prop code
// reads. A cell is a slot: its `bound_item` is the item the list layout
// asked it to show, its `content_item` the item it was last settled to.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/list/list_state.h"
#include "qel_core/list/window.h"
#include "qel_core/records/node_id.h"

namespace qel_core::commands {

// The values of ListState::scroller_mode: the list scrolls its own fixed
// viewport, an ancestor scroll view scrolls it, or nothing does.
inline constexpr std::uint8_t kFixedViewport = 0;
inline constexpr std::uint8_t kScrollingViewport = 1;
inline constexpr std::uint8_t kNoViewport = 2;

struct ListState : list::ListState {
  // 0 top, 1 bottom (the content sits at the viewport's end).
  std::uint8_t alignment = 0;
  // The non-number form of the sticky header offset.
  bool sticky_header_auto = false;
  std::uint32_t sticky_header_auto_word = 0;
  // What the list layout keeps between its passes, and its reused output.
  list::ListWindow window;
  list::WindowResult pass;
  // The content size last sent to the UI thread.
  float sent_extent = std::numeric_limits<float>::quiet_NaN();
  float sent_cross = std::numeric_limits<float>::quiet_NaN();
  // Parent-viewport mode: the settings refused in it and those already
  // reported, the list's own settings it suspended, and whether a late
  // change of the mode was reported.
  std::uint8_t refused_settings = 0;
  std::uint8_t reported_settings = 0;
  struct OwnSettings {
    bool inverted = false;
    // Keeping the visible content in place, with its minimum index and
    // threshold.
    bool keep_position = false;
    std::int32_t maintain_min_index = 0;
    float maintain_threshold = 0;
    bool end_aligned = false;
  };
  std::optional<OwnSettings> saved_settings;
  bool viewport_warned = false;
  // In parent-viewport mode, the layout node that gives the list its
  // content length along its axis inside the scroller's content.
  std::optional<std::uint64_t> spacer;
  float spacer_length = 0;
  // The cross size the rows were laid out against in the last frame (NaN
  // before the first).
  float row_cross_size = std::numeric_limits<float>::quiet_NaN();
  // Parent-viewport mode: the ancestor that scrolls the list (or the
  // viewport that holds it without scrolling), its distance in steps, and
  // the mode (frame::lists::kFixedViewport, kScrollingViewport,
  // kNoViewport).
  std::uint32_t scroller = 0xFFFFFFFF;
  std::uint32_t scroller_depth = 0;
  std::uint8_t scroller_mode = 2;
  // Reaching the end: the position (among the list's queued node requests)
  // of each ScrollToEnd the end reports queued, and the end state (2 once
  // a report said the list left its end).
  std::vector<std::uint32_t> end_requests;
  std::uint32_t end_state = 0;
};

// A slot waits for settling once its binding was sent (the list layout
// marks the item) while it shows another item.
inline bool pending(const list::CellSlot& slot) {
  return slot.bound_item && slot.marked_item == slot.bound_item && slot.content_item != slot.bound_item;
}

struct SettledCells {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;  // (cell index, item)
  records::NodeId list = 0;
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
  // Only cells whose row the window shows, or a wheel turn can show before
  // the next commit (within the list's wheel lead), are taken: a commit
  // past its row budget still brings those in, and no others.
  bool visible_only = false;
};

// Whether a cell waits for settling whose row the window shows or a wheel
// turn can show (within the list's wheel lead): such a cell is a hole in
// the list's next frame, or in the first frames of a wheel turn that comes
// before the next commit.
bool visible_cell_pending(const ListState& list);

// One list's step: with budget, settles its most urgent pending cell (of
// those the window or a wheel turn shows, with `visible_only`) into the
// pass's output.
// Answers whether the list still has pending cells.
bool settle_cells(ListState& list, SettlePass& pass, records::NodeId id);

// Queues a scroll the script asked of a list for its next pass.
void queue_list_scroll(ListState& list, const list::ListScrollRequest& request);

// A platform scroll report for a list element: the list takes the offset
// along its axis (replaying the commands the platform has not applied).
void list_scrolled(ListState& list, float x, float y, std::uint32_t last_applied);

}  // namespace qel_core::commands
