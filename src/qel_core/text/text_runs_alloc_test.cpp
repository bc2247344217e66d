// The hot paths of text blocks and animation allocate nothing: splitting
// pieces into a styled text whose buffers have room, and evaluating every
// easing kind.
#include <gtest/gtest.h>

#include "qel_core/animation/easing.h"
#include "qel_core/text/text_runs.h"
#include "testing/allocation_counter.h"

namespace qel_core::text {
namespace {

TEST(HotPaths, SplitRunsAllocatesNothingOnceTheBuffersHaveRoom) {
  TextRunStyle italic;
  italic.italic = 1;
  TextRunStyle upper = italic;
  upper.text_transform = 1;
  const std::string_view pieces[] = {"plain ascii text ", "italic \xF0\x9F\x98\x80 with emoji ",
                                     "stra\xC3\x9F" "e \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD "};
  StyledText styled;
  auto fill = [&] {
    styled.text.clear();
    styled.runs.clear();
    split_runs(styled, pieces[0], TextRunStyle{});
    split_runs(styled, pieces[1], italic);
    split_runs(styled, pieces[2], upper);
  };
  fill();  // grows the buffers and the transform scratch
  styled.runs.reserve(styled.runs.size() * 2);
  const long before = qel_testing::thread_allocations();
  fill();
  EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
  EXPECT_EQ(styled.runs.size(), 7u);
}

TEST(HotPaths, EasingEvaluationAllocatesNothing) {
  using namespace animation::easing;
  const Easing kinds[] = {Easing::linear(), Easing::preset(Kind::EaseInOut), Easing::cubic_bezier(0.3f, -0.5f, 0.7f, 1.5f),
                          Easing::named(Curve::Elastic, 3, CurveMode::InOut), Easing::steps(4, StepPosition::JumpBoth)};
  float sum = 0;
  const long before = qel_testing::thread_allocations();
  for (const Easing& e : kinds) {
    for (int i = 0; i <= 100; ++i) sum += evaluate(e, i / 100.0f);
  }
  EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
  EXPECT_GT(sum, 0);
}

}  // namespace
}  // namespace qel_core::text
