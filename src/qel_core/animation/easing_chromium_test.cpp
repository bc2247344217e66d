// easing::evaluate against the progress a browser computes for the same CSS
// easing functions (a paused Web Animation's getComputedTiming().progress
// at 101 points); testdata/record_chromium_easings.py records them once.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string_view>

#include "qel_core/animation/easing.h"

namespace qel_core::animation {
namespace {

// The text is the key into records(), and progress[i] is the recorded value at i / 100, which
// gives 101 points with both ends included.
struct Recorded {
  std::string_view text;
  std::array<double, 101> progress;
};

// The included file supplies the rows of the initialiser, so the array's length follows the
// recording.
const Recorded kRecorded[] = {
#include "qel_core/animation/testdata/chromium_easings.inc"
};

using SP = StepPosition;

// The record each sample text stands for.
const std::map<std::string_view, Easing>& records() {
  // Built once, on the first call. The keys view string literals and so outlive the map. CSS
  // "ease" has no Kind of its own and is spelled out by its control points, while "start" and
  // "end" share the records of jump-start and jump-end.
  static const std::map<std::string_view, Easing> m = {
      {"linear", Easing::linear()},
      {"ease", Easing::cubic_bezier(0.25f, 0.1f, 0.25f, 1.0f)},
      {"ease-in", Easing::preset(Kind::EaseIn)},
      {"ease-out", Easing::preset(Kind::EaseOut)},
      {"ease-in-out", Easing::preset(Kind::EaseInOut)},
      {"cubic-bezier(0.3, -0.5, 0.7, 1.5)", Easing::cubic_bezier(0.3f, -0.5f, 0.7f, 1.5f)},
      {"cubic-bezier(0.1, 0.7, 1, 0.1)", Easing::cubic_bezier(0.1f, 0.7f, 1.0f, 0.1f)},
      {"cubic-bezier(0, 0, 1, 1)", Easing::cubic_bezier(0.0f, 0.0f, 1.0f, 1.0f)},
      {"cubic-bezier(1, 0, 1, 1)", Easing::cubic_bezier(1.0f, 0.0f, 1.0f, 1.0f)},
      {"cubic-bezier(0, 1.2, 0, 1.4)", Easing::cubic_bezier(0.0f, 1.2f, 0.0f, 1.4f)},
      {"cubic-bezier(0.68, -0.55, 0.27, 1.55)", Easing::cubic_bezier(0.68f, -0.55f, 0.27f, 1.55f)},
      {"steps(4)", Easing::steps(4, SP::JumpEnd)},
      {"steps(4, jump-start)", Easing::steps(4, SP::JumpStart)},
      {"steps(4, jump-end)", Easing::steps(4, SP::JumpEnd)},
      {"steps(4, jump-none)", Easing::steps(4, SP::JumpNone)},
      {"steps(4, jump-both)", Easing::steps(4, SP::JumpBoth)},
      {"steps(3, start)", Easing::steps(3, SP::JumpStart)},
      {"steps(3, end)", Easing::steps(3, SP::JumpEnd)},
      {"steps(1)", Easing::steps(1, SP::JumpEnd)},
      {"steps(2, jump-none)", Easing::steps(2, SP::JumpNone)},
      {"steps(3, jump-both)", Easing::steps(3, SP::JumpBoth)},
  };
  return m;
}

TEST(EasingAgainstBrowser, AgreesWithinOneTenThousandth) {
  // Equal counts catch a sample that was added on one side alone; the lookup below then names a
  // recorded text that has no record.
  ASSERT_EQ(std::size(kRecorded), records().size());
  for (const Recorded& r : kRecorded) {
    auto it = records().find(r.text);
    ASSERT_NE(it, records().end()) << r.text;
    for (size_t i = 0; i < r.progress.size(); ++i) {
      // Index 25 becomes 0.25. The division is done in float because evaluate takes its progress
      // in single precision.
      float t = float(i) / 100.0f;
      EXPECT_NEAR(evaluate(it->second, t), r.progress[i], 1e-4) << r.text << " at " << t;
    }
  }
}

}  // namespace
}  // namespace qel_core::animation
