// Key chords of components in right-to-left layouts: the arrow side a chord
// names follows the reading direction.
#pragma once

#include <string>
#include <string_view>

namespace qel_base::keys {

// With `right_to_left` set, a chord whose last part (after the last "+",
// or the whole text) is exactly "left" or "right" comes back with that part
// swapped; every other text, and every text without `right_to_left`, comes
// back unchanged.
std::string mirror_side(std::string_view chord, bool right_to_left);

}  // namespace qel_base::keys
