// The Slider's value model, pure: the normalised scale of the props
// (`ScaleConfig`), clamping, snapping to the step grid with the rounding
// that removes the step arithmetic's floating error, the mapping between
// values and track positions (linear or logarithmic), the displayed value
// (clamped, a range in ascending order), the keyboard and accessibility
// steps, the value side of a pointer gesture and the accessibility text.
//
// Thumb 1 is the thumb of a single value and the end thumb of a range;
// thumb 0 the start thumb of a range. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qel_core/messages/prop_values.h"

namespace qel_base::slider {

using qel_core::messages::SliderScale;
using qel_core::messages::SliderValue;

inline constexpr uint8_t kStartThumb = 0;
inline constexpr uint8_t kEndThumb = 1;

// min and max finite with min <= max; step 0 means no snapping; the
// logarithmic scale only when asked for and 0 < min < max.
struct ScaleConfig {
  double min = 0;
  double max = 100;
  double step = 1;
  bool logarithmic = false;
  friend bool operator==(const ScaleConfig&, const ScaleConfig&) = default;
};
ScaleConfig scale_config(double min, double max, double step, SliderScale scale);

// NaN gives min; any other number the nearest of min, x and max.
double clamp(const ScaleConfig& config, double x);
// The value at track position p (clamped to [0, 1], NaN as 0), clamped.
double value_at(const ScaleConfig& config, double p);
// The track position of value v (clamped first), in [0, 1]; 0 when
// min >= max.
double position_of(const ScaleConfig& config, double v);
// The nearest grid value (halfway goes up; the last step may be shorter),
// rounded to the decimal places of the step and of min.
double snap(const ScaleConfig& config, double x);

// The value as shown: clamped, a range in ascending order.
SliderValue displayed(const ScaleConfig& config, const SliderValue& value);
// The thumb's number of a value: thumb 0 the start (or the single value),
// thumb 1 the end (or the single value).
double thumb_value(const SliderValue& value, uint8_t thumb);

enum class SliderAction : uint8_t { Increment = 0, Decrement = 1, PageUp = 2, PageDown = 3, Home = 4, End = 5 };

// The value after a discrete step of `thumb` from the displayed `shown`;
// none when it would not change. A thumb of a range stops at the other.
std::optional<SliderValue> step_value(const ScaleConfig& config, const SliderValue& shown, uint8_t thumb,
                                      SliderAction action);

// The progress of one pointer gesture.
enum class DragKind : uint8_t { Single = 0, Range = 1, None = 2 };
struct DragState {
  DragKind kind = DragKind::None;
  double first = 0;
  double second = 0;
  // The distance along the axis from the track's start edge to where the
  // gesture began.
  double origin = 0;
  bool moves_end = false;
  bool moved = false;
  // A range whose thumbs sat together when a thumb was pressed: the thumb
  // that moves is chosen by the first move's direction.
  bool undecided = false;
};

// The gesture state at its beginning: on the track at distance `h` from
// the start edge of a track `length` long (the thumb on whose side of the
// midpoint between the thumbs it falls; the end thumb on it), or on a
// thumb (origin at the thumb, so the value does not jump).
DragState press_track(const ScaleConfig& config, const SliderValue& shown, double h, double length);
DragState press_thumb(const ScaleConfig& config, const SliderValue& shown, uint8_t thumb, double length);
// The thumb a gesture moves.
uint8_t drag_thumb(const DragState& state);
// The gesture's value as last set.
SliderValue drag_value(const DragState& state);

// One move by `delta` along the axis since the start (towards larger
// values): updates `state` and gives the new value when the snapped value
// changed. Nothing without a gesture or on a track of no length.
std::optional<SliderValue> drag_to(const ScaleConfig& config, DragState& state, double delta, double length);

// The value written with the decimal places of the step and of min, the
// trailing zeros (and point) dropped, "-0" as "0".
std::string value_text(const ScaleConfig& config, double value);

}  // namespace qel_base::slider
