// Selecting across the text views of a selectable container, as in a
// document: press and drag, a double press for a word, a triple press for
// a block (the run of pieces that continue one another), Shift to move the
// far end of the selection; while the drag holds the pointer near or past
// an edge of the nearest scroll view around the container, that view
// scrolls by itself and the selection follows.
//
// The UI thread keeps one gesture; each step takes it out of its slot and
// stores it back (`store_gesture_and_report`), which tells the container's
// script (onSelectionChange) when what it would see changed. Positions are
// (piece, UTF-16 offset) pairs over the container's selectable texts in
// reading order ("pieces", collected anew for each step), in the
// container's coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qel_platform_windows/selectable_view/piece_hit.h"
#include "qel_platform_windows/selectable_view/pieces.h"
#include "qel_platform_windows/selectable_view/selected_text.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::selectable_view {

struct SelectionGesture {
  std::optional<SelectionPoint> anchor;
  std::optional<SelectionPoint> focus;
  // The word or block a double or triple press chose: every extension
  // keeps it selected.
  std::optional<std::pair<SelectionPoint, SelectionPoint>> unit;
  // The node ids of the piece views holding the anchor, the focus and the
  // unit's two ends: a batch that changes the container's views finds the
  // positions again by them, and the engine keeps those nodes.
  std::array<std::optional<view::NodeId>, 4> end_nodes{};
  std::uint8_t granularity = kByCharacter;
  SelectionReport last_report;
  std::vector<view::ViewRef> highlighted;
  // Sorted, without duplicates: the end nodes the engine last heard of.
  std::vector<view::NodeId> reported_end_nodes;
  view::ViewRef container;
  std::uint64_t surface_key = 0;
  bool pressed = false;
  std::array<float, 2> press_point{0, 0};            // container coordinates
  std::optional<std::array<float, 2>> last_pointer;  // window DIPs, while dragging
  bool drag_active = false;
  bool press_on_pressable = false;
  bool autoscroll_armed = false;
};

// The thread's gesture slot.
std::optional<SelectionGesture> take_selection_gesture();
// Stores the gesture; one already there is dropped without a report.
void put_selection_gesture(SelectionGesture gesture);
// Ends every step: stores the gesture and, when the container listens for
// onSelectionChange and what it would hear changed, sends the new report.
// A slot refilled while the step ran ends the step's gesture instead.
// `pieces`, when given, are the container's pieces the step collected.
void store_gesture_and_report(SelectionGesture gesture, const SelectionPieces* pieces = nullptr);
// Ends a gesture for good: its highlights go, the engine hears that no end
// nodes remain, and a script that was told of a selection hears an empty
// one.
void end_gesture(SelectionGesture& gesture);
// Ends the thread's gesture, if any.
void end_selection_gesture();

// The outermost view from `view` up (itself included) marked selectable,
// or null.
view::View* selectable_container(view::View& view);

// Moves the focus to the position under a container point (keeping a
// unit whole); answers whether the selected range changed.
bool extend_to_point(SelectionGesture& gesture, const SelectionPieces& pieces, float x, float y);
// The node ids of the pieces holding the gesture's ends.
void record_end_nodes(SelectionGesture& gesture, const SelectionPieces& pieces);
// Shows the gesture's selection as highlights of the piece views (each view
// whose range changed is marked dirty, views that no longer hold a part
// lose theirs) and reports changed end nodes to the engine.
void apply_selection(SelectionGesture& gesture, const SelectionPieces& pieces);
// Removes every highlight of the gesture and reports that no end nodes
// remain when the engine heard of some.
void clear_highlights(SelectionGesture& gesture);
// Sends the end nodes of the window's selection to its engine.
void report_end_nodes(std::uint64_t surface_key, const std::vector<view::NodeId>& nodes);

// After a batch of the surface: the thread's gesture of this surface
// collects its container's pieces again and finds its positions in them by
// their piece views, so its highlights follow texts that moved, came or
// went; a position whose piece view is gone clears the selection. A
// container that left its window or stopped being selectable ends the
// gesture; another surface's gesture stays as it is.
void refresh_selection_after_batch(std::uint64_t surface_key);

// The nearest ancestor of `view` (itself not counted) that is a scroll view
// with scroll state, or null.
view::View* scroll_ancestor(const view::View& view);
// The auto-scroll speed (DIPs per tick, per axis) of a scroll view for a
// window point: 0 inside the view and more than 16 DIPs from its edges, 12
// at the inner edge of that band growing to 64 at 96 DIPs past it.
std::array<float, 2> autoscroll_speed(const view::View& scroll_view, float x, float y);
// Starts the auto-scroll timer of the surface's gesture; false (after the
// warning) when no timer could be set.
bool arm_autoscroll_timer(std::uint64_t surface_key);
// One auto-scroll tick of the thread's gesture for the surface: scrolls the
// container's nearest scroll view and extends the selection to the still
// pointer. Answers whether it scrolled (and so wants another tick); a tick
// that does not disarms the gesture.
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
