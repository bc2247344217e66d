// Helpers of the shared-element transitions: the transform animation from
// the departed element's look to the new element's (which also moves the
// departed element's view along while the UI thread still has it), where an
// element sits among the screens of a navigation stack, and how a rectangle
// in window coordinates maps into an element's content.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/frame/transitions/timing.h"
#include "qel_core/tree/shared_elements.h"

namespace qel_core::frame::transitions {

// The element's box in window coordinates; none while a value is not a
// number (not laid out yet).
std::optional<tree::Rect> window_rect_of(const tree::ElementNode& node);

// Queues the element's transform change from the departure's look to its
// own under the timing and, when the departed element's view is still held
// by the UI thread (its release is queued, or the departed element was the
// root of the removal), moves that view along from the old rectangle to the
// new one. Answers the ids whose release it withheld until the transition
// ends.
std::vector<records::NodeId> animate_transform(state::CoreState& core, std::uint32_t key, records::NodeId id,
                                               const tree::Departure& departure, const tree::Rect& new_rect,
                                               const Timing& timing);

// Where element `e` lies relative to reference screen `b` of stack `f`:
// none when it has no rectangle, lies inside `b`, or its screen or `b` is
// not among the stack's children; otherwise whether its screen comes before
// `b` and the screen's position. An element outside every screen of the
// stack is not before.
struct ScreenOrder {
  bool before = false;
  std::uint64_t position = 0;
  std::uint32_t key = layout::kNoNode;
  friend bool operator==(const ScreenOrder&, const ScreenOrder&) = default;
};
std::optional<ScreenOrder> screen_order(const state::CoreState& core, std::uint32_t b, std::uint32_t f,
                                        std::uint32_t e);

// A rectangle in window coordinates in the content coordinates of element
// `e` (the window for none or the root): less its origin, plus its scroll
// offset and divided by its zoom when it scrolls its own content. None when
// `e` is not the live element `id` or has no rectangle.
std::optional<tree::Rect> map_rect_into(const state::CoreState& core, std::uint32_t e, records::NodeId id,
                                        const tree::Rect& rect);

// A copy of a screen's stored options for the UI thread: its bytes, texts,
// item lists (shared) and page transition.
std::shared_ptr<tree::HeaderOptions> copy_transition_record(const tree::ScreenRecord& screen);

// The record sent for a screen (its shared-transition dirty bit): the copy
// of its options, completed with the element its zoom transition starts
// from and its header items. The source is the element named as the
// screen's `zoomTransition` (shared names, byte-exact) that lies in a
// screen before this one in the stack, the nearest such screen first;
// else one outside the stack's screens, the smallest key first; an element
// inside the screen itself never is. Header items count when mounted and
// given a slot of 0 to 3. None for an element that is no screen.
std::shared_ptr<const tree::HeaderOptions> transition_record(const state::CoreState& core, std::uint32_t key);

}  // namespace qel_core::frame::transitions
