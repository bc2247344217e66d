// Re-colouring the declarations that depend on the text colour, once a
// node's own colour is known.
//
// Declarations that mention currentcolor inside a larger value keep their
// source text (parse_value's CurrentColorText); the computed style collects
// them as CurrentColorEntry records, and drop-shadow filters without a colour
// of their own as bits of a mask. apply_current_color parses each text again
// with the real colour and hands the value to the caller's apply step, and
// gives the masked filters of the shared paint record the colour (copy on
// write: a fresh block is published).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/css/current_color.h"
#include "qel_core/style/declared_value.h"
#include "qel_core/style/parse_value.h"
#include "qel_core/style/shared_style.h"

namespace qel_core::style {

struct CurrentColorEntry {
  PropertyId property;
  std::string text;
  friend bool operator==(const CurrentColorEntry&, const CurrentColorEntry&) = default;
};

// Gives the filters whose bit is set in mask (bit i: filter i) the colour;
// publishes a fresh block only when a filter changes.
void recolor_filters(SharedStyleRef& shared, uint64_t mask, css::PackedColor color);

// For each entry: replace currentcolor by color, parse the text and, on
// success, call apply(property, value). The list is taken out while the
// apply step runs (so the step may add to a fresh list, which is then
// dropped: the new texts no longer mention the keyword) and put back for the
// next re-colouring. Then the masked filters are re-coloured.
template <class Apply>
void apply_current_color(std::vector<CurrentColorEntry>& texts, SharedStyleRef& shared,
                         uint64_t filter_mask, css::PackedColor color, Apply&& apply) {
  std::vector<CurrentColorEntry> taken = std::exchange(texts, {});
  for (const CurrentColorEntry& e : taken) {
    const std::string text = css::replace_current_color(e.text, color);
    DeclaredValue v = parse_value(e.property, StyleInput::str(text));
    if (v.ok()) apply(e.property, v);
  }
  texts = std::move(taken);
  recolor_filters(shared, filter_mask, color);
}

}  // namespace qel_core::style
