#include "qel_platform_windows/canvas/encode_result.h"

#include <utility>

#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::canvas {

void drop_encode_result(void* state) { static_cast<EncodeResultState*>(state)->~EncodeResultState(); }

void deliver_encode_result(void* state) {
  auto* result = static_cast<EncodeResultState*>(state);
  EncodeResultState taken = std::move(*result);
  result->~EncodeResultState();
  surface::SurfaceRef surface = surface::surface_for_window(taken.surface_key);
  if (!surface) return;
  surface::send_engine_event(
      *surface, qel_core::node_id::kRootNode, qel_core::event_kind::EventKind::CanvasImage,
      qel_core::element_event::CanvasImage{taken.result_kind, std::move(taken.bytes), taken.request_id});
}

bool post_encode_result(os::window::Hwnd target, EncodeResultState result) {
  if (!target) return false;
  return run_loop::post_closure(target, run_loop::box_state(std::move(result), kEncodeResultOps)).has_value();
}

}  // namespace qel_platform_windows::canvas
