// Drivers: what moves one value node of the animation graph over time.
// A timing driver follows an easing curve after an optional wait, a spring
// driver is a damped harmonic oscillator towards its target, a decay driver
// glides from a velocity while slowing exponentially, optionally bouncing
// between two bounds.
//
// Sampling is closed-form: the value at any time follows from the start
// time and the prepared parameters, so a frame costs the same whatever the
// interval since the last one. Time is in seconds (f64), durations and
// delays in milliseconds, velocities in units per second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qel_core/animation/drive.h"

namespace qel_core::animation::driver {

inline constexpr std::string_view kLogTarget = "qel_core::animation::driver";
inline constexpr std::string_view kOutOfRangeFormat =
    "animation parameters out of range ({}): replaced by ones it can run (a spring that cannot move jumps to its "
    "target)";

// The state of a running driver, kept inside its value node.
struct DriverState {
  std::optional<double> start;        // taken at the first sample when unknown
  std::optional<double> last_sample;
  DriveConfig config;                 // prepared: always one it can run
  std::int32_t request = 0;           // negative: an id internal to the graph
  float from = 0;                     // the node's value when prepared
  float velocity = 0;                 // spring: initial; decay: current segment's
  bool first_sample = false;          // set by the first sample, cleared by the stall check
};

struct Sample {
  float value = 0;
  float velocity = 0;
  bool finished = false;
};

// Whether the config can run as given.
bool in_range(const DriveConfig& config);
// The config as the out-of-range warning shows it, e.g.
// "Spring { to: 1.0, stiffness: 0.0, damping: 10.0, mass: 1.0, velocity: None, frame_rate: None }".
std::string diagnostic(const DriveConfig& config);
// Logs the out-of-range warning for a config that cannot run; changes nothing.
void check_config(const DriveConfig& config);

// A driver from `value` (the node's value without offset) and its current
// velocity; start and last-sample times unknown.
DriverState prepare(const DriveConfig& config, std::int32_t request, float value, float velocity);

// The driver's value and velocity at `now`; updates its times and, for a
// bouncing decay, its segment.
Sample sample(DriverState& state, double now);

// When the driver is expected to end, for frame pacing: (known, time).
std::pair<bool, double> deadline(const DriverState& state, double now);

// The time a timing driver ends at, when its start is known.
std::optional<double> timing_end(const DriverState& state);

}  // namespace qel_core::animation::driver
