// A window's views as a grid for the UI thread's benchmarks: `rows` rows of
// `cells` cells under the root, each row a plain view the width of the
// grid, each cell `cell_width` x `row_height` DIPs; `on_view(view, is_cell)`
// sees every view once it is in the tree. The returned list keeps them.
#pragma once

#include <vector>

#include "qel_platform_windows/view/view.h"

namespace bench_grid {

template <class OnView>
std::vector<qel_platform_windows::view::ViewRef> build_view_grid(qel_platform_windows::view::View& root, int rows,
                                                                 int cells, float cell_width, float row_height,
                                                                 OnView on_view) {
  namespace pw = qel_platform_windows;
  std::vector<pw::view::ViewRef> keep;
  pw::view::NodeId id = 2;
  for (int r = 0; r < rows; ++r) {
    pw::view::ViewRef row = pw::view::new_view(id++, pw::view::ViewKind::Plain);
    row->frame = {0, static_cast<float>(r) * row_height, static_cast<float>(cells) * cell_width, row_height};
    pw::view::insert_child(root, *row, nullptr);
    on_view(*row, false);
    for (int c = 0; c < cells; ++c) {
      pw::view::ViewRef cell = pw::view::new_view(id++, pw::view::ViewKind::Plain);
      cell->frame = {static_cast<float>(c) * cell_width, 0, cell_width, row_height};
      pw::view::insert_child(*row, *cell, nullptr);
      on_view(*cell, true);
      keep.push_back(cell);
    }
    keep.push_back(row);
  }
  return keep;
}

}  // namespace bench_grid
