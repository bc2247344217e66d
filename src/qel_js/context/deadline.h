// Deadlines of the script host on the monotonic clock of `qel_util::Clock`:
// durations in nanoseconds, and an instant plus a duration that answers none
// instead of wrapping when the sum passes the clock's range.
#pragma once

#include <chrono>
#include <optional>

#include "qel_util/clock.h"

namespace qel_js::inline context::deadline {

using Duration = std::chrono::nanoseconds;
using qel_util::Instant;

// `at` plus `d` (d >= 0); none when the sum passes the last instant.
std::optional<Instant> checked_add(Instant at, Duration d);

}  // namespace qel_js::context::deadline
