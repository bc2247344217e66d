// Time as the program reads it: a monotonic Instant for deadlines and
// intervals, and wall-clock SystemTime for what is shown or stored.
//
// Code that measures time takes a `const Clock&` so that tests can hand it a
// ManualClock and move time by hand instead of sleeping. These are the
// operating-system layer's clock sources under the names the engine side
// uses: one ManualClock drives the engine's timers and the UI side's queues,
// waits and blanks alike (os/clock/source.h; its library sits below this
// one, so the alias adds no cycle to the library graph).
#pragma once

#include "os/clock/source.h"

namespace qel_util {

using Instant = os::clock::Instant;
using SystemTime = os::clock::SystemTime;
using Clock = os::clock::Source;
using RealClock = os::clock::RealSource;
using ManualClock = os::clock::ManualClock;

// The process's real clock.
inline const Clock& real_clock() { return os::clock::real_source(); }

}  // namespace qel_util
