// Lengths in em through the runner headless: a view's font size goes from
// 10 to 20 at run time, and the two texts inside it, one whose line height
// and one whose letter spacing is in em (given by their classes), grow
// with it in the next frame: the first, a red block of one line of height
// 3em, from 30 to 60 high; the second, a green block of four letters
// spaced 1em apart, from about 64 to about 128 wide.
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
const large = signal(false);
setTimeout(() => large.set(true), 500);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const box = element("view");
  spread(box, { get style() { return { position: "absolute", left: 0, top: 0, width: 300, height: 200, fontSize: large() ? 20 : 10 }; } });
  const tall = element("text");
  prop(tall, "class", "absolute left-[10px] top-[10px] w-[40px] leading-[3em] bg-red-500 text-white");
  insert(tall, "x");
  insert(box, tall);
  const wide = element("text");
  prop(wide, "class", "absolute left-[60px] top-[10px] tracking-[1em] bg-green-500 text-white");
  insert(wide, "xxxx");
  insert(box, wide);
  insert(page, box);
  return page;
});
)";

constexpr Rgb kWhite{0xff, 0xff, 0xff}, kThemeRed{0xfb, 0x2c, 0x36}, kThemeGreen{0x00, 0xc9, 0x50};

TEST(EmLengthsTest, TextsWithEmLengthsGrowWithTheFontSizeAboveInTheNextFrame) {
  TestApp app(kApp, "EmLengths", 300, 120);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir(), {});
  ASSERT_TRUE(scenario.run({
      {.name = "at 10",
       .pixels = {{"the tall text", 30, 30, kThemeRed},
                  {"below the tall text", 30, 55, kWhite},
                  {"the wide text", 70, 15, kThemeGreen},
                  {"right of the wide text", 160, 15, kWhite}},
       .within = 10s},
      {.name = "at 20",
       .pixels = {{"the tall text, grown", 30, 55, kThemeRed},
                  {"the wide text, grown", 160, 15, kThemeGreen}},
       .within = 10s},
  }));
  ASSERT_EQ(scenario.matched_frames().size(), 2u);
  EXPECT_EQ(scenario.matched_frames()[1], scenario.matched_frames()[0] + 1);
}

}  // namespace
}  // namespace runner
