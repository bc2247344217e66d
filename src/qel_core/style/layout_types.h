// The value types that style declarations hand to the flexbox and grid
// layout engine: dimensions, length-percentage(-auto) and grid track sizing.
//
// These mirror the layout engine's own value type, qel_layout::Length (a
// kind byte and a 32-bit float: pixels, percent, auto), in the same compact
// shape. The engine's type has no content-size keywords (min-content,
// max-content, fit-content) yet, so declarations carry these types, and
// to_layout_length hands over the forms that the engine has. When the engine
// gains the missing forms, these become aliases of its types. Lengths are
// pixels; percentages are fractions.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_layout/style.h"

namespace qel_core::style {

enum class DimensionKind : uint8_t { Length, Percent, Auto, MinContent, MaxContent, FitContent };

// width, height, flex-basis: a length, a percentage, auto or a content size.
struct Dimension {
  DimensionKind kind = DimensionKind::Auto;
  float value = 0.0f;

  static constexpr Dimension length(float px) { return {DimensionKind::Length, px}; }
  static constexpr Dimension percent(float fraction) { return {DimensionKind::Percent, fraction}; }
  static constexpr Dimension automatic() { return {DimensionKind::Auto, 0.0f}; }
  static constexpr Dimension min_content() { return {DimensionKind::MinContent, 0.0f}; }
  static constexpr Dimension max_content() { return {DimensionKind::MaxContent, 0.0f}; }
  static constexpr Dimension fit_content() { return {DimensionKind::FitContent, 0.0f}; }
  friend constexpr bool operator==(const Dimension&, const Dimension&) = default;
};

enum class LengthPercentageAutoKind : uint8_t { Length, Percent, Auto };

// Insets, margins, min and max sizes.
struct LengthPercentageAuto {
  LengthPercentageAutoKind kind = LengthPercentageAutoKind::Auto;
  float value = 0.0f;

  static constexpr LengthPercentageAuto length(float px) {
    return {LengthPercentageAutoKind::Length, px};
  }
  static constexpr LengthPercentageAuto percent(float fraction) {
    return {LengthPercentageAutoKind::Percent, fraction};
  }
  static constexpr LengthPercentageAuto automatic() {
    return {LengthPercentageAutoKind::Auto, 0.0f};
  }
  friend constexpr bool operator==(const LengthPercentageAuto&,
                                   const LengthPercentageAuto&) = default;
};

enum class LengthPercentageKind : uint8_t { Length, Percent };

// Paddings and gaps.
struct LengthPercentage {
  LengthPercentageKind kind = LengthPercentageKind::Length;
  float value = 0.0f;

  static constexpr LengthPercentage length(float px) { return {LengthPercentageKind::Length, px}; }
  static constexpr LengthPercentage percent(float fraction) {
    return {LengthPercentageKind::Percent, fraction};
  }
  friend constexpr bool operator==(const LengthPercentage&, const LengthPercentage&) = default;
};

// One side of a grid track size
// (https://www.w3.org/TR/css-grid-1/#track-sizing): Fr only as a maximum,
// FitContentLength and FitContentPercent only as the maximum of
// fit-content().
enum class TrackBreadthKind : uint8_t {
  Length,
  Percent,
  Fr,
  Auto,
  MinContent,
  MaxContent,
  FitContentLength,
  FitContentPercent,
};

struct TrackBreadth {
  TrackBreadthKind kind = TrackBreadthKind::Auto;
  float value = 0.0f;
  friend constexpr bool operator==(const TrackBreadth&, const TrackBreadth&) = default;
};

struct TrackSize {
  TrackBreadth min;
  TrackBreadth max;
  friend constexpr bool operator==(const TrackSize&, const TrackSize&) = default;
};

// The engine's length of a declared length-percentage-auto or
// length-percentage (a fraction becomes percent).
constexpr qel_layout::Length to_layout_length(LengthPercentageAuto v) {
  switch (v.kind) {
    case LengthPercentageAutoKind::Length: return qel_layout::Length::px(v.value);
    case LengthPercentageAutoKind::Percent: return qel_layout::Length::percent(v.value);
    case LengthPercentageAutoKind::Auto: break;
  }
  return qel_layout::Length::automatic();
}
constexpr qel_layout::Length to_layout_length(LengthPercentage v) {
  if (v.kind == LengthPercentageKind::Percent) return qel_layout::Length::percent(v.value);
  return qel_layout::Length::px(v.value);
}
// Nothing for the content-size keywords, which the engine's length lacks.
constexpr std::optional<qel_layout::Length> to_layout_length(Dimension v) {
  switch (v.kind) {
    case DimensionKind::Length: return qel_layout::Length::px(v.value);
    case DimensionKind::Percent: return qel_layout::Length::percent(v.value);
    case DimensionKind::Auto: return qel_layout::Length::automatic();
    case DimensionKind::MinContent:
    case DimensionKind::MaxContent:
    case DimensionKind::FitContent: break;
  }
  return std::nullopt;
}

}  // namespace qel_core::style
