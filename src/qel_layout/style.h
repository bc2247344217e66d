// LayoutStyle: the CSS box properties that the block, flex and leaf
// algorithms read, one immutable record per node.
//
// Lengths are compact: a kind (pixels, percentage, automatic, or one of the
// intrinsic size keywords min-content, max-content and fit-content of
// https://www.w3.org/TR/css-sizing-3/#sizing-values) and a 32-bit float.
// Percentages are stored as fractions (50% is 0.5), as every style
// value of the system keeps them. Sticky
// positioning is stored as relative; the sticky offsets are the caller's.
// The grid properties (templates, named lines and areas, placement) are the
// only ones that hold lists; they are plain values compared by content.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel_layout {

enum class LengthKind : std::uint8_t {
  pixels, percent, automatic, min_content, max_content, fit_content
};

struct Length {
  LengthKind kind = LengthKind::automatic;
  float value = 0.0f;

  static constexpr Length px(float v) { return {LengthKind::pixels, v}; }
  static constexpr Length percent(float v) { return {LengthKind::percent, v}; }
  static constexpr Length automatic() { return {LengthKind::automatic, 0.0f}; }
  static constexpr Length min_content() { return {LengthKind::min_content, 0.0f}; }
  static constexpr Length max_content() { return {LengthKind::max_content, 0.0f}; }
  static constexpr Length fit_content() { return {LengthKind::fit_content, 0.0f}; }

  constexpr bool is_auto() const { return kind == LengthKind::automatic; }
  // min-content, max-content or fit-content: sizes taken from the content,
  // which the formatting contexts work out; on a block axis (heights in a
  // horizontal writing mode) they behave as auto.
  constexpr bool is_intrinsic() const {
    return kind == LengthKind::min_content || kind == LengthKind::max_content ||
           kind == LengthKind::fit_content;
  }
  // The used value against a basis; nothing for auto, for an intrinsic
  // keyword or for a percentage without a basis.
  constexpr std::optional<float> resolve(std::optional<float> basis) const {
    switch (kind) {
      case LengthKind::pixels: return value;
      case LengthKind::percent:
        if (basis) return *basis * value;
        return std::nullopt;
      case LengthKind::automatic:
      case LengthKind::min_content:
      case LengthKind::max_content:
      case LengthKind::fit_content: return std::nullopt;
    }
    return std::nullopt;
  }
  // Same, with auto and an unresolvable percentage counting as zero
  // (padding, border, gaps and non-auto margins).
  constexpr float resolve_or_zero(std::optional<float> basis) const {
    return resolve(basis).value_or(0.0f);
  }
  friend constexpr bool operator==(const Length&, const Length&) = default;
};

// Four sides in physical order.
template <class T>
struct Edges {
  T left{}, right{}, top{}, bottom{};
  friend constexpr bool operator==(const Edges&, const Edges&) = default;
};

template <class T>
struct AxisPair {
  T width{}, height{};
  friend constexpr bool operator==(const AxisPair&, const AxisPair&) = default;
};

enum class Display : std::uint8_t { block, flow_root, flex, grid, none };
enum class Position : std::uint8_t { static_, relative, absolute, fixed };
// The inline base direction (https://drafts.csswg.org/css-writing-modes-3/#direction).
enum class Direction : std::uint8_t { ltr, rtl };
enum class BoxSizing : std::uint8_t { content_box, border_box };
enum class Overflow : std::uint8_t { visible, clip, hidden, scroll };
enum class FlexDirection : std::uint8_t { row, column, row_reverse, column_reverse };
enum class FlexWrap : std::uint8_t { nowrap, wrap, wrap_reverse };

