// What the terminal layout keeps in each layout node: the hints filled from
// the element's style and props, and the box the layout chose for the node.
// Colours are packed as u32 with alpha in the lowest byte, then red, green
// and blue above it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "qel_util/rc.h"

namespace qel_core::layout::terminal {

// Terminal-mode settings of a tree: pixels per cell and the colour behind
// the root.
struct TerminalSettings {
  float cell_width = 0.0f;
  float cell_height = 0.0f;
  std::uint32_t default_background = 0;
  friend bool operator==(const TerminalSettings&, const TerminalSettings&) = default;
};

// What the core fills from an element (tree/terminal_hints.h): its box,
// the start of its label, and twenty flag bytes of what kind of element it
// is; the terminal layout reads them.
struct TerminalHints {
  // The widest of the four specified border widths, never below 0.
  float border_extent = 0.0f;
  // The corner radius.
  float radius = 0.0f;
  // The colour of the first side (top, right, bottom, left) whose painted
  // border width is positive; 0 when none is.
  std::uint32_t border_color = 0;
  // The background colour.
  std::uint32_t fill = 0;
  // Non-zero when some side's painted border width is positive.
  std::uint8_t border_mark = 0;
  // The first code point of the label and of its first word (see
  // tree/terminal_hints.h for the offsets and the values 0 and 1).
  std::uint16_t label_start = 0;
  std::uint16_t word_start = 0;
  // Two small counts of marks the terminal layout reads (classify,
  // row_span); the core sets none of them.
  std::int16_t count_a = 0;
  std::uint16_t count_b = 0;
  // flag_0 .. flag_19, by position (kHint* below); flag_1 is the icon class
  // and flag_5 marks a text leaf.
  std::array<std::uint8_t, 20> flags{};

  std::uint8_t flag(std::size_t index) const { return flags.at(index); }
  std::uint8_t icon_class() const { return flags[1]; }
  bool is_text() const { return flags[5] == 1; }
  // Field by field, floats as floats (a NaN is unequal to itself); the
  // background first, as it tells most stored hints apart, and the flag
  // bytes read as three words.
  friend bool operator==(const TerminalHints& a, const TerminalHints& b) {
    if (a.fill != b.fill || a.border_color != b.border_color || a.border_extent != b.border_extent ||
        a.radius != b.radius || a.border_mark != b.border_mark || a.label_start != b.label_start ||
        a.word_start != b.word_start || a.count_a != b.count_a || a.count_b != b.count_b) {
      return false;
    }
    std::uint64_t wa[2], wb[2];
    std::uint32_t ta, tb;
    static_assert(sizeof(wa) + sizeof(ta) == sizeof(flags));
    std::memcpy(wa, a.flags.data(), sizeof(wa));
    std::memcpy(wb, b.flags.data(), sizeof(wb));
    std::memcpy(&ta, a.flags.data() + sizeof(wa), sizeof(ta));
    std::memcpy(&tb, b.flags.data() + sizeof(wb), sizeof(tb));
    return wa[0] == wb[0] && wa[1] == wb[1] && ta == tb;
  }
};

// The positions of the flag bytes.
inline constexpr std::size_t kHintRuleAxis = 0;       // 1 a column resize cursor, 2 a row one
inline constexpr std::size_t kHintSurface = 1;        // 2 canvas-like surfaces, 1 images
inline constexpr std::size_t kHintScrollAxis = 2;     // a scroll view not yet scrolled: 1 vertical, 2 horizontal
inline constexpr std::size_t kHintLabelConsidered = 3;
inline constexpr std::size_t kHintLabelFlag = 4;
inline constexpr std::size_t kHintTextBearing = 5;    // text elements and inputs
inline constexpr std::size_t kHintScroller = 6;       // scroll views and lists
inline constexpr std::size_t kHintRoot = 7;
inline constexpr std::size_t kHintStackedScreen = 8;  // screens and modals
inline constexpr std::size_t kHintReplaced = 9;
inline constexpr std::size_t kHintLabelOff = 10;
inline constexpr std::size_t kHintDisclosure = 11;    // a text starting with a disclosure triangle
inline constexpr std::size_t kHintInput = 12;
inline constexpr std::size_t kHintPrintable = 13;
inline constexpr std::size_t kHintAlphanumeric = 14;
inline constexpr std::size_t kHintSingleLine = 15;
inline constexpr std::size_t kHintMarkerAttribute = 16;
inline constexpr std::size_t kHintHandlers = 17;
inline constexpr std::size_t kHintOverlay = 18;
inline constexpr std::size_t kHintRole18 = 19;

// One stored set of hints, shared by the nodes of a tree that have equal
// hints.
struct SharedHints : qel_util::RcCounted {
  explicit SharedHints(const TerminalHints& h) : hints(h) {}
  TerminalHints hints;
};

// The last few hint blocks a tree stored, so that a node whose hints equal
// one of them shares it: the elements of a page styled alike (a background
// colour already makes hints other than the default ones) then hold a few
// blocks between them. Engine thread only, as the tree.
class RecentHints {
 public:
  // The kept block equal to `hints`, or a new one, which then replaces the
  // oldest kept one.
  qel_util::Rc<const SharedHints> share(const TerminalHints& hints) {
    for (const qel_util::Rc<const SharedHints>& kept : kept_) {
      if (kept && kept->hints == hints) return kept;
    }
    qel_util::Rc<const SharedHints> made(new SharedHints(hints));
    kept_[next_] = made;
    next_ = (next_ + 1) % kept_.size();
    return made;
  }

