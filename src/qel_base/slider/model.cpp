/*
 * Turns key steps and pointer moves into slider values within the scale's range. `scale_config`
 * comes first: the other functions rely on its ordered, finite bounds and on a step that is never
 * negative. A gesture begins in `press_track` or `press_thumb`, which note its origin in a
 * `DragState`, and `drag_to` works out each value from that origin and the whole distance moved,
 * so rounding does not add up. Key steps go through `step_value`. The only state between calls is
 * the `DragState`, which the caller holds.
 */
#include "qel_base/slider/model.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "qel_base/popup/values.h"

namespace qel_base::slider {

namespace {

double clamp01(double p) {
  // `std::clamp` would hand NaN back, since both its comparisons are false.
  if (std::isnan(p)) return 0;
  return std::clamp(p, 0.0, 1.0);
}

// The grid starts at min, so min's decimals count too: min 0.25 with step 0.5 gives 0.75, which
// needs two places.
int places(const ScaleConfig& config) {
  return std::max(number::decimal_places(config.step), number::decimal_places(config.min));
}

// Within a billionth of a step of its grid value counts as on the grid.
bool off_grid(const ScaleConfig& config, double c) {
  return std::abs(snap(config, c) - c) > config.step * 1e-9;
}

// Without a step it moves by a hundredth of the range. A value off the grid first goes to its
// nearest grid value if that lies in the direction asked for: with min 0 and step 10, 17 goes up
// to 20, not 30.
double increment(const ScaleConfig& config, double e, double direction) {
  const double c = clamp(config, e);
  if (config.step <= 0) return clamp(config, c + direction * (config.max - config.min) * 0.01);
  const double on_grid = snap(config, c);
  if (off_grid(config, c) && (direction > 0 ? on_grid > c : on_grid < c)) return on_grid;
  return snap(config, c + direction * config.step);
}

double page(const ScaleConfig& config, double e, double direction) {
  const double g = clamp(config, e);
  const double f = snap(config, value_at(config, position_of(config, g) + direction * 0.1));
  // On a coarse grid a tenth of the track can snap back to the same value, and the key would seem
  // dead. On 0 to 4 with step 1, 2 pages to 2.4, which snaps to 2, so a single step to 3 is taken.
  if (f == snap(config, g)) return increment(config, g, direction);
  return f;
}

// The value of a range with one thumb moved to `f`, stopped at the other.
SliderValue with_thumb(const SliderValue& value, uint8_t thumb, double f) {
  if (!value.range) return SliderValue{false, f, 0};
  if (thumb == kEndThumb) return SliderValue{true, value.first, std::max(value.first, f)};
  return SliderValue{true, std::min(f, value.second), value.second};
}

// A gesture from the shown value, begun at `origin`.
DragState begun(const SliderValue& shown, double origin) {
  DragState state;
  state.kind = shown.range ? DragKind::Range : DragKind::Single;
  state.first = shown.first;
  state.second = shown.second;
  state.origin = origin;
  return state;
}

}  // namespace

ScaleConfig scale_config(double min, double max, double step, SliderScale scale) {
  ScaleConfig out;
  out.min = std::isfinite(min) ? min : 0;
  // Tested against the already repaired min, so the order of these lines matters. An unusable max
  // collapses the range to the single value min.
  out.max = std::isfinite(max) && max >= out.min ? max : out.min;
  out.step = std::isfinite(step) && step > 0 ? step : 0;
  // The strict bounds keep `position_of` from taking the logarithm of a ratio with zero, or
  // dividing by log(1) = 0.
  out.logarithmic = scale == SliderScale::Logarithmic && 0 < out.min && out.min < out.max;
  return out;
}

double clamp(const ScaleConfig& config, double x) {
  if (std::isnan(x)) return config.min;
  return std::clamp(x, config.min, config.max);
}

double value_at(const ScaleConfig& config, double p) {
  p = clamp01(p);
  const double raw = config.logarithmic ? config.min * std::pow(config.max / config.min, p)
                                        : config.min + p * (config.max - config.min);
  // Clamped again because `pow` can land slightly outside the bounds at the ends.
  return clamp(config, raw);
}

double position_of(const ScaleConfig& config, double v) {
  v = clamp(config, v);
  if (config.min >= config.max) return 0;
  const double p = config.logarithmic ? std::log(v / config.min) / std::log(config.max / config.min)
                                      : (v - config.min) / (config.max - config.min);
  return clamp01(p);
}

double snap(const ScaleConfig& config, double x) {
  const double v = clamp(config, x);
  if (config.step <= 0) return v;
  const double lo = std::floor((v - config.min) / config.step) * config.step + config.min;
  // The last step is cut at max: on 0 to 25 with step 10, 23 lies between 20 and 25 and snaps to
  // 25.
  const double hi = std::min(lo + config.step, config.max);
  double out = v - lo < hi - v ? lo : hi;
  // Removes the floating error of the sums above: with step 0.1, 0.29 picks 0.2 + 0.1 =
  // 0.30000000000000004, which becomes 0.3.
  const double scale = std::pow(10.0, places(config));
  out = std::round(out * scale) / scale;
  // With enough decimal places the power of ten overflows to infinity and the division gives NaN.
  if (std::isnan(out)) return config.min;
  return clamp(config, out);
}

SliderValue displayed(const ScaleConfig& config, const SliderValue& value) {
  if (!value.range) return SliderValue{false, clamp(config, value.first), 0};
  const double a = clamp(config, value.first);
  const double b = clamp(config, value.second);
  return SliderValue{true, std::min(a, b), std::max(a, b)};
}

double thumb_value(const SliderValue& value, uint8_t thumb) {
  return value.range && thumb == kEndThumb ? value.second : value.first;
}

std::optional<SliderValue> step_value(const ScaleConfig& config, const SliderValue& shown, uint8_t thumb,
                                      SliderAction action) {
  const double e = thumb_value(shown, thumb);
  double f = e;
  switch (action) {
    case SliderAction::Increment: f = increment(config, e, 1); break;
    case SliderAction::Decrement: f = increment(config, e, -1); break;
    case SliderAction::PageUp: f = page(config, e, 1); break;
    case SliderAction::PageDown: f = page(config, e, -1); break;
    case SliderAction::Home: f = config.min; break;
    case SliderAction::End: f = config.max; break;
  }
  // Home and End stop at the other thumb: Home on the end thumb of 20 to 60 gives 20 to 20.
  const SliderValue next = with_thumb(shown, thumb, f);
  if (next == shown) return std::nullopt;
  return next;
}

DragState press_track(const ScaleConfig& config, const SliderValue& shown, double h, double length) {
  DragState state = begun(shown, h);
  // The midpoint is taken between track positions, not values, so it is also right on a
  // logarithmic scale. Thumbs at 0.25 and 0.75 of a 200 long track split it at 100.
  state.moves_end = !shown.range ||
                    h >= length * (position_of(config, shown.first) + position_of(config, shown.second)) / 2;
  return state;
}

DragState press_thumb(const ScaleConfig& config, const SliderValue& shown, uint8_t thumb, double length) {
  DragState state = begun(shown, position_of(config, thumb_value(shown, thumb)) * length);
  state.moves_end = thumb == kEndThumb;
  state.undecided = shown.range && shown.first == shown.second;
  return state;
}

uint8_t drag_thumb(const DragState& state) { return state.moves_end ? kEndThumb : kStartThumb; }

SliderValue drag_value(const DragState& state) {
  return SliderValue{state.kind == DragKind::Range, state.first, state.kind == DragKind::Range ? state.second : 0};
}

std::optional<SliderValue> drag_to(const ScaleConfig& config, DragState& state, double delta, double length) {
  // Written as a negated comparison so that a NaN length is turned away too.
  if (state.kind == DragKind::None || !(length > 0)) return std::nullopt;
  const double v = snap(config, value_at(config, (state.origin + delta) / length));
  bool changed = false;
  if (state.kind == DragKind::Single) {
    changed = v != state.first;
    state.first = v;
  } else {
    double start = state.first;
    double end = state.second;
    // Thumbs together at 40: a first move to 42 takes the end thumb, one to 38 the start thumb.
    // While the value stays at 40 the choice remains open.
    if (state.undecided && v != start) {
      state.moves_end = v > start;
      (state.moves_end ? end : start) = v;
      state.undecided = false;
    } else if (state.moves_end) {
      end = std::max(start, v);
    } else {
      start = std::min(v, end);
    }
    changed = start != state.first || end != state.second;
    state.first = start;
    state.second = end;
  }
  // Set even when the snapped value stays the same, so it records that a move came, not that the
  // value changed.
  state.moved = true;
  if (!changed) return std::nullopt;
  return drag_value(state);
}

std::string value_text(const ScaleConfig& config, double value) {
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places(config));
  std::string text(buffer, written.ec == std::errc{} ? written.ptr : buffer);
  // Only zeros after a point may go: 2.50 becomes 2.5, but 100 has to keep its zeros.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

}  // namespace qel_base::slider
