// The progress of one timed transition of a view property: a delay, a
// duration and a timing curve, sampled on the caller's clock. The UI
// thread's view animator samples one record per animated channel each
// frame and mixes the property's values with the result.
#pragma once

#include <cstdint>
#include <variant>

namespace qel_core::transition {

struct LinearCurve {};
// The curve from (0, 0) to (1, 1) through the two control points.
struct BezierCurve {
  float x1 = 0, y1 = 0, x2 = 1, y2 = 1;
};
// A damped oscillation fitted to the duration: it comes within 0.1 % of
// its end as the duration ends.
struct DampedEase {
  float damping_ratio = 1;
};
// A physical spring, played over its settling time stretched or squeezed
// into the duration.
struct SpringCurve {
  float stiffness = 0, damping = 0, mass = 1;
};
using TimingCurve = std::variant<LinearCurve, BezierCurve, DampedEase, SpringCurve>;

struct TransitionTiming {
  // Seconds on the caller's clock; unset until the first sample, which
  // takes its time as the start.
  bool started = false;
  double start = 0;
  TimingCurve curve = LinearCurve{};
  float delay = 0;     // seconds
  float duration = 0;  // seconds after the delay
};

enum class Phase : uint8_t { Running = 0, Finished = 1, Delayed = 2 };

struct Sample {
  Phase phase = Phase::Running;
  float value = 0;
  friend bool operator==(const Sample&, const Sample&) = default;
};

// The phase and curve value at `now` (seconds): 0 while delayed, 1 once
// finished. A spring's value may pass 1 before the duration ends.
Sample sample(TransitionTiming& timing, double now);

// The curve's value at progress p in [0, 1].
float curve_value(const TimingCurve& curve, float p);

}  // namespace qel_core::transition
