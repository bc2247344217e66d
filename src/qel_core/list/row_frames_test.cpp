/*
 * Runs a table of updates through the sorting with two fixed sets that overlap in node 4, checking
 * both the answer and how many updates were moved out, with a new output vector per case.
 */
#include "qel_core/list/row_frames.h"

#include <gtest/gtest.h>

namespace qel_core::list {
namespace {

namespace vu = records;

TEST(RowFrames, MovingRowsGoOutRemovedOnesAreDroppedOthersStay) {
  const std::unordered_set<records::NodeId> moving{2, 4}, removed{4, 6};
  struct Case {
    const char* name;
    vu::ViewUpdate update;
    bool kept;
    std::size_t moved_out;
  };
  const Case cases[] = {
      {"a moving row's frame", vu::SetFrame{{0, 10, 5, 5}, 2}, false, 1},
      {"in both sets: moving wins", vu::SetFrame{{0, 20, 5, 5}, 4}, false, 1},
      {"a removed row's frame", vu::SetFrame{{0, 30, 5, 5}, 6}, false, 0},
      {"another row's frame", vu::SetFrame{{0, 40, 5, 5}, 8}, true, 0},
      {"another kind of update", vu::ReleaseView{2}, true, 0},
  };
  for (const Case& c : cases) {
    std::vector<vu::ViewUpdate> out;
    EXPECT_EQ(sort_out_row_frames(moving, removed, out, c.update), c.kept) << c.name;
    ASSERT_EQ(out.size(), c.moved_out) << c.name;
    // Only SetFrame cases get past this test, since ASSERT_EQ has already ended the run on an
    // unexpected size, so both get_if calls find a frame.
    if (!out.empty()) {
      EXPECT_EQ(out[0].get_if<vu::SetFrame>()->frame, c.update.get_if<vu::SetFrame>()->frame) << c.name;
    }
  }
}

}  // namespace
}  // namespace qel_core::list
