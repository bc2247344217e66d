/*
 * Posts a closure holding a surface's key and a hold's token to the UI thread, and ends that hold
 * when the closure runs.
 */
#include "qel_platform_windows/surface/deferred_callbacks.h"

#include "qel_platform_windows/quit_request/quit_request.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::surface {

bool post_release_session_end_block(Surface& surface, uint64_t token) {
  const os::window::Hwnd target = surface.dispatcher ? surface.dispatcher : window::dispatcher_window();
  return run_loop::post_to(target, [key = surface.key, token] { release_session_end_block(key, token); })
      .has_value();
}

void release_session_end_block(uint64_t surface_key, uint64_t token) {
  SurfaceRef surface = surface_for_window(surface_key);
  // Another hold may have begun between the post and the run, so the generation is compared here.
  if (!surface || surface->session_end.hold_generation != token) return;
  (void)quit_request::end_hold(*surface);
}

}  // namespace qel_platform_windows::surface
