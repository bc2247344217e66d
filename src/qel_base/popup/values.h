// Small value helpers of the popup module that other components share:
// the decimal places a number needs, durations from seconds, and the
// marking of classes as important ("!") for a phase of a popup.
#pragma once

#include <string>
#include <string_view>

#include "qel_core/records/time.h"

namespace qel_base::number {

// The places after the point needed to write `x`: the first k in 0..9 for
// which |x| * 10^k (by repeated multiplication) lies within 1e-9 * max(1, y)
// of a whole number; 10 when none does; 0 for an infinite or NaN `x`.
int decimal_places(double x);

}  // namespace qel_base::number

namespace qel_base::time {

// Whole seconds and nanoseconds, rounded to the nearest nanosecond. The
// caller keeps negative, NaN and too large values out: such a value gives
// a zero duration here.
qel_core::records::Duration duration_from_secs_f64(double seconds);

}  // namespace qel_base::time

namespace qel_base::popup {

// The classes of `text`, split at Unicode white space (empty pieces
// skipped), each marked important: a class that ends with "!" or whose
// last variant segment (after its last ":") starts with "!" stays as it
// is; "!" is appended to every other. Joined with single spaces.
std::string important_classes(std::string_view text);

}  // namespace qel_base::popup
