// Keyframe motions: a list of keyframes and a timing configuration turned
// into an ordinary animation description (timing steps joined in
// sequences, loops and delays), which is then sampled like any other.
// Nothing here runs the animation. Odd keyframe lists are repaired and odd
// settings take their defaults: nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qel_core/animation/description.h"
#include "qel_core/animation/easing.h"

namespace qel_core::animation {

inline constexpr float kDefaultDurationMs = 300.0f;

struct MotionKeyframe {
  bool has_offset = false;
  float offset = 0;
  animation::Easing easing = animation::Easing::inherit();
  float value = 0;
  friend bool operator==(const MotionKeyframe&, const MotionKeyframe&) = default;
};

enum class Direction : uint8_t { Normal = 0, Reverse = 1, Alternate = 2, AlternateReverse = 3 };

struct MotionConfig {
  bool finite = true;
  uint32_t iterations = 1;
  std::optional<float> frame_rate;
  animation::Easing easing;
  float duration_ms = kDefaultDurationMs;
  float delay_ms = 0;
  Direction direction = Direction::Normal;
  friend bool operator==(const MotionConfig&, const MotionConfig&) = default;
};

// One option as the script gave it: missing, a number, a text, or a value
// of another type.
struct OptionValue {
  enum class Type : uint8_t { Missing, Number, Text, Other } type = Type::Missing;
  double number = 0;
  std::string_view text;
  static OptionValue missing() { return {}; }
  static OptionValue of(double n) { return {Type::Number, n, {}}; }
  static OptionValue of(std::string_view t) { return {Type::Text, 0, t}; }
  static OptionValue other() { return {Type::Other, 0, {}}; }
};

// The readers of the options "iterations", "frameRate", "duration",
// "delay" and "direction", with their defaults for what they refuse.
void read_iterations(const OptionValue& v, MotionConfig& config);
std::optional<float> read_frame_rate(const OptionValue& v);
float read_duration(const OptionValue& v);
float read_delay(const OptionValue& v);
Direction read_direction(const OptionValue& v);

struct NormalisedKeyframe {
  float offset = 0;  // in [0, 1], never below an earlier one
  float value = 0;
  animation::Easing easing;
  friend bool operator==(const NormalisedKeyframe&, const NormalisedKeyframe&) = default;
};

std::vector<NormalisedKeyframe> normalise_keyframes(std::span<const MotionKeyframe> keyframes);

// The easing that plays a segment backwards.
animation::Easing reversed(const animation::Easing& e);

// One pass over the keyframes, a sequence; the iteration number decides
// the direction of the alternating directions.
AnimationDescription pass(uint32_t value_id, std::span<const NormalisedKeyframe> keyframes, const MotionConfig& config,
                          uint32_t iteration);

AnimationDescription build(uint32_t value_id, std::span<const MotionKeyframe> keyframes, const MotionConfig& config);
// The keyframes of one node as a composite description: the same as
// `build`, under the name the composite readers use.
inline AnimationDescription keyframes_composite(uint32_t value_id, std::span<const MotionKeyframe> keyframes,
                                                const MotionConfig& config) {
  return build(value_id, keyframes, config);
}

// --- Motions -----------------------------------------------------------------
//
// A motion animates up to nine properties of one element, each through its
// own keyframe track, with one set of timing options and an optional spring
// that replaces the keyframes by a spring to each track's end value.

enum class MotionProperty : uint8_t {
  Opacity = 0,
  TranslateX = 1,
  TranslateY = 2,
  Rotate = 3,
  RotateX = 4,
  RotateY = 5,
  Scale = 6,
  ScaleX = 7,
  ScaleY = 8,
};
inline constexpr size_t kMotionProperties = 9;
// The names, indexed by property code.
inline constexpr std::string_view kMotionPropertyNames[kMotionProperties] = {
    "opacity", "translateX", "translateY", "rotate", "rotateX", "rotateY", "scale", "scaleX", "scaleY"};
std::optional<MotionProperty> find_motion_property(std::string_view name);

struct MotionTrack {
  MotionProperty property = MotionProperty::Opacity;
  std::vector<MotionKeyframe> keyframes;
  friend bool operator==(const MotionTrack&, const MotionTrack&) = default;
};

struct MotionSpring {
  float stiffness = 170.0f;
  float damping = 26.0f;
  float mass = 1.0f;
  friend bool operator==(const MotionSpring&, const MotionSpring&) = default;
};

// At most one track per property, in the order they were first set.
struct MotionSpec {
  std::vector<MotionTrack> tracks;
  MotionConfig timing;
  std::optional<MotionSpring> spring;
  friend bool operator==(const MotionSpec&, const MotionSpec&) = default;
};

// Replaces the property's track, or appends one.
void set_track(MotionSpec& spec, MotionProperty property, std::vector<MotionKeyframe> keyframes);

// The motion as one composite description over the nine target values
// (indexed by property code; 0 names no value): a parallel group that stops
// together, one child per track. Reduced: each value jumps to its track's
// end value. With a spring: a spring drive to the end value. Otherwise the
// track's keyframes with the motion's timing options. A delay of the
// keyframe form is waited once, before the whole group, and not again
// inside each track.
AnimationDescription build_composite(const MotionSpec& motion, std::span<const uint32_t, kMotionProperties> targets,
                                     bool reduced);

}  // namespace qel_core::animation
