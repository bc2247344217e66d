// The terminal hints of element nodes: the few facts about an element that
// the terminal layout needs beside its layout style (how thick its border
// is, what its label starts with, whether its text shows anything, what
// kind of box it is), computed from the element's style, accessibility
// record, handlers and text, and kept in its layout node. They are stored
// in every mode; only in terminal mode does a change lay anything out
// again. Engine thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/layout/terminal/hints.h"

namespace qel_core::tree {

class ElementTree;

// The handler bits that make an element's label count: press, long press,
// press down and press up.
inline constexpr std::uint64_t kLabelHandlerMask = 0x6003;
// The handler bits of field `kHintHandlers`: press, long press, pan start
// and end, press down and up, pinch start and end, rotation start and end,
// and touch.
inline constexpr std::uint64_t kGestureHandlerMask = 0x80000F600Full;
// The highest value a label start keeps.
inline constexpr std::uint16_t kNoWordStart = 0xFFFF;

// The hints of an element that has a layout node.
layout::terminal::TerminalHints compute_terminal_hints(const ElementTree& tree, std::uint32_t key);

// Stores the hints of an element just made (before any style, handler,
// accessibility record, text or parent reaches it) in its layout node; an
// element whose kind alone gives the default hints, which its new layout
// node already holds, is left as it is. Nothing else is changed.
void store_new_element_hints(ElementTree& tree, std::uint32_t key);

// Computes the element's hints and stores them in its layout node
// (`LayoutTree::set_terminal_hints`); sets the tree's frame-needed flag
// when they changed, and answers whether they did. An element without a
// layout node is left alone; a key that names no element stops the thread
// ("invalid key").
bool update_terminal_hints(ElementTree& tree, std::uint32_t key);

// The character tests of the hints, over valid UTF-8. White space is the
// Unicode White_Space set; a text is printable when some character is not
// white space; alphanumeric when some character is an ASCII letter or
// digit, or above U+00A9 and Alphabetic or of a numeric type.
bool is_hint_alphanumeric(char32_t c);
bool text_is_printable(std::string_view text);
bool text_is_alphanumeric(std::string_view text);

// The first code point of a text and of its first word (the first run of
// characters that are not white space): (first, word). An empty text
// gives (0, 0); a text of white space only has the word start 0xFFFF.
// Both are capped at 0xFFFF.
struct LabelStarts {
  std::uint16_t first = 0;
  std::uint16_t word = 0;
  friend bool operator==(const LabelStarts&, const LabelStarts&) = default;
};
LabelStarts label_starts(std::string_view text);

}  // namespace qel_core::tree
