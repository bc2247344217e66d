// Layer root layout: screens, modals, header items and input accessories
// are laid out as roots of their own, in the space of the stack, window or
// bar that holds them rather than their parent's. Once a frame, after the
// root layout, the layer roots are walked outermost first; each whose
// available space (and extra: a screen's header height, a middle header
// item's width budget) changed since its last layout, or whose layout node
// lost its layout, gets a new layout input and is laid out as a root. The
// inputs of the last layout are the layer record's root state.
//
// A screen lays out in its stack's laid-out box. While the main window
// reports no header offsets, the screen lays its first header item of mode
// 3 out first and makes room for it at its top. With header offsets, the
// middle item of a stack's bar is given the width its side items, the bar
// items standing for missing sides and the back button leave (at least 1),
// and a screen makes room for its header from the offsets. A modal lays out
// in its window (a sheet whose detent follows its content lets those axes
// take their content's size, and reports its size rounded up); an input
// accessory takes the main window's width.
#pragma once

#include <cstdint>
#include <memory>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/tree/layer_record.h"

namespace qel_core::frame {

// The bar room taken round the middle item, per side item, per bar item of
// a missing side and for the back button.
inline constexpr float kBarEdgeRoom = 32;
inline constexpr float kBarSideItemRoom = 16;
inline constexpr float kBarItemRoom = 48;
inline constexpr float kBackButtonRoom = 56;

// A layer root without its layer record stops the thread with this.
inline constexpr const char* kRootState = "root state";

// Lays one layer root out when its inputs changed. A root without a layout
// node, a screen outside a laid-out stack, and a header item above content
// outside one are left with their last layout. A dead key stops the thread
// with "invalid key".
void layout_layer_root(state::CoreState& core, std::uint32_t key);

// The screens, modals, header items and input accessories that are mounted
// and have a parent, outer ones first (equal depths by key), each through
// `layout_layer_root`. Overlays and built-in scroll bars are laid out by
// their own phases.
void layout_layer_roots(state::CoreState& core);

// Queues a sheet's size report for a modal whose window's detent lets its
// content size it: the laid-out width and height rounded up to whole
// points, the axes the detent follows, unless the same size was reported
// last. A modal without a window entry reports nothing; detent 0 (or one
// above 3) forgets the last report.
void report_sheet_size(state::CoreState& core, std::uint32_t modal_key);

// The bar record of a screen: its header items of modes 0 to 2 in child
// order and its bar settings; none for an element that is no screen with a
// layer record.
std::shared_ptr<const tree::BarRecord> bar_record(const state::CoreState& core, std::uint32_t screen_key);

// Whether the element sits in a header item above its screen's content
// (mode 3) that a hidden ancestor hides; false while the main window
// reports header offsets.
bool in_hidden_header_item(const state::CoreState& core, std::uint32_t key);

// How far the window's (or the modal's) top inset reaches into the element:
// the inset less the element's laid-out offset from that top, at least 0;
// an element below a separately laid-out root other than the window's
// answers 0 less its offset, at least 0.
float top_inset_overlap(const state::CoreState& core, std::uint32_t key);

}  // namespace qel_core::frame
