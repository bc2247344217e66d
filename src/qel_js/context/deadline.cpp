/*
 * Adds the raw nanosecond counts with an overflow check, because plain signed overflow would be
 * undefined behaviour.
 */
#include "qel_js/context/deadline.h"

namespace qel_js::inline context::deadline {

std::optional<Instant> checked_add(Instant at, Duration d) {
  Duration::rep sum = 0;
  if (__builtin_add_overflow(at.time_since_epoch().count(), d.count(), &sum)) return std::nullopt;
  return Instant{Duration{sum}};
}

}  // namespace qel_js::context::deadline
