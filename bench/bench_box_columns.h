// A core tree of columns of nested boxes under the root, for the
// benchmarks of element events: `columns` columns of `depth` boxes, each
// box the only child of the one above it, ids from 2 in steps of 2.
#pragma once

#include <vector>

#include "qel_core/frame/frame_test_support.h"

namespace qel_bench {

// Makes the columns; answers the deepest box of each, in column order.
inline std::vector<qel_core::records::NodeId> add_box_columns(qel_core::frame::testing::CoreFixture& f, int columns,
                                                               int depth) {
  std::vector<qel_core::records::NodeId> leaves;
  qel_core::records::NodeId next = 2;
  for (int c = 0; c < columns; ++c) {
    qel_core::records::NodeId parent = 1;
    for (int d = 0; d < depth; ++d) {
      f.create(next);
      f.insert(parent, next);
      parent = next;
      next += 2;
    }
    leaves.push_back(parent);
  }
  return leaves;
}

}  // namespace qel_bench
