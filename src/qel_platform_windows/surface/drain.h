// The UI side of the surface event channel: the MSG_SURFACE_EVENTS handler
// and the application of one surface event.
//
// The drain takes every event waiting in the channel in one batch and
// applies them in order. It stores false into `pending_post` before it takes
// anything, so that an event sent meanwhile posts a new message. A drain
// asked for while another runs (a nested message loop) only marks the
// surface; the running drain posts once more when it ends.
#pragma once

#include <span>
#include <vector>

#include "qel_core/records/view_update.h"
#include "qel_engine/surface_event/surface_event.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

// Applies one event, consuming it; true when the surface must run its frame
// updates.
bool apply_surface_event(Surface& surface, qel_engine::surface_event::SurfaceEvent event);

void drain_surface_events(Surface& surface);

// Applies one frame's view updates to the surface's view tree, in order,
// then runs the batch's follow-ups; answers true (the frame must be
// updated).
bool apply_view_updates(Surface& surface, std::span<const qel_core::records::ViewUpdate> updates);
// The same for a list handed over to be applied once: each update's paint
// record moves to its view; then the list is emptied and its storage given
// back.
bool take_view_updates(Surface& surface, std::vector<qel_core::records::ViewUpdate>& updates);

// Whether the update is a request that the surface carries out once every
// other update of its event is applied (a notification).
bool is_surface_request(const qel_core::records::ViewUpdate& update);

// Whether the update is a desktop request, before which the views' bound
// animated values are written.
bool is_desktop_request(const qel_core::records::ViewUpdate& update);

// Whether a view update can change what automation clients see: a created,
// inserted (a MountView does both), removed or released view.
bool is_accessibility_relevant(qel_core::records::ViewUpdateTag tag);

// The surface's frame work (MSG_WAKE_SURFACE): drains its pending events,
// unless that work is already running.
void run_timer_work(Surface& surface);

}  // namespace qel_platform_windows::surface