// https://drafts.csswg.org/css-align-3/ values for align-items and
// align-self, in this order; an align-self that is not set defers to the
// parent's align-items. `baseline` is the first baseline.
enum class AlignItems : std::uint8_t {
  normal, start, end, flex_start, flex_end, self_start, self_end, center, baseline, stretch,
  last_baseline
};
// align-content and justify-content.
enum class AlignContent : std::uint8_t {
  normal, start, end, flex_start, flex_end, center, stretch, space_between, space_around,
  space_evenly
};
// Inline content alignment. Boxes are never inline content here, so block
// layout keeps it only for callers that lay out text inside leaves.
enum class TextAlign : std::uint8_t { start, end, left, right, center, justify };

// One side of a grid track size (https://www.w3.org/TR/css-grid-1/#track-sizing):
// pixels, a percentage, a flexible factor (never negative), or a keyword;
// fit_content (maximum side only) carries a pixel or percentage limit,
// `fit_percent` telling which. Percentages are fractions (50% is 0.5), as
// for lengths.
enum class TrackBreadthKind : std::uint8_t {
  pixels, percent, fr, automatic, min_content, max_content, fit_content
};
struct TrackBreadth {
  TrackBreadthKind kind = TrackBreadthKind::automatic;
  float value = 0.0f;
  bool fit_percent = false;

  static constexpr TrackBreadth px(float v) { return {TrackBreadthKind::pixels, v, false}; }
  static constexpr TrackBreadth percent(float v) { return {TrackBreadthKind::percent, v, false}; }
  static constexpr TrackBreadth fr(float v) { return {TrackBreadthKind::fr, v, false}; }
  static constexpr TrackBreadth automatic() { return {TrackBreadthKind::automatic, 0, false}; }
  static constexpr TrackBreadth min_content() { return {TrackBreadthKind::min_content, 0, false}; }
  static constexpr TrackBreadth max_content() { return {TrackBreadthKind::max_content, 0, false}; }
  static constexpr TrackBreadth fit_content(float v, bool percent = false) {
    return {TrackBreadthKind::fit_content, v, percent};
  }
  friend constexpr bool operator==(const TrackBreadth&, const TrackBreadth&) = default;
};
// minmax(min, max); a single breadth b is (b, b), a flexible one (auto, b).
struct TrackSize {
  TrackBreadth min, max;
  static constexpr TrackSize of(TrackBreadth b) {
    return b.kind == TrackBreadthKind::fr ? TrackSize{TrackBreadth::automatic(), b}
                                          : TrackSize{b, b};
  }
  friend constexpr bool operator==(const TrackSize&, const TrackSize&) = default;
};

enum class RepeatKind : std::uint16_t { auto_fill = 0, auto_fit = 1, count = 2 };
struct RepeatCount {
  RepeatKind kind = RepeatKind::count;
  std::uint16_t count = 1;
  friend constexpr bool operator==(const RepeatCount&, const RepeatCount&) = default;
};

using LineNames = std::vector<std::string>;

// One entry of a template: a single track (`repeat` unset, one track), or
// repeat(count, tracks) with its own line names, one list more than its
// tracks, or none when no name occurs inside it.
struct TemplateEntry {
  bool repeat = false;
  RepeatCount count;
  std::vector<TrackSize> tracks;
  std::vector<LineNames> line_names;
  friend bool operator==(const TemplateEntry&, const TemplateEntry&) = default;
};

// grid-template-rows / -columns: the entries and the line-name lists, one
// before the first entry and one after each, or none at all when no name
// occurs (https://www.w3.org/TR/css-grid-1/#track-sizing).
struct GridTemplate {
  std::vector<TemplateEntry> entries;
  std::vector<LineNames> line_names;
  bool empty() const { return entries.empty(); }
  friend bool operator==(const GridTemplate&, const GridTemplate&) = default;
};

// A named area of grid-template-areas, as zero-based line indices of the
// area grid (end exclusive).
struct GridNamedArea {
  std::string name;
  std::uint32_t row_start = 0, row_end = 0, column_start = 0, column_end = 0;
  friend bool operator==(const GridNamedArea&, const GridNamedArea&) = default;
};
struct GridTemplateAreas {
  std::uint32_t rows = 0, columns = 0;
  std::vector<GridNamedArea> areas;
  friend bool operator==(const GridTemplateAreas&, const GridTemplateAreas&) = default;
};

