// A press on a span of text through the runner headless: the paragraph
// "Hello world" has a Press handler, and so has its span "world". A click
// on the span is heard by the paragraph's handler (a square turns amber),
// not by the span's own (it would turn green): the span's handlers are not
// reached on this platform, as the README's list of what the runner does
// not do says.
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
const heard = signal("none");
// A hidden view that changes every 30 ms keeps frames coming, so that the
// scripted click, which counts frames, comes.
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 30);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const paragraph = element("text");
  prop(paragraph, "style", { position: "absolute", left: 0, top: 0, fontSize: 20, color: "#0f172a" });
  prop(paragraph, "onPress", () => heard.set("paragraph"));
  insert(paragraph, "Hello ");
  const span = element("text");
  prop(span, "style", { color: "#2563eb" });
  prop(span, "onPress", () => heard.set("span"));
  insert(span, "world");
  insert(paragraph, span);
  insert(page, paragraph);
  const square = element("view");
  spread(square, { get style() {
    const h = heard();
    return { position: "absolute", left: 160, top: 60, width: 20, height: 20,
             backgroundColor: h === "paragraph" ? "#f59e0b" : h === "span" ? "#22c55e" : "#64748b" };
  } });
  insert(page, square);
  const ticker = element("view");
  spread(ticker, { get style() { return { position: "absolute", left: 0, top: 90, width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kAmber{0xf5, 0x9e, 0x0b}, kSlate{0x64, 0x74, 0x8b};

TEST(SpanPressTest, APressOnASpanReachesTheParagraphsHandler) {
  TestApp app(kApp, "SpanPress", 200, 100);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // On the "r" of "world", well past "Hello ".
  options.env["QEL_CLICK_AFTER_FRAMES"] = "10:82,12";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({
      {.name = "nothing heard", .pixels = {{"the square", 170, 70, kSlate}}, .within = 10s},
      {.name = "the paragraph heard the press", .pixels = {{"the square", 170, 70, kAmber}}, .within = 10s},
  }));
}

}  // namespace
}  // namespace runner