 private:
  std::array<qel_util::Rc<const SharedHints>, 16> kept_{};
  std::size_t next_ = 0;
};

// A layout node's hints, held out of line: default hints are kept without
// a block, and nodes with equal hints share one (`assign` through the
// tree's RecentHints). It reads as the hints (`->`, the conversion, and the
// accessors of TerminalHints); a copy shares the block.
class TerminalHintsBox {
 public:
  // Stores `hints`: none for the default ones, else a block of `recent`.
  void assign(const TerminalHints& hints, RecentHints& recent) {
    if (hints == TerminalHints{}) {
      hints_.reset();
    } else {
      hints_ = recent.share(hints);
    }
  }
  // True when the default hints are stored (no block is held).
  bool holds_default() const { return !hints_; }
  // Whether both hold the same block (or both the default hints): then
  // they hold equal hints without a compare.
  bool same_block(const TerminalHintsBox& other) const { return hints_.get() == other.hints_.get(); }

  const TerminalHints& get() const { return hints_ ? hints_->hints : kDefault; }
  operator const TerminalHints&() const { return get(); }
  const TerminalHints* operator->() const { return &get(); }
  std::uint8_t flag(std::size_t index) const { return get().flag(index); }
  std::uint8_t icon_class() const { return get().icon_class(); }
  bool is_text() const { return get().is_text(); }

  friend bool operator==(const TerminalHintsBox& a, const TerminalHints& b) { return a.get() == b; }

 private:
  static inline const TerminalHints kDefault{};
  qel_util::Rc<const SharedHints> hints_;
};

// The box a node draws in cells: a flag per border side (0 or 1) and the
// paddings.
struct BoxCells {
  std::int32_t border_left = 0;
  std::int32_t border_right = 0;
  std::int32_t border_top = 0;
  std::int32_t border_bottom = 0;
  std::int32_t padding_left = 0;
  std::int32_t padding_right = 0;
  std::int32_t padding_top = 0;
  std::int32_t padding_bottom = 0;
  friend bool operator==(const BoxCells&, const BoxCells&) = default;
};

// The box in cells that the terminal layout chose for a node, and a mark
// that the layout apply pass reads.
struct TerminalPlacement : BoxCells {
  std::uint8_t mark = 0;
  friend bool operator==(const TerminalPlacement&, const TerminalPlacement&) = default;
};

}  // namespace qel_core::layout::terminal
