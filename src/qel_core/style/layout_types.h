// The value types that style declarations hand to the flexbox and grid
// layout engine: dimensions, length-percentage(-auto) and grid track sizing.
//
// These mirror the layout engine's own value types (qel_layout), which do not
// yet offer the content-size keywords or grid tracks; they keep the same
// compact shape (a kind byte and a 32-bit float) so that switching the
// declarations over to the engine's types changes no caller. Lengths are
// pixels; percentages are fractions (50% is 0.5).
#pragma once

#include <cstdint>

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

}  // namespace qel_core::style
