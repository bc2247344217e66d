// A press that turns into a drag, through the runner: the press ends (no
// onPress), but its onPressUp comes when the button comes up, after the
// release's onMouseUp and at the release point, not while the button is
// still held part of the way along.
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/press_pad.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

TEST(PressDragTest, OnPressUpOfADragComesAtTheReleaseAfterOnMouseUp) {
  TestApp app(kPressPadScript, kPressPadTitle, kPressPadWidth, kPressPadHeight);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:20,50:drag:220,50";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({{.name = "heard onPressUp", .pixels = {{"the pad", 150, 50, kPressPadHeard}},
                             .within = 10s}}));
  const std::string& out = scenario.result().output;
  EXPECT_TRUE(lines_in_order(out, {"INFO js: pressdown 20", "INFO js: mouseup 220", "INFO js: pressup 220"}));
  EXPECT_EQ(out.find("INFO js: press\n"), std::string::npos) << "a drag is no press\n" << out;
}

}  // namespace
}  // namespace runner
