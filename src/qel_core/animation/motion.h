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

}  // namespace qel_core::animation
