/*
 * Finds an operator's code by a linear, exact search of a fixed table.
 */
#include "qel_core/paint/composite_names.h"

#include <array>

namespace qel_core::paint {

uint8_t composite_code(std::string_view name) {
  // The index is the code, so inserting or moving a name renumbers others: "copy" is the tenth
  // entry and yields 9. Codes end at 25, clear of the 255 returned for no match.
  static constexpr std::array<std::string_view, 26> kNames = {
      "source-over",      "source-in",   "source-out",  "source-atop", "destination-over", "destination-in",
      "destination-out",  "destination-atop", "lighter", "copy",       "xor",              "multiply",
      "screen",           "overlay",     "darken",      "lighten",     "color-dodge",      "color-burn",
      "hard-light",       "soft-light",  "difference",  "exclusion",   "hue",              "saturation",
      "color",            "luminosity",
  };
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<uint8_t>(i);
  }
  return kNoCompositeOperation;
}

}  // namespace qel_core::paint
