// A text element's children given a layer of their own after the first
// frame (a fixed position): a span and an icon leave the line they stood in
// and lay out as boxes of their own, through the layer sync that inserts
// each again at its place. When the layer goes again, both are pieces of
// the line once more and their own boxes are gone.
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
const layered = signal(false);
setTimeout(() => layered.set(true), 500);
setTimeout(() => layered.set(false), 1500);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const line = element("text");
  prop(line, "style", { position: "absolute", left: 10, top: 10, fontSize: 24, color: "#94a3b8" });
  insert(line, "ab");
  const span = element("text");
  spread(span, { get style() {
    return layered()
      ? { position: "fixed", left: 100, top: 60, width: 60, height: 30, backgroundColor: "#ef4444", color: "#ffffff" }
      : { backgroundColor: "#ef4444", color: "#ffffff" };
  } });
  insert(span, "cd");
  insert(line, span);
  insert(line, "ef");
  const icon = element("view");
  spread(icon, { get style() {
    return layered()
      ? { position: "fixed", left: 20, top: 80, width: 20, height: 20, backgroundColor: "#2563eb" }
      : { width: 10, height: 10, backgroundColor: "#2563eb" };
  } });
  insert(line, icon);
  insert(page, line);
  return page;
});
)";

constexpr Rgb kWhite{0xff, 0xff, 0xff}, kRed{0xef, 0x44, 0x44}, kBlue{0x25, 0x63, 0xeb};

TEST(TextLayerTest, ATextChildGivenALayerLaysOutAsItsOwnBoxAndBackInTheLine) {
  TestApp app(kApp, "TextLayer", 200, 120);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir(), {});
  EXPECT_TRUE(scenario.run({
      {.name = "both in the line",
       .pixels = {{"the span's background in the line", 42, 12, kRed}, {"the icon in the line", 96, 27, kBlue},
                  {"nothing at the span's own place", 105, 86, kWhite}},
       .within = 10s},
      {.name = "each a box of its own",
       .pixels = {{"the span's box", 105, 86, kRed}, {"the icon's box", 30, 90, kBlue},
                  {"no span left in the line", 42, 12, kWhite}, {"no icon left in the line", 96, 27, kWhite}},
       .within = 10s},
      {.name = "both back in the line",
       .pixels = {{"the span's background in the line", 42, 12, kRed}, {"the icon in the line", 96, 27, kBlue},
                  {"no span box left", 105, 86, kWhite}, {"no icon box left", 30, 90, kWhite}},
       .within = 10s},
  }));
}

}  // namespace
}  // namespace runner
