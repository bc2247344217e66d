// Drive configurations: the parameters of one drive that moves an animated
// value towards a target, as the script's `timing`, `spring` and `decay`
// configurations give them, and as a `Drive` animation operation carries
// them to the UI thread's graph.
//
// Only names, types and defaults are fixed here: the numbers are not
// validated (a stiffness of 0 stays 0). The graph that runs a drive
// replaces what it cannot run with. Durations and delays are milliseconds,
// velocities units per second.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "qel_core/animation/description.h"
#include "qel_core/animation/easing.h"

namespace qel_core::animation {

inline constexpr float kTimingDefaultMs = 300.0f;
inline constexpr float kSpringDefaultStiffness = 170.0f;
inline constexpr float kSpringDefaultDamping = 26.0f;
inline constexpr float kSpringDefaultMass = 1.0f;
inline constexpr float kDecayDefaultDeceleration = 0.998f;

// Along an easing curve, after an optional wait.
struct TimingDrive {
  float to = 0;
  float duration_ms = kTimingDefaultMs;
  Easing easing = Easing::preset(Kind::EaseInOut);
  float delay_ms = 0;
  std::optional<float> frame_rate;
  friend bool operator==(const TimingDrive&, const TimingDrive&) = default;
};

// A damped spring towards `to`.
struct SpringDrive {
  float to = 0;
  float stiffness = kSpringDefaultStiffness;
  float damping = kSpringDefaultDamping;
  float mass = kSpringDefaultMass;
  std::optional<float> velocity;
  std::optional<float> frame_rate;
  friend bool operator==(const SpringDrive&, const SpringDrive&) = default;
};

// Exponential slow-down from a velocity, optionally held inside
// [clamp.first, clamp.second] (bouncing off its ends by `bounce`).
struct DecayDrive {
  std::optional<float> velocity;
  float deceleration = kDecayDefaultDeceleration;
  std::optional<std::pair<float, float>> clamp;
  float bounce = 0;
  std::optional<float> frame_rate;
  friend bool operator==(const DecayDrive&, const DecayDrive&) = default;
};

// The alternatives in the order timing, spring, decay.
using DriveConfig = std::variant<TimingDrive, SpringDrive, DecayDrive>;

// The drive as one step of an animation description (kinds 0, 2 and 3),
// driving the value `value_id`.
AnimationDescription drive_step(const DriveConfig& config, uint32_t value_id);

}  // namespace qel_core::animation
