// A pointer's moves while it is down: each move is recorded in its tracker
// and, once the pointer has travelled far enough, decides which gesture
// takes it (a pan, reported with PanStart and driving the animation graph;
// a touch drag of a scroll view; or none) and ends the press. Thumb drags
// and pinches follow the pointer here too. The release or cancel takes the
// tracker out of the list for the release step.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/input/touch.h"
#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/input/tracker.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

// The tracker step of a move (`time_ms` on the surface's clock).
void move_pointer(surface::Surface& surface, const PointerInput& input, double time_ms);

// Release (with the position) or cancel (without).
void finish_pointer(surface::Surface& surface, bool pointer_record, std::uint32_t pointer_id,
                    std::optional<Vec2> position, double time_ms, bool cancelled);

// A pan payload (tag 7 when cancelled) for the node's pan.
qel_core::records::EventPayload pan_payload(surface::Surface& surface, NodeId node, const PointerTracker& tracker,
                                            float dx, float dy, bool cancelled);

// Sends PanEnd with the pointer's translation (its current point less its
// start) to the panned view, when the view listens for it.
void send_pan_end(surface::Surface& surface, const view::View& view, const PointerTracker& tracker, bool cancelled);

// Sends Touch (39) to node 1 with the surface's pointers and `tracker`.
void send_touch_event(surface::Surface& surface, qel_core::input::Phase phase, const PointerTracker& tracker,
                      std::uint32_t activated, NodeId node);

}  // namespace qel_platform_windows::input
