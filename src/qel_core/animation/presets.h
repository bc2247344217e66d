// The built-in animation presets: the 38 motion presets that a motion given
// by name resolves to, and the one JSON document that the script's
// animation module turns into its constant exports (layout-animation
// presets, their types and properties, the easing curves, the motions).
// Beside them, the reading of a spring configuration that a component
// receives as a JSON prop.
//
// The tables are constant; the document is built on each call and cached
// by its caller.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qel_core/animation/easing.h"
#include "qel_core/animation/motion.h"
#include "qel_util/json.h"

namespace qel_core::animation {

enum class MotionKind : uint8_t { Enter = 0, Exit = 1, Attention = 2, Loop = 3 };

struct PresetKeyframe {
  float offset;
  float value;
};
struct PresetTrack {
  MotionProperty property;
  std::span<const PresetKeyframe> keyframes;
};
struct MotionPreset {
  std::string_view name;
  MotionKind kind;
  float duration_ms;
  Easing easing;
  bool forever;  // else once
  Direction direction;
  std::span<const PresetTrack> tracks;
};

std::span<const MotionPreset> motion_presets();
// Matched exactly ("fadein" is no preset).
const MotionPreset* find_motion_preset(std::string_view name);

// The preset as an owned motion: every keyframe with its offset and no
// easing of its own; delay 0, no frame rate, no spring.
MotionSpec instantiate_preset(const MotionPreset& preset);

// The document with the keys "curves", "motions", "presets", "properties"
// and "types". Numbers are written from f32; a non-finite one as null.
qel_util::JsonValue presets_json();
// One of the document's entries, made alone; null for another key.
qel_util::JsonValue presets_json_entry(std::string_view key);
// One preset as the document's "motions" entry holds it.
qel_util::JsonValue motion_preset_json(const MotionPreset& preset);

// --- Spring props ----------------------------------------------------------------

struct SpringConfig {
  std::optional<float> velocity;
  std::optional<float> frame_rate;  // only a finite rate above 0
  float stiffness = 170.0f;
  float damping = 26.0f;
  float mass = 1.0f;
  friend bool operator==(const SpringConfig&, const SpringConfig&) = default;
};

// What a component's prop converter is given for one prop: its current
// value (or the error text that reading it gave) and a short text naming
// the kind of value the script passed.
class PropValueReader {
 public:
  virtual ~PropValueReader() = default;
  virtual std::expected<qel_util::JsonValue, std::string> json_value() const = 0;
  virtual std::string describe() const = 0;
};

inline constexpr const char* kExpectedShape = "expected {}, got {}";
inline constexpr const char* kSpringShape = "a spring: `{ stiffness, damping, mass }`";

// A spring prop: an object whose number members override the defaults
// (members of other types are ignored); any other value fails with
// kExpectedShape. A reader's error text is passed on unchanged.
std::expected<SpringConfig, std::string> spring_from_json(const PropValueReader& reader);

}  // namespace qel_core::animation
