// The shared layout style of a layout node and the questions the layout tree
// asks of a style: which sizes depend on percentages, and whether a node's
// size can change through anything inside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "qel_layout/style.h"
#include "qel_util/rc.h"

namespace qel_core::layout {

// One immutable style record, shared between every node with an equal style
// (engine thread only). `resets_boundary` makes a node's descendants
// eligible as relayout boundaries again below a baseline-aligned item; the
// engine's style has no such property, so it travels beside it.
struct LayoutStyleRecord : qel_util::RcCounted {
  qel_layout::LayoutStyle layout;
  bool resets_boundary = false;

  LayoutStyleRecord() = default;
  LayoutStyleRecord(const qel_layout::LayoutStyle& s, bool resets = false)
      : layout(s), resets_boundary(resets) {}
  friend bool operator==(const LayoutStyleRecord& a, const LayoutStyleRecord& b) {
    return a.layout == b.layout && a.resets_boundary == b.resets_boundary;
  }
};
using SharedLayoutStyle = qel_util::Rc<const LayoutStyleRecord>;

// Interned styles: 128 buckets of up to 4 records with their hashes, most
// recently used first, so that equal styles are one record.
class StyleCache {
 public:
  SharedLayoutStyle intern(const LayoutStyleRecord& style);

 private:
  struct Slot {
    std::uint64_t hash = 0;
    SharedLayoutStyle style;
  };
  struct Bucket {
    std::array<Slot, 4> slots;
    std::uint8_t count = 0;
  };
  std::optional<std::array<Bucket, 128>> buckets_;
};

std::uint64_t hash_layout_style(const LayoutStyleRecord& style);

// The layout style of an element no style has reached: the layout part of
// the system's default computed style (display flex, flex direction column,
// position relative), so an element lays out the same before and after its
// first declaration. New layout nodes and the window root start from it.
const qel_layout::LayoutStyle& default_layout_style();

// True when the node's style asks for baseline alignment: its align-items is
// baseline, or its own align-self is.
bool asks_baseline(const qel_layout::LayoutStyle& style);

// True when the style takes the node and its subtree out of the layout
// (display none).
bool displays_none(const qel_layout::LayoutStyle& style);

struct RelativeFlags {
  bool width_relative = false;
  bool height_relative = false;
};
// Width-relative unless width, min and max width and every side of margin,
// padding and border are lengths or auto; height-relative unless height,
// min and max height are.
RelativeFlags style_relative_flags(const qel_layout::LayoutStyle& style);

// The size of an absolutely positioned box follows from its own style and
// its containing block only.
bool absolute_size_is_definite(const qel_layout::LayoutStyle& style);

enum class FixedSizeMode : std::uint8_t { strict, relative };
// Whether a flex item's size follows from its own style (strict) or from its
// own style and its container's size (relative), never from its content.
bool flex_item_size_is_fixed(const qel_layout::LayoutStyle& item,
                             const qel_layout::LayoutStyle& container, FixedSizeMode mode);

// Size classes of small fixed boxes: none, small (at most 20 pixels a
// side), large (at most 48).
inline constexpr std::uint8_t kNoSizeClass = 0;
inline constexpr std::uint8_t kSmallSizeClass = 1;
inline constexpr std::uint8_t kLargeSizeClass = 2;
// True when both values are lengths in pixels no larger than the size
// class's limit (NaN is larger); class none never answers true. Callers
// pass a box's width and height, or its minimum width and height.
bool meets_min_hit_size(const qel_layout::Length& first, const qel_layout::Length& second,
                        std::uint8_t size_class);

}  // namespace qel_core::layout
