// The first frame of a page with an application menu, headless: the
// script sets the menu as it starts, so the window's client area is the
// one below the bar from the first frame on. The page is a column whose
// footer (40 px, red) is pinned to its bottom; the first frame must be of
// the client area below the bar and show the whole footer, with the page's
// colour right above it. Each run is a new process, so the test starts
// several: the order in which the bar and the first layout meet was
// different from one run to the next.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;

constexpr std::string_view kScript = R"(
import { mount } from "qel";
import { Menu } from "qel/desktop";
import { element, insert, prop } from "qel:rt";

Menu.setApplicationMenu([{ label: "&File", submenu: [{ label: "New", onSelect: () => {} }] }]);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", justifyContent: "flex-end", backgroundColor: "#334155" });
  const footer = element("view");
  prop(footer, "style", { height: 40, backgroundColor: "#ff0000" });
  insert(page, footer);
  return page;
});
)";

// The window's client area is 300 x 200 without a bar; the bar takes 20.
constexpr uint32_t kWidth = 300, kHeightBelowBar = 180;
constexpr Rgb kPage{0x33, 0x41, 0x55}, kFooter{0xff, 0, 0};
constexpr int kRuns = 6;

TEST(MenuBarFirstFrame, TheFirstFrameIsLaidOutForTheClientAreaBelowTheBar) {
  TestApp app(kScript, "Footer", 300, 200);
  ASSERT_TRUE(app.compiled());
  // The whole footer, with the page right above it, in a frame of the
  // client area below the bar.
  const Step whole{.name = "the whole footer",
                   .pixels = {{"the footer's top row", 150, kHeightBelowBar - 40, kFooter},
                              {"the footer's bottom row", 150, kHeightBelowBar - 1, kFooter},
                              {"the page above the footer", 150, kHeightBelowBar - 41, kPage}},
                   .size = std::pair{kWidth, kHeightBelowBar}};
  for (int run = 1; run <= kRuns; ++run) {
    SCOPED_TRACE(fmt::format("run {}", run));
    Scenario scenario(app.dir());
    // The first frame that shows the page at all (the window's paint before
    // the page has none of it).
    ASSERT_TRUE(scenario.run({{.name = "the page's first frame", .pixels = {{"the page", 150, 10, kPage}}}}));
    std::string error;
    const std::optional<Image> first = load_image(scenario.frame(scenario.matched_frames()[0]), &error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(check_frame(whole, *first), "") << "the page's first frame, " << scenario.matched_frames()[0];
  }
}

}  // namespace
}  // namespace runner
