/*
 * Turns layout styles into shared records and answers questions about them from their fields
 * alone. A record is hashed field by field, looked up in a small bucketed cache and handed out as
 * a counted pointer, so nodes of one style can hold one allocation. The predicates are pure
 * functions over the kinds of the lengths: they tell whether a size depends on percentages, on the
 * container or on the content, which is what decides how far up the tree a change has to travel.
 */
#include "qel_core/layout/layout_style.h"

#include <bit>

#include "qel_core/style/computed_style.h"
#include "qel_core/style/layout_style.h"

namespace qel_core::layout {

// Built on the first call, which C++ runs once even if several threads arrive together; callers
// may keep the reference until the program exits.
const qel_layout::LayoutStyle& default_layout_style() {
  static const qel_layout::LayoutStyle style = style::to_layout_style(style::make_computed_style());
  return style;
}

using qel_layout::AlignItems;
using qel_layout::FlexDirection;
using qel_layout::FlexWrap;
using qel_layout::Length;
using qel_layout::LengthKind;
using qel_layout::LayoutStyle;
using qel_layout::Overflow;

namespace {

// Follows the FNV-1a step, xor and then multiply, but takes a whole 64-bit word at a time. The
// result depends on the order in which the values are added.
struct Hasher {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(std::uint64_t v) {
    h ^= v;
    h *= 0x100000001b3ull;
  }
  // Takes the bit pattern, since converting the value would turn 0.25 and 0.5 both into 0.
  void add(float f) { add(std::uint64_t{std::bit_cast<std::uint32_t>(f)}); }
  // The kind goes in beside the value, so that 10 pixels and 10 percent hash apart.
  void add(const Length& l) {
    add(std::uint64_t{static_cast<std::uint8_t>(l.kind)});
    add(l.value);
  }
  void add(const qel_layout::Edges<Length>& e) {
    add(e.left);
    add(e.right);
    add(e.top);
    add(e.bottom);
  }
  void add(const qel_layout::AxisPair<Length>& p) {
    add(p.width);
    add(p.height);
  }
  template <class E>
  void add_enum(E e) {
    add(static_cast<std::uint64_t>(e));
  }
};

bool is_length(const Length& l) { return l.kind == LengthKind::pixels; }
// Sizes taken from the content (min-, max- and fit-content) are neither:
// they follow what is inside the box.
bool is_length_or_auto(const Length& l) { return l.kind == LengthKind::pixels || l.kind == LengthKind::automatic; }
bool is_percent(const Length& l) { return l.kind == LengthKind::percent; }
bool is_length_or_percent(const Length& l) { return l.kind == LengthKind::pixels || l.kind == LengthKind::percent; }

bool edges_length_or_auto(const qel_layout::Edges<Length>& e) {
  return is_length_or_auto(e.left) && is_length_or_auto(e.right) && is_length_or_auto(e.top) &&
         is_length_or_auto(e.bottom);
}

}  // namespace

// Two different records may share a hash without harm, because intern compares the whole records
// after the hashes.
std::uint64_t hash_layout_style(const LayoutStyleRecord& record) {
  const LayoutStyle& s = record.layout;
  Hasher h;
  h.add_enum(s.display);
  h.add_enum(s.position);
  h.add_enum(s.box_sizing);
  h.add_enum(s.direction);
  h.add_enum(s.overflow.width);
  h.add_enum(s.overflow.height);
  h.add(s.scrollbar_width);
  h.add(s.inset);
  h.add(s.size);
  h.add(s.min_size);
  h.add(s.max_size);
  h.add(s.aspect_ratio.value_or(-1.0f));
  h.add(s.margin);
  h.add(s.padding);
  h.add(s.border);
  h.add(s.gap);
  h.add_enum(s.flex_direction);
  h.add_enum(s.flex_wrap);
  h.add(s.flex_grow);
  h.add(s.flex_shrink);
  h.add(s.flex_basis);
  h.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.order)));
  h.add_enum(s.align_items);
  // Shifted by one so that an unset align_self, hashed as 0, differs from one set to the
  // enumerator of value 0, hashed as 1.
  h.add(s.align_self ? static_cast<std::uint64_t>(*s.align_self) + 1 : 0);
  h.add_enum(s.align_content);
  h.add_enum(s.justify_content);
  h.add_enum(s.text_align);
  h.add(std::uint64_t{record.resets_boundary});
  return h.h;
}

// Returns a record equal to the style, made if the bucket has none. A record pushed out of its
// bucket lives on with its holders, but an equal style interned later gets a new record, so two
// different pointers do not prove two different styles.
SharedLayoutStyle StyleCache::intern(const LayoutStyleRecord& style) {
  if (!buckets_) buckets_.emplace();
  std::uint64_t hash = hash_layout_style(style);
  Bucket& bucket = (*buckets_)[hash % 128];
  for (std::uint8_t i = 0; i < bucket.count; ++i) {
    if (bucket.slots[i].hash == hash && *bucket.slots[i].style == style) {
      // Move to the front: most recently used first.
      Slot found = std::move(bucket.slots[i]);
      // With the match in slot 2, slot 1 moves to 2 and slot 0 to 1. Running downwards keeps a
      // slot from being overwritten before it has moved.
      for (std::uint8_t j = i; j > 0; --j) bucket.slots[j] = std::move(bucket.slots[j - 1]);
      bucket.slots[0] = found;
      return found.style;
    }
  }
  SharedLayoutStyle made = SharedLayoutStyle::make(style);
  // A bucket of two records gives last = 2 and a count of 3; a full one gives 3, so the record
  // used longest ago is overwritten.
  std::uint8_t last = bucket.count < 4 ? bucket.count++ : 3;
  for (std::uint8_t j = last; j > 0; --j) bucket.slots[j] = std::move(bucket.slots[j - 1]);
  bucket.slots[0] = Slot{hash, made};
  return made;
}

