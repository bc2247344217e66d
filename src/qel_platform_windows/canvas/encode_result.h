// The encode-result closure: an offscreen canvas's encoded PNG (or the
// error text of a failed encoding) on its way from the encoding thread to
// the UI thread that asked for it.
//
// The result is posted as a closure to that UI thread's dispatcher window.
// Its state carries the requesting surface's key, not the surface, so a
// surface released meanwhile is simply not found: the bytes are freed and
// the engine hears nothing. A found surface's engine receives the element
// event `onCanvasImage` for node 1 with the canvas-image value. A result
// whose post fails is not lost, since the script waits for it: posted from
// the UI thread itself it is delivered at once; from the encoding thread it
// is kept until that UI thread's next drain (run_loop::post_or_keep).
#pragma once

#include <cstdint>
#include <vector>

#include "os/window/window.h"
#include "qel_platform_windows/run_loop/closure.h"

namespace qel_platform_windows::canvas {

// The result kinds: the bytes are an error message, or the encoded file.
inline constexpr uint64_t kResultError = 1;
inline constexpr uint64_t kResultFile = 2;

// The closure's state, in this order.
struct EncodeResultState {
  uint64_t result_kind = 0;
  std::vector<uint8_t> bytes;
  uint64_t surface_key = 0;
  uint32_t request_id = 0;
};

// Frees the state's bytes (destroying the state) without delivering it.
void drop_encode_result(void* state);
// UI thread: sends the result to the engine of the surface with its key,
// when that surface still lives; consumes the state.
void deliver_encode_result(void* state);

inline constexpr run_loop::ClosureOps kEncodeResultOps{&drop_encode_result, sizeof(EncodeResultState),
                                                       alignof(EncodeResultState), &deliver_encode_result};

// Posts the result to `target` (a UI thread's dispatcher window); with no
// target the bytes are freed and nothing is posted. False only then: with a
// target the result is posted, delivered or kept for the next drain.
bool post_encode_result(os::window::Hwnd target, EncodeResultState result);

}  // namespace qel_platform_windows::canvas
