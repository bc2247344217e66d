// What the application gives a library component's host element through
// the runner: a class list set on the host becomes the host's outer
// classes, styles the element that shows the component, and follows each
// new list (an equal list leaves the frame as it was).
#include <chrono>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// A Toolbar at (8, 8) whose host is given a class list (the keys whose
// value is true): a red square of 30, then an equal list again, then a
// blue square of 40.
constexpr std::string_view kClassListApp = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { Toolbar } from "qel/base";

const red = { "bg-[#ef4444]": true, "w-[30px]": true, "h-[30px]": true };

function App() {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", alignItems: "flex-start", padding: 8,
                        backgroundColor: "#ffffff" });
  const bar = Toolbar({ children: element("view") });
  prop(bar, "classList", red);
  setTimeout(() => prop(bar, "classList", { ...red }), 300);
  setTimeout(() => prop(bar, "classList", { "bg-[#0ea5e9]": true, "w-[40px]": true, "h-[40px]": true, "p-2": false }),
             900);
  insert(page, bar);
  return page;
}
mount(App);
)";

TEST(ComponentHostsScenario, AClassListOnAHostStylesItsElementAndFollowsEachNewList) {
  TestApp app(kClassListApp);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kRed{0xef, 0x44, 0x44}, kBlue{0x0e, 0xa5, 0xe9};
  const PixelAt inside{"inside the host", 20, 20, kRed};
  const PixelAt past_red{"past the red square", 43, 43, kWhite};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the host shows its class list", .pixels = {inside, past_red}, .within = 10s},
                            {.name = "the larger blue square of the new list",
                             .pixels = {{"inside the host", 20, 20, kBlue},
                                        {"in the larger square", 43, 43, kBlue},
                                        {"past the blue square", 53, 53, kWhite}}}}));
  const std::string& output = scenario.result().output;
  EXPECT_EQ(output.find("WARN"), std::string::npos) << output;
}

}  // namespace
}  // namespace runner
