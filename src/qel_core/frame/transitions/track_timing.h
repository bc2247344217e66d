// The timing of one view animation track under a layout transition: the
// curve the view animator evaluates (the named easings as cubic Béziers)
// and a definite delay and duration, a spring's taken from its physics
// rather than from the transition.
#pragma once

#include <cstdint>
#include <variant>

#include "qel_core/records/view_update.h"

namespace qel_core::frame::transitions {

struct LinearCurve {
  friend bool operator==(const LinearCurve&, const LinearCurve&) = default;
};

using TrackCurve = std::variant<LinearCurve, records::BezierCurve, records::SpringCurve, records::FittedSpringCurve>;

struct TrackTiming {
  // 0 for a track that starts; the animator that runs it keeps its own
  // values here.
  std::uint64_t state = 0;
  TrackCurve curve;
  float delay_ms = 0;     // never negative
  float duration_ms = 0;  // never negative
  friend bool operator==(const TrackTiming&, const TrackTiming&) = default;
};

// Ease in (0.42, 0, 1, 1), ease out (0, 0, 0.58, 1), and ease in and out
// as well as the keyboard's curve (0.42, 0, 0.58, 1) become Béziers; the
// others keep their own form. A spring lasts its settling time, whatever
// the transition's duration; negative or NaN times become 0.
TrackTiming track_timing(const records::LayoutTransition& transition);

}  // namespace qel_core::frame::transitions
