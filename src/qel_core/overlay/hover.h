// Hover overlays: overlays with an open delay open when the pointer rests
// on their anchor. The script owns whether an overlay shows; the core asks
// it to by queuing Show and Dismiss element events for the overlay (with
// the reason "pointer" or "instant"), and only for an overlay that
// listens to them. Log target "qel_core::core::overlay".
//
// - Pointer enters an anchor: each hover overlay of the anchor that can be
//   reached on screen and is not open opens at once when another hover
//   overlay is open or one closed less than 300 ms ago (so moving between
//   neighbouring anchors skips the delay), else after its open delay (a
//   timer task; a delay of 2,147,483.647 seconds or more never opens at
//   once).
// - Pointer leaves: the anchor's overlays close (a pinned one stays).
// - Pointer moves over an inline text span anchor: a waiting overlay will
//   open at the pointer.
// - A press or a context menu anywhere closes the open and waiting ones.
// - A touch starting on an anchor closes its overlays, pinned ones too.
// Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/state/core_state.h"

namespace qel_core::overlay {

// The reasons of a Show or Dismiss request, by index.
inline constexpr std::uint8_t kReasonPointer = 0;
inline constexpr std::uint8_t kReasonFocus = 1;
inline constexpr std::uint8_t kReasonEscape = 2;
inline constexpr std::uint8_t kReasonView = 3;
inline constexpr std::uint8_t kReasonInstant = 4;
inline constexpr std::string_view kReasonField = "reason";
std::string_view reason_name(std::uint8_t reason);

// Within this long of a hover close, the next anchor's overlay opens at once.
inline constexpr records::Duration kReopenWindow{0, 300'000'000};
// An open delay this long or longer never opens at once.
inline constexpr records::Duration kNeverAtOnce{2'147'483, 647'000'000};

// Whether the overlay element `key` is a hover overlay (it has an open delay).
bool is_hover_overlay(const state::CoreState& core, std::uint32_t key);

// Keeps the overlay in the tracked list exactly while it is a hover
// overlay that is opened by hover, held, pinned or waiting to open.
void update_hover_tracking(state::CoreState& core, std::uint32_t key);

// Queues a Show (`show`) or Dismiss request for the overlay when its node
// listens to that kind, with the reason's name in the field "reason".
void request_visibility(state::CoreState& core, std::uint32_t key, bool show, std::uint8_t reason);

// Cancels a pending open; an overlay opened by hover is dismissed unless
// it is pinned and the close is not forced; a forced close also ends a
// pin.
void close_hover(state::CoreState& core, std::uint32_t key, bool force);

// The hover overlays anchored to the element `anchor`, not hover-disabled
// and reachable on screen, each once, into `out` (cleared first).
void hover_overlays_of_anchor(state::CoreState& core, std::uint32_t anchor, std::vector<std::uint32_t>& out);

// Whether some hover overlay is anchored to the element `key`.
bool anchors_hover_overlay(const state::CoreState& core, std::uint32_t key);

// Marks the anchors of the hover overlays (and unmarks the elements that no
// longer anchor one), so that the pointer's comings and goings on them are
// reported; a changed mark resends the element's event mask. Run before
// the frame's dirty nodes are flushed.
void mark_hover_anchors(state::CoreState& core);

// Whether the overlay can be reached on screen: under the root, no
// ancestor displaying none, and every enclosing overlay a hover overlay
// that is open. The answer is kept with the overlay and worked out again
// only after the tree's structure, a node's display none or an overlay's
// hover state changed.
bool is_hover_eligible(state::CoreState& core, std::uint32_t key);

// The hover steps of element event dispatch.
std::unique_ptr<state::OverlayEventSteps> make_hover_steps();

// Opens the overlay whose open delay ran out (task kind 43, its NodeId in
// the record's id); false for a record of another kind.
bool run_hover_record(state::CoreState& core, const executor::TaskRecord& record);

}  // namespace qel_core::overlay