enum class GridAutoFlow : std::uint8_t { row, column, row_dense, column_dense };

// One grid-placement value (https://www.w3.org/TR/css-grid-1/#line-placement):
// auto; an integer line (negative counts from the end) with an optional
// name; span with a count and an optional name; or a name alone
// (`line` with integer 0).
enum class GridLineKind : std::uint8_t { automatic, line, span };
struct GridLine {
  GridLineKind kind = GridLineKind::automatic;
  std::int32_t integer = 0;
  std::string name;
  friend bool operator==(const GridLine&, const GridLine&) = default;
};
struct GridPlacement {
  GridLine start, end;
  friend bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

struct LayoutStyle {
  Display display = Display::block;
  Position position = Position::static_;
  BoxSizing box_sizing = BoxSizing::content_box;
  // Writing direction; block layout places children and flex layout starts
  // rows from the right under rtl.
  Direction direction = Direction::ltr;
  AxisPair<Overflow> overflow{Overflow::visible, Overflow::visible};
  // Room kept for a scroll bar on an axis whose overflow is scroll.
  float scrollbar_width = 0.0f;

  Edges<Length> inset{Length::automatic(), Length::automatic(), Length::automatic(),
                      Length::automatic()};
  AxisPair<Length> size{Length::automatic(), Length::automatic()};
  AxisPair<Length> min_size{Length::automatic(), Length::automatic()};
  AxisPair<Length> max_size{Length::automatic(), Length::automatic()};
  // Width divided by height.
  std::optional<float> aspect_ratio;
  Edges<Length> margin{Length::px(0), Length::px(0), Length::px(0), Length::px(0)};
  Edges<Length> padding{Length::px(0), Length::px(0), Length::px(0), Length::px(0)};
  Edges<Length> border{Length::px(0), Length::px(0), Length::px(0), Length::px(0)};
  // width: column-gap, height: row-gap.
  AxisPair<Length> gap{Length::px(0), Length::px(0)};

  FlexDirection flex_direction = FlexDirection::row;
  FlexWrap flex_wrap = FlexWrap::nowrap;
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  Length flex_basis = Length::automatic();
  // Flex items are laid out in ascending order, ties in document order.
  std::int32_t order = 0;

  AlignItems align_items = AlignItems::normal;
  std::optional<AlignItems> align_self;
  AlignContent align_content = AlignContent::normal;
  AlignContent justify_content = AlignContent::normal;
  TextAlign text_align = TextAlign::start;

  // CSS grid (https://www.w3.org/TR/css-grid-1/). width: columns, height:
  // rows throughout.
  AxisPair<GridTemplate> grid_template{};
  GridTemplateAreas grid_template_areas;
  // grid-auto-columns / grid-auto-rows; empty means auto.
  AxisPair<std::vector<TrackSize>> grid_auto_tracks{};
  GridAutoFlow grid_auto_flow = GridAutoFlow::row;
  // grid-column / grid-row of an item.
  AxisPair<GridPlacement> grid_placement{};
  // Inline-axis alignment of grid items (https://drafts.csswg.org/css-align-3/#justify-items-property).
  AlignItems justify_items = AlignItems::normal;
  std::optional<AlignItems> justify_self;

  bool is_absolutely_positioned() const {
    return position == Position::absolute || position == Position::fixed;
  }
  bool is_scroll_container() const {
    auto scrolls = [](Overflow o) { return o == Overflow::hidden || o == Overflow::scroll; };
    return scrolls(overflow.width) || scrolls(overflow.height);
  }
  friend bool operator==(const LayoutStyle&, const LayoutStyle&) = default;
};

}  // namespace qel_layout
