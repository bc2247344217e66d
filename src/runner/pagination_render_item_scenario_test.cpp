// The Pagination's `renderItem` through the runner, headless: the script's
// function renders each shown control from the record the control
// describes itself with, and the rendered content stands in the control;
// after a page change only the controls whose record changed render again.
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// Ten pages on page 4: previous, 1 … 3 4 5 … 10, next, each control 20 by
// 20 and 4 apart from x 10, so the n-th control (from 0) starts at
// 10 + 24n. The render colours the current page red, the other pages
// green, the ellipses yellow and previous and next blue, grey while
// disabled; a hidden view changes every 50 ms so that the engine keeps
// sending frames, which the click switch counts.
constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Pagination } from "qel/base";
const tick = signal(0);
const page = signal(4);
const compact = COMPACT;
setInterval(() => tick.set(tick() + 1), 50);
function colour(item) {
  if (item.kind === "ellipsis") return "#ffff00";
  if (item.kind === "page") return item.current ? "#ff0000" : item.page % 2 ? "#008000" : "#00ff00";
  return item.disabled ? "#808080" : "#0000ff";
}
mount(() => {
  const root = element("view");
  prop(root, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10, flexDirection: "row", alignItems: "flex-start" });
  insert(root, Pagination({
    get page() { return page(); },
    totalPages: 10,
    compact,
    itemStyle: { width: 20, height: 20, marginRight: 4 },
    change: (event) => { console.log("change " + event.page); page.set(event.page); },
    renderItem: (item) => {
      console.log("render " + JSON.stringify({ kind: item.kind, page: item.page, start: item.start, end: item.end, current: item.current, disabled: item.disabled }));
      const view = element("view");
      spread(view, { get style() { return { width: 20, height: 20, backgroundColor: colour(item) }; } });
      return view;
    },
  }));
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(root, ticker);
  return root;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00}, kGreen{0x00, 0xff, 0x00}, kDarkGreen{0x00, 0x80, 0x00}, kYellow{0xff, 0xff, 0x00},
    kBlue{0x00, 0x00, 0xff}, kWhite{0xff, 0xff, 0xff};

// The middle of the n-th control.
int middle(int n) { return 20 + 24 * n; }

size_t count_of(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

std::string script(bool compact) {
  std::string text(kScript);
  text.replace(text.find("COMPACT"), 7, compact ? "true" : "false");
  return text;
}

TEST(PaginationRenderItemScenarioTest, OnlyControlsWhoseRecordChangedRenderAgain) {
  TestApp app(script(false), "Pages", 260, 60);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Next (the ninth control) once page 4 shows.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:" + std::to_string(middle(8)) + ",20";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "page 4: previous 1 … 3 4 5 … 10 next, rendered",
       .pixels = {{"previous", middle(0), 20, kBlue},
                  {"page 1", middle(1), 20, kDarkGreen},
                  {"the first ellipsis", middle(2), 20, kYellow},
                  {"page 3", middle(3), 20, kDarkGreen},
                  {"page 4, current", middle(4), 20, kRed},
                  {"page 5", middle(5), 20, kDarkGreen},
                  {"page 10", middle(7), 20, kGreen},
                  {"the second ellipsis", middle(6), 20, kYellow},
                  {"next", middle(8), 20, kBlue}},
       .within = 10s},
      {.name = "page 5 after next: the changed controls rendered anew",
       .pixels = {{"page 4", middle(3), 20, kGreen},
                  {"page 5, current", middle(4), 20, kRed},
                  {"page 6", middle(5), 20, kGreen}},
       .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  EXPECT_NE(output.find("INFO js: change 5"), std::string::npos) << output;
  EXPECT_EQ(count_of(output, R"(render {"kind":"page","page":4,"current":true,"disabled":false})"), 1u) << output;
  EXPECT_EQ(count_of(output, R"(render {"kind":"page","page":5,"current":true,"disabled":false})"), 1u) << output;
  // Page 1 and page 10 keep their records: rendered once.
  EXPECT_EQ(count_of(output, R"(render {"kind":"page","page":1,)"), 1u) << output;
  EXPECT_EQ(count_of(output, R"(render {"kind":"page","page":10,)"), 1u) << output;
  EXPECT_EQ(count_of(output, R"(render {"kind":"ellipsis","page":2,"start":2,"end":3,"current":false,"disabled":false})"),
            1u)
      << output;
  // Nine controls rendered, then the seven whose record the page change
  // changed.
  EXPECT_EQ(count_of(output, "INFO js: render "), 9u + 7u) << output;
}

TEST(PaginationRenderItemScenarioTest, CompactRendersOnlyPreviousAndNext) {
  TestApp app(script(true), "Pages", 260, 60);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({
      {.name = "previous and next side by side",
       .pixels = {{"previous", middle(0), 20, kBlue}, {"next", middle(1), 20, kBlue}, {"nothing after", middle(2), 20, kWhite}},
       .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  EXPECT_EQ(count_of(output, "INFO js: render "), 2u) << output;
  EXPECT_EQ(count_of(output, R"(render {"kind":"previous","page":3,"current":false,"disabled":false})"), 1u) << output;
  EXPECT_EQ(count_of(output, R"(render {"kind":"next","page":5,"current":false,"disabled":false})"), 1u) << output;
}

}  // namespace
}  // namespace runner
