// A press on a span of text through the runner headless: a 24 px text
// "LINKLINK and the rest" has an onPress, and so has its first span
// "LINKLINK"; each handler has a square coloured by how often it ran
// (slate, then green, then violet). A click on the span runs the span's
// handler, and then, as a press on any element goes on to its ancestors'
// handlers, the text's: both squares turn green; a click on the rest of
// the text runs the text's alone (its square turns violet, the span's
// stays green). Each handler logs, so the order shows.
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
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const spanPresses = signal(0);
const textPresses = signal(0);
// A hidden view that changes every 30 ms keeps frames coming, so that the
// scripted clicks, which count frames, come.
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 30);
// A square per handler, coloured by how often it ran: none, once, twice,
// more.
const square = (left, count) => {
  const box = element("view");
  spread(box, { get style() {
    return { position: "absolute", left, top: 60, width: 20, height: 20,
             backgroundColor: ["#64748b", "#22c55e", "#7c3aed"][count()] ?? "#dc2626" };
  } });
  return box;
};
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const paragraph = element("text");
  prop(paragraph, "style", { position: "absolute", left: 0, top: 12, fontFamily: "DejaVu Sans", fontSize: 24,
                             color: "#0f172a" });
  prop(paragraph, "onPress", () => { console.log("the text's press"); textPresses.set(textPresses() + 1); });
  const link = element("text");
  prop(link, "style", { color: "#2563eb" });
  prop(link, "onPress", () => { console.log("the span's press"); spanPresses.set(spanPresses() + 1); });
  insert(link, "LINKLINK");
  insert(paragraph, link);
  insert(paragraph, " and the rest");
  insert(page, paragraph);
  insert(page, square(20, spanPresses));
  insert(page, square(60, textPresses));
  const ticker = element("view");
  spread(ticker, { get style() { return { position: "absolute", left: 0, top: 90, width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kSlate{0x64, 0x74, 0x8b}, kOnce{0x22, 0xc5, 0x5e}, kTwice{0x7c, 0x3a, 0xed};

TEST(SpanPressTest, AClickOnASpanRunsTheSpansHandlerAndBesideItTheTextsAlone) {
  TestApp app(kApp, "SpanPress", 320, 100);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // On the span "LINKLINK" (x 0 to about 108), then on "rest" (past x 200).
  options.env["QEL_CLICK_AFTER_FRAMES"] = "10:40,26;2:230,26";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({
      {.name = "nothing pressed",
       .pixels = {{"the span's square", 30, 70, kSlate}, {"the text's square", 70, 70, kSlate}},
       .within = 10s},
      {.name = "the span heard its press, then the text",
       .pixels = {{"the span's square", 30, 70, kOnce}, {"the text's square", 70, 70, kOnce}},
       .within = 10s},
      {.name = "the text alone heard the press beside the span",
       .pixels = {{"the span's square", 30, 70, kOnce}, {"the text's square", 70, 70, kTwice}},
       .within = 10s},
  }));
  EXPECT_TRUE(lines_in_order(scenario.result().output,
                             {"INFO js: the span's press\n", "INFO js: the text's press\n",
                              "INFO js: the text's press\n"}))
      << scenario.result().output;
}

}  // namespace
}  // namespace runner
