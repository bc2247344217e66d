// What an offscreen context keeps about its recorded calls so that a
// clearRect over the whole canvas can drop everything drawn before it:
// the state calls that still apply, the path being built, and whether the
// transform is still known to be the identity with no clip in force.
// Without it a context that clears and redraws in a loop would grow
// without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "qel_js/canvas/cells.h"

namespace qel_js::canvas {

struct OffscreenTracker {
  std::vector<std::pair<bool, bool>> saved;  // (identity, clip) per save
  CellList path_cells;                       // path calls since beginPath
  std::vector<std::pair<std::uint32_t, CellList>> remembered;  // one per call id
  double width = 0, height = 0;
  bool identity = true;
  bool clip = false;
  bool path_under_identity = true;
};

// Follows the call whose id cell is `cells[start]` (the call's operands
// run to the end of `cells`). Answers true when the call was a full clear
// and `cells` now holds only the remembered states and the current path:
// the caller then releases the retained values that the dropped cells
// needed.
bool track_call(OffscreenTracker& t, CellList& cells, std::size_t start);

}  // namespace qel_js::canvas
