// Text far from the visible area of a scroll view is sized by estimate
// while it has no view; through the runner headless, a text that sits far
// below and changes there is shown at its measured size once the script
// scrolls it into view (to the end: the text's 47 points lie at the
// bottom of the 100-point view): ten DejaVu Sans letters "x" at 40 points
// measure about 237 wide where the estimate (0.55 em a letter) would make 220.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr std::string_view kApp = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const view = element("scroll");
  prop(view, "style", { width: 400, height: 100, backgroundColor: "#ffffff" });
  const spacer = element("view");
  prop(spacer, "style", { width: 400, height: 3000, backgroundColor: "#e2e8f0" });
  insert(view, spacer);
  const label = element("text");
  prop(label, "style", { alignSelf: "flex-start", fontFamily: "DejaVu Sans", fontSize: 40, color: "#dc2626", backgroundColor: "#dc2626" });
  insert(label, "xxxx");
  insert(view, label);
  setTimeout(() => {
    insert(label, "xxxxxx");
    setTimeout(() => view.scrollTo({ x: 0, y: 3000, animated: false }), 200);
  }, 300);
  return view;
});
)";

constexpr Rgb kWhite{0xff, 0xff, 0xff}, kSpacer{0xe2, 0xe8, 0xf0}, kRed{0xdc, 0x26, 0x26};

TEST(TextEstimateTest, ATextChangedFarBelowShowsAtItsMeasuredSizeWhenScrolledTo) {
  TestApp app(kApp, "TextEstimate", 400, 100);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir(), {});
  ASSERT_TRUE(scenario.run({
      {.name = "at the top", .pixels = {{"the spacer", 200, 50, kSpacer}}, .within = 10s},
      {.name = "scrolled to the text",
       .pixels = {{"the text's start", 10, 75, kRed},
                  {"past the estimate, within the measured width", 229, 75, kRed},
                  {"past the measured width", 260, 75, kWhite}},
       .within = 10s},
  }));
}

}  // namespace
}  // namespace runner
