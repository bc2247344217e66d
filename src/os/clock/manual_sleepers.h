// The deadlines that threads sleep towards on a ManualClock.
//
// A driver that moves a manual clock by hand needs to know where the next
// sleeper wakes, so that it stops there and lets the woken thread act
// before moving on, as real time would. The clock records each finite
// sleep while it lasts; this asks for the earliest one still ahead.
#pragma once

#include <optional>

#include "os/clock/source.h"

namespace os::clock {

// The earliest deadline, after the clock's now, of the threads asleep in
// `clock.wait_until`; none when no such sleep is in progress. A sleeper whose
// deadline the clock has reached is waking and no longer counts.
std::optional<Instant> first_sleeper_deadline(const ManualClock& clock);

}  // namespace os::clock
