#include "qel_platform_windows/canvas/encode_result.h"

#include <utility>

#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::canvas {

void drop_encode_result(void* state) { static_cast<EncodeResultState*>(state)->~EncodeResultState(); }

void deliver_encode_result(void* state) {
  auto* result = static_cast<EncodeResultState*>(state);
  EncodeResultState taken = std::move(*result);
  result->~EncodeResultState();
  surface::SurfaceRef surface = surface::surface_for_window(taken.surface_key);
  if (!surface) return;
  surface::send_engine_event(
      *surface, qel_core::records::kRootNode, qel_core::records::EventKind::CanvasImage,
      qel_core::records::CanvasImage{taken.result_kind, std::move(taken.bytes), taken.request_id});
}

bool post_encode_result(os::window::Hwnd target, EncodeResultState result) {
  if (!target) return false;
  run_loop::ClosurePair* pair = run_loop::box_state(std::move(result), kEncodeResultOps);
  // On the target's own thread a failed post is answered at once; from
  // the encoding thread the result waits for that thread's next drain.
  if (!run_loop::post_or_keep(target, pair) && target == window::dispatcher_window()) {
    (void)run_loop::run_kept_closures(target);
  }
  return true;
}

}  // namespace qel_platform_windows::canvas
