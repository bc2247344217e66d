// Selecting across the text views of a selectable container, as in a
// document: press and drag, a double press for a word, a triple press for a
// whole text, Shift to move the far end of the selection; while the drag
// holds the pointer near or past an edge of the nearest scroll view around
// the container, that view scrolls by itself and the selection follows.
//
// The UI thread keeps one gesture; each step takes it out of its slot and
// puts it back. Positions are (piece, UTF-16 offset) pairs over the
// container's text views in child order ("pieces"), collected anew for each
// step. The pieces' text rectangles and the pointer are in window DIPs, so
// a step after a scroll finds the moved text under the still pointer.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/draw/types.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::selectable_view {

struct SelectionPoint {
  std::size_t piece = 0;
  std::uint32_t offset = 0;  // UTF-16 code units
  friend auto operator<=>(const SelectionPoint&, const SelectionPoint&) = default;
};

// The container's text views in child order, with their texts (UTF-16)
// and their text rectangles in window DIPs.
struct SelectablePieces {
  std::vector<view::ViewRef> views;
  std::vector<std::u16string> texts;
  std::vector<os::draw::RectF> rects;
};

// Units a press selects by: characters, words, or a piece's whole text.
inline constexpr std::uint8_t kByCharacter = 0;
inline constexpr std::uint8_t kByWord = 1;
inline constexpr std::uint8_t kByBlock = 3;

struct SelectionGesture {
  std::optional<SelectionPoint> anchor;
  std::optional<SelectionPoint> focus;
  // The word or text a double or triple press chose: every extension keeps
  // it selected.
  std::optional<std::pair<SelectionPoint, SelectionPoint>> unit;
  std::uint8_t granularity = kByCharacter;
  std::vector<view::ViewRef> highlighted;
  view::ViewRef container;
  std::uint64_t surface_key = 0;
  bool pressed = false;
  std::array<float, 2> press_point{0, 0};     // window DIPs
  std::optional<std::array<float, 2>> last_pointer;  // window DIPs, while dragging
  bool drag_active = false;
  bool press_on_pressable = false;
  bool autoscroll_armed = false;
  // The node ids of the piece views holding the anchor, the focus and the
  // unit's two ends, as the selection was last applied: a batch that
  // changes the container's views finds the positions again by them.
  std::array<std::optional<view::NodeId>, 4> piece_nodes{};
};

// The thread's gesture slot.
std::optional<SelectionGesture> take_selection_gesture();
// Stores the gesture; one already there is ended (its highlights removed).
void put_selection_gesture(SelectionGesture gesture);
// Ends the thread's gesture, if any: its highlights go.
void end_selection_gesture();

// The outermost view from `view` up (itself included) marked selectable,
// or null.
view::View* selectable_container(view::View& view);

SelectablePieces collect_pieces(view::View& container);
// The position under a window point among the pieces; none without pieces.
// A point on a piece is the caret position nearest to it; beside pieces in
// its row, the nearest of them clamped to its edge; above every piece the
// start of the first, below every piece the end of the last; between rows
// the end of the row above when it is at least as near as the row below,
// else the start of the row below.
std::optional<SelectionPoint> position_at(const SelectablePieces& pieces, float x, float y);
// The word (kByWord) or the piece's whole text (kByBlock) around a point.
std::pair<SelectionPoint, SelectionPoint> expand_to_unit(const SelectablePieces& pieces, SelectionPoint point,
                                                         std::uint8_t granularity);
// Shows the gesture's selection as highlights of the piece views: each
// view whose range changed is marked dirty, views that no longer hold a
// part lose their highlight.
void apply_selection(SelectionGesture& gesture, const SelectablePieces& pieces);

// After a batch of the surface: the thread's gesture of this surface
// collects its container's pieces again and finds its positions in them by
// their piece views, so its highlights follow texts that moved, came or
// went; a position whose piece view is gone clears the selection. A
// container that left its window or stopped being selectable ends the
// gesture; another surface's gesture stays as it is.
void refresh_selection_after_batch(std::uint64_t surface_key);

// The auto-scroll speed (DIPs per tick, per axis) of a scroll view for a
// window point: 0 inside a band of 16 DIPs along the view's edges, 12 at
// the band's inner edge growing to 64 at 96 DIPs past it.
std::array<float, 2> autoscroll_speed(const view::View& scroll_view, float x, float y);
// One auto-scroll step of the thread's gesture for the surface: scrolls the
// container's nearest scroll view and extends the selection to the still
// pointer. Answers whether it scrolled (and so wants another tick).
bool autoscroll_tick(surface::Surface& surface);
// The interval of the auto-scroll ticks (ms).
inline constexpr std::uint32_t kAutoscrollTickMs = 16;

// The pointer on a selectable container: `hit` is the view the press found,
// (x, y) window DIPs, `phase` 0 down, 1 move, 2 up, 3 cancel, 4 leave.
// Answers whether the gesture claims the event: a press unless it landed on
// pressable content, a move once it selects, a release or cancel when it
// ended a drag.
bool container_pointer_event(surface::Surface& surface, view::View& container, view::View* hit, std::uint8_t phase,
                             float x, float y, std::uint32_t clicks, bool extend);

}  // namespace qel_platform_windows::selectable_view
