/*
 * Finds the chord's last part and, if it is a side, rebuilds the chord with its prefix kept.
 */
#include "qel_base/keys/mirror.h"

namespace qel_base::keys {

std::string mirror_side(std::string_view chord, bool right_to_left) {
  if (!right_to_left) return std::string(chord);
  size_t plus = chord.rfind('+');
  // In "shift+left" the "+" is at 5, so the part starts at 6.
  size_t start = plus == std::string_view::npos ? 0 : plus + 1;
  std::string_view side = chord.substr(start);
  std::string_view swapped;
  if (side == "left") {
    swapped = "right";
  } else if (side == "right") {
    swapped = "left";
  } else {
    return std::string(chord);
  }
  std::string out(chord.substr(0, start));
  out += swapped;
  return out;
}

}  // namespace qel_base::keys
