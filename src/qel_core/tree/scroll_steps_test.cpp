#include <gtest/gtest.h>

#include "qel_core/tree/scroll_view.h"

namespace qel_core::tree {
namespace {

using Step = ScrollViewRecord::ScrollStep;

TEST(ScrollSteps, RecordingAndProjection) {
  ScrollViewRecord r;
  record_scroll_step(r, true, true, 50);
  record_scroll_step(r, false, false, 10);
  record_scroll_step(r, false, false, -5);
  EXPECT_EQ(project_scroll_steps(0, r.scroll_steps), 55);
  EXPECT_EQ(r.scroll_sequence, 3u);
  // Relative steps alone add to the base.
  EXPECT_EQ(project_scroll_steps(100, {Step{1, false, false, 10}, Step{2, false, false, -5}}), 105);
  EXPECT_EQ(project_scroll_steps(7, {}), 7);
  // An absolute jump leaves only itself pending.
  record_scroll_step(r, true, false, 30);
  ASSERT_EQ(r.scroll_steps.size(), 1u);
  EXPECT_EQ(r.scroll_steps[0], (Step{4, true, false, 30}));
  // Two animated absolute steps in a row leave the later one.
  record_scroll_step(r, true, true, 40);
  record_scroll_step(r, true, true, 60);
  ASSERT_EQ(r.scroll_steps.size(), 2u);
  EXPECT_EQ(r.scroll_steps[1], (Step{6, true, true, 60}));
  // A relative step between them keeps both.
  record_scroll_step(r, false, false, 1);
  record_scroll_step(r, true, true, 70);
  EXPECT_EQ(r.scroll_steps.size(), 4u);
  EXPECT_EQ(project_scroll_steps(0, r.scroll_steps), 70);
}

}  // namespace
}  // namespace qel_core::tree
