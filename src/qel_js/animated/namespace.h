// The `Animated` namespace of `qel/animated`: composites built without
// being started (`timing`, `spring`, `decay`, `sequence`, `parallel`,
// `stagger`, `delay`, `loop`, `keyframes`), the functional forms of the
// derived nodes, and the two samplers that run a spring or decay driver to
// its end on the engine thread and answer its values.
//
// A group's `children` and a loop's `child` are the description objects of
// the composites given, not copies; the op decoder reads them when the
// outer composite starts.
//
// Engine thread only, inside script calls.
#pragma once

#include <cstdint>

#include "quickjs.h"

namespace qel_js::animated {

// A new object holding the namespace functions.
JSValue animated_namespace(JSContext* ctx);

// The samplers' step for a frame rate: 1 / clamp(rate, 1, 1000) seconds, at
// least 0.0001 (a NaN rate gives 0.0001).
double sample_step(double frame_rate);
inline constexpr int kMaxSamples = 3600;

// Where `stagger` starts: the first, the last, the middle, or an index.
enum class StaggerFrom : uint8_t { First, Last, Center, Index };
// How many steps element `i` of `count` waits (the middle computed in single
// precision, so 4 elements from the centre wait 1, 0, 0, 1).
uint32_t stagger_distance(uint32_t i, uint32_t count, StaggerFrom mode, uint32_t index);

}  // namespace qel_js::animated
