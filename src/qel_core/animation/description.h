// An animation description: one node of a composite animation as the
// animation commands carry it, and as keyframe motions build it.
//
// Kinds: 0 a timing step, 1 a timing step with a duration and an optional
// frame rate (what keyframe motions make); 2 a spring step; 3 a decay step;
// 4 a sequence (children played one after another); 5 a parallel group;
// 6 a delay (drives no value); 7 a loop around one inner node (a finite
// count, or endless). Steps of kinds 0 to 3 name the animated value they
// drive.
//
// The script's composite animations arrive in this form too: a drive entry
// becomes a step (`drive_step`, drive.h), and groups and loops keep the
// flags the script gave them (a parallel group stops its children together
// unless told otherwise; a loop resets its child before each iteration
// unless told otherwise).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/animation/easing.h"

namespace qel_core::animation {

enum class DescriptionKind : uint32_t {
  Timing = 0,
  TimedTiming = 1,
  Spring = 2,
  Decay = 3,
  Sequence = 4,
  Parallel = 5,
  Delay = 6,
  Loop = 7,
};

struct AnimationDescription {
  DescriptionKind kind = DescriptionKind::Timing;
  uint32_t value_id = 0;  // kinds 0 to 3
  // Timing steps.
  float target = 0;
  animation::Easing easing;
  float duration_ms = 0;  // also the length of a delay
  float delay_ms = 0;     // timing steps: a wait before the step moves
  std::optional<float> frame_rate;
  // Spring steps.
  uint8_t velocity_given = 0;
  float velocity = 0;
  float stiffness = 0;
  float damping = 0;
  float mass = 0;
  // Decay steps.
  uint8_t clamp = 0;
  float clamp_low = 0;
  float clamp_high = 0;
  float deceleration = 0;
  float bounce = 0;
  // Groups; a loop holds its one inner node here.
  std::vector<AnimationDescription> children;
  std::optional<uint32_t> loop_count;  // loops: none is endless
  bool stop_together = true;           // parallel groups
  bool reset = true;                   // loops

  friend bool operator==(const AnimationDescription&, const AnimationDescription&) = default;
};

}  // namespace qel_core::animation
