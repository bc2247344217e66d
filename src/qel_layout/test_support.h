// Small builders shared by the layout engine's tests.
#pragma once

#include "qel_layout/layout_io.h"
#include "qel_layout/style.h"

namespace qel_layout::test_support {

inline LayoutStyle sized(float w, float h) {
  LayoutStyle s;
  s.size = {Length::px(w), Length::px(h)};
  return s;
}

// Full-layout inputs in a definite w × h space.
inline LayoutInputs full_in(float w, float h) {
  LayoutInputs in;
  in.parent_width = w;
  in.parent_height = h;
  in.available_width = AvailableSpace::definite(w);
  in.available_height = AvailableSpace::definite(h);
  return in;
}

}  // namespace qel_layout::test_support
