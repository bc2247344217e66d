// LayoutStyle: the CSS box properties that the block, flex and leaf
// algorithms read, one immutable record per node.
//
// Lengths are compact: a kind (pixels, percentage, automatic) and a 32-bit
// float. Percentages are stored as fractions of 100 (50% is 50). Sticky
// positioning is stored as relative; the sticky offsets are the caller's.
// Grid properties are not part of this record yet.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qel_layout {

enum class LengthKind : std::uint8_t { pixels, percent, automatic };

struct Length {
  LengthKind kind = LengthKind::automatic;
  float value = 0.0f;

  static constexpr Length px(float v) { return {LengthKind::pixels, v}; }
  static constexpr Length percent(float v) { return {LengthKind::percent, v}; }
  static constexpr Length automatic() { return {LengthKind::automatic, 0.0f}; }

  constexpr bool is_auto() const { return kind == LengthKind::automatic; }
  // The used value against a basis; nothing for auto or for a percentage
  // without a basis.
  constexpr std::optional<float> resolve(std::optional<float> basis) const {
    switch (kind) {
      case LengthKind::pixels: return value;
      case LengthKind::percent:
        if (basis) return *basis * value / 100.0f;
        return std::nullopt;
      case LengthKind::automatic: return std::nullopt;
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

// Grid joins this list in a later change; the dispatch already switches on it.
enum class Display : std::uint8_t { block, flow_root, flex, none };
enum class Position : std::uint8_t { static_, relative, absolute, fixed };
// The inline base direction (https://drafts.csswg.org/css-writing-modes-3/#direction).
enum class Direction : std::uint8_t { ltr, rtl };
enum class BoxSizing : std::uint8_t { content_box, border_box };
enum class Overflow : std::uint8_t { visible, clip, hidden, scroll };
enum class FlexDirection : std::uint8_t { row, column, row_reverse, column_reverse };
enum class FlexWrap : std::uint8_t { nowrap, wrap, wrap_reverse };

// https://drafts.csswg.org/css-align-3/ values for align-items and
// align-self, in this order; an align-self that is not set defers to the
// parent's align-items.
enum class AlignItems : std::uint8_t {
  normal, start, end, flex_start, flex_end, self_start, self_end, center, baseline, stretch
};
// align-content and justify-content.
enum class AlignContent : std::uint8_t {
  normal, start, end, flex_start, flex_end, center, stretch, space_between, space_around,
  space_evenly
};
// Inline content alignment. Boxes are never inline content here, so block
// layout keeps it only for callers that lay out text inside leaves.
enum class TextAlign : std::uint8_t { start, end, left, right, center, justify };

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