// Looks at both axes. An unset self value adds nothing, since it falls back to the container's
// items value and the container's own style answers for that.
bool asks_baseline(const LayoutStyle& s) {
  return s.align_items == AlignItems::baseline || s.justify_items == AlignItems::baseline ||
         (s.align_self && *s.align_self == AlignItems::baseline) ||
         (s.justify_self && *s.justify_self == AlignItems::baseline);
}

bool displays_none(const LayoutStyle& s) { return s.display == qel_layout::Display::none; }

// The top and bottom sides count towards the width as well, because CSS resolves percentage
// padding and margins against the width: a 10% top padding sets width_relative and leaves
// height_relative alone.
RelativeFlags style_relative_flags(const LayoutStyle& s) {
  RelativeFlags f;
  f.width_relative = !(is_length_or_auto(s.size.width) && is_length_or_auto(s.min_size.width) &&
                       is_length_or_auto(s.max_size.width) && edges_length_or_auto(s.margin) &&
                       edges_length_or_auto(s.padding) && edges_length_or_auto(s.border));
  f.height_relative = !(is_length_or_auto(s.size.height) && is_length_or_auto(s.min_size.height) &&
                        is_length_or_auto(s.max_size.height));
  return f;
}

// An auto size is still definite when both opposite insets are given: left and right of 10 pixels
// in a containing block 200 wide leave 180, less the margins.
bool absolute_size_is_definite(const LayoutStyle& s) {
  bool width = is_length_or_percent(s.size.width) ||
               (s.size.width.is_auto() && is_length_or_percent(s.inset.left) && is_length_or_percent(s.inset.right));
  bool height = is_length_or_percent(s.size.height) ||
                (s.size.height.is_auto() && is_length_or_percent(s.inset.top) && is_length_or_percent(s.inset.bottom));
  // A limit taken from the content lets the box's size follow its content.
  auto limit = [](const Length& l) { return l.is_auto() || is_length_or_percent(l); };
  return width && height && limit(s.min_size.width) && limit(s.min_size.height) && limit(s.max_size.width) &&
         limit(s.max_size.height);
}

bool flex_item_size_is_fixed(const LayoutStyle& item, const LayoutStyle& container,
                             FixedSizeMode mode) {
  bool relative = mode == FixedSizeMode::relative;
  bool column = container.flex_direction == FlexDirection::column ||
                container.flex_direction == FlexDirection::column_reverse;
  auto main = [column](const qel_layout::AxisPair<Length>& p) {
    return column ? p.height : p.width;
  };
  auto cross = [column](const qel_layout::AxisPair<Length>& p) {
    return column ? p.width : p.height;
  };
  // Strict mode takes pixels only; relative mode also takes percentages, which are as fixed as the
  // container they resolve against.
  auto length_or = [relative](const Length& l) {
    return is_length(l) || (relative && is_percent(l));
  };
  const Length& main_size = main(item.size);
  const Length& main_min = main(item.min_size);
  const Length& main_max = main(item.max_size);

  // (a) the flex basis.
  bool a = (item.flex_basis.is_auto() && length_or(main_size)) ||
           (relative && is_length_or_percent(item.flex_basis));
  // (b) the main maximum.
  bool b = main_max.is_auto() || length_or(main_max);
  // (c) the main minimum.
  Overflow main_overflow = column ? item.overflow.height : item.overflow.width;
  bool scrolls = main_overflow == Overflow::hidden || main_overflow == Overflow::scroll;
  // An automatic minimum normally comes from the content. It does no harm when the item clips or
  // scrolls, as it is then zero, or when the item cannot shrink from its own size: a row item 100
  // wide with flex_shrink 1 fails here, with flex_shrink 0 it passes.
  bool c = length_or(main_min) ||
           (main_min.is_auto() &&
            (scrolls || (item.flex_basis.is_auto() && main_max.is_auto() &&
                         item.flex_shrink == 0.0f && length_or(main_size))));
  // (d), (e) the cross limits.
  bool d = cross(item.min_size).is_auto() || length_or(cross(item.min_size));
  bool e = cross(item.max_size).is_auto() || length_or(cross(item.max_size));
  // (f) the cross size, or a stretched auto cross size in relative mode.
  AlignItems align = item.align_self.value_or(container.align_items);
  const Length& cross_start = column ? item.margin.left : item.margin.top;
  const Length& cross_end = column ? item.margin.right : item.margin.bottom;
  // Stretching settles the cross size only on a single line, and an auto cross margin takes the
  // free space in place of the item.
  bool stretched = (align == AlignItems::stretch || align == AlignItems::normal) &&
                   container.flex_wrap == FlexWrap::nowrap && !cross_start.is_auto() &&
                   !cross_end.is_auto();
  bool f = length_or(cross(item.size)) || (relative && cross(item.size).is_auto() && stretched);
  return a && b && c && d && e && f;
}

bool meets_min_hit_size(const Length& first, const Length& second, std::uint8_t size_class) {
  if (size_class == kNoSizeClass) return false;
  // The limit is an upper bound, inclusive: 48 by 48 passes in the large class and 48.5 by 48 does
  // not.
  const float limit = size_class == kSmallSizeClass ? 20.0f : 48.0f;
  return is_length(first) && is_length(second) && first.value <= limit && second.value <= limit;
}

}  // namespace qel_core::layout
