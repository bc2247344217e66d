// The value types that style declarations hand to the flexbox and grid
// layout engine: dimensions, length-percentage(-auto) and grid track sizing.
//
// Dimension and TrackBreadth hold what the layout engine's qel_layout::Length
// and qel_layout::TrackBreadth hold, in the same compact shape (a kind byte
// and a 32-bit float); DimensionKind's values are the engine's LengthKind
// values. The declarations keep their own names for the kinds, and the
// to_layout_* / from_layout_* conversions below go both ways without loss.
// Lengths are pixels; percentages are fractions.
#pragma once

#include <cstdint>

#include "qel_layout/style.h"

namespace qel_core::style {

enum class DimensionKind : uint8_t {
  Length = uint8_t(qel_layout::LengthKind::pixels),
  Percent = uint8_t(qel_layout::LengthKind::percent),
  Auto = uint8_t(qel_layout::LengthKind::automatic),
  MinContent = uint8_t(qel_layout::LengthKind::min_content),
  MaxContent = uint8_t(qel_layout::LengthKind::max_content),
  FitContent = uint8_t(qel_layout::LengthKind::fit_content),
};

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
// Every dimension, the content-size keywords included, is an engine length.
constexpr qel_layout::Length to_layout_length(Dimension v) {
  return {qel_layout::LengthKind(uint8_t(v.kind)), v.value};
}
constexpr Dimension from_layout_length(qel_layout::Length v) {
  return {DimensionKind(uint8_t(v.kind)), v.value};
}
static_assert(sizeof(Dimension) == sizeof(qel_layout::Length));

constexpr qel_layout::TrackBreadth to_layout_track_breadth(TrackBreadth v) {
  using E = qel_layout::TrackBreadth;
  switch (v.kind) {
    case TrackBreadthKind::Length: return E::px(v.value);
    case TrackBreadthKind::Percent: return E::percent(v.value);
    case TrackBreadthKind::Fr: return E::fr(v.value);
    case TrackBreadthKind::Auto: break;
    case TrackBreadthKind::MinContent: return E::min_content();
    case TrackBreadthKind::MaxContent: return E::max_content();
    case TrackBreadthKind::FitContentLength: return E::fit_content(v.value, false);
    case TrackBreadthKind::FitContentPercent: return E::fit_content(v.value, true);
  }
  return E::automatic();
}
constexpr TrackBreadth from_layout_track_breadth(qel_layout::TrackBreadth v) {
  using K = qel_layout::TrackBreadthKind;
  switch (v.kind) {
    case K::pixels: return {TrackBreadthKind::Length, v.value};
    case K::percent: return {TrackBreadthKind::Percent, v.value};
    case K::fr: return {TrackBreadthKind::Fr, v.value};
    case K::automatic: break;
    case K::min_content: return {TrackBreadthKind::MinContent, 0.0f};
    case K::max_content: return {TrackBreadthKind::MaxContent, 0.0f};
    case K::fit_content:
      return {v.fit_percent ? TrackBreadthKind::FitContentPercent
                            : TrackBreadthKind::FitContentLength,
              v.value};
  }
  return {TrackBreadthKind::Auto, 0.0f};
}
constexpr qel_layout::TrackSize to_layout_track_size(TrackSize v) {
  return {to_layout_track_breadth(v.min), to_layout_track_breadth(v.max)};
}
constexpr TrackSize from_layout_track_size(qel_layout::TrackSize v) {
  return {from_layout_track_breadth(v.min), from_layout_track_breadth(v.max)};
}

}  // namespace qel_core::style
