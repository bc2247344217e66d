// What the terminal layout keeps in each layout node: the hints filled from
// the element's style and props, and the box the layout chose for the node.
// Colours are packed as u32 with alpha in the lowest byte, then red, green
// and blue above it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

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
  friend bool operator==(const TerminalHints&, const TerminalHints&) = default;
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

// A layout node's hints, held out of line: only terminal layouts set any,
// so a node of any other tree keeps one pointer and reads the default
// hints. It reads as the hints (`->`, the conversion, and the accessors of
// TerminalHints), and default hints are kept without a block.
class TerminalHintsBox {
 public:
  TerminalHintsBox() = default;
  TerminalHintsBox(const TerminalHintsBox& other) { *this = other.get(); }
  TerminalHintsBox(TerminalHintsBox&&) noexcept = default;
  TerminalHintsBox& operator=(const TerminalHintsBox& other) {
    if (this != &other) *this = other.get();
    return *this;
  }
  TerminalHintsBox& operator=(TerminalHintsBox&&) noexcept = default;
  TerminalHintsBox& operator=(const TerminalHints& hints) {
    if (hints == TerminalHints{}) {
      hints_.reset();
    } else if (hints_) {
      *hints_ = hints;
    } else {
      hints_ = std::make_unique<TerminalHints>(hints);
    }
    return *this;
  }
  ~TerminalHintsBox() = default;

  const TerminalHints& get() const { return hints_ ? *hints_ : kDefault; }
  operator const TerminalHints&() const { return get(); }
  const TerminalHints* operator->() const { return &get(); }
  std::uint8_t flag(std::size_t index) const { return get().flag(index); }
  std::uint8_t icon_class() const { return get().icon_class(); }
  bool is_text() const { return get().is_text(); }

  friend bool operator==(const TerminalHintsBox& a, const TerminalHints& b) { return a.get() == b; }

 private:
  static inline const TerminalHints kDefault{};
  std::unique_ptr<TerminalHints> hints_;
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
