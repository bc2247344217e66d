/*
 * Takes the largest reach of outline and rings, not their sum: a width of 1 beside a ring of 4
 * gives 4.
 */
#include "qel_core/geometry/paint_outset.h"

#include <algorithm>

#include "qel_core/style/shared_style.h"

namespace qel_core::geometry {

float paint_outset(const records::NodePaint& p) {
  float outset = 0;
  if (p.outline_width > 0 && p.outline_offset >= 0) outset = std::max(0.0f, p.outline_width + p.outline_offset);
  if (p.decorations) {
    for (const style::StoredShadow& s : p.decorations->box_shadows) {
      // The colour's low byte is its alpha. A NaN spread fails the comparison.
      const bool ring = !s.inset && s.spread > 0 && s.blur == 0 && s.x == 0 && s.y == 0 && (s.color & 0xFF) != 0;
      if (ring) outset = std::max(outset, s.spread);
    }
  }
  return outset;
}

}  // namespace qel_core::geometry
