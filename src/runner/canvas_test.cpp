// The canvas example through the runner: a canvas drawn by the script's
// draw function, drawn again on each tick of its timer (the square in the
// panel's corner alternates green and orange, the text counts), and a
// press whose hit test against the last drawing the script logs, and the
// size of the image an offscreen canvas was encoded into. A canvas whose
// drawing takes an animated value as an operand follows the value's timing
// without being drawn again.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kExamplesBuild = QEL_EXAMPLES_BUILD_DIR;
const fs::path kExamplesSource = QEL_EXAMPLES_SOURCE_DIR;

constexpr Rgb kGreen{0x16, 0xa3, 0x4a};
constexpr Rgb kOrange{0xea, 0x58, 0x0c};
constexpr Rgb kPanel{0xf8, 0xfa, 0xfc};
constexpr Rgb kBackdropStart{0x1d, 0x4e, 0xd8};

// The canvas stands at (20, 20) in the window: its square at (292, 72),
// the panel below the text at (170, 130), the backdrop's left end at
// (21, 21).
TEST(CanvasExampleTest, EachTickDrawsTheCanvasAgain) {
  const fs::path goldens = kExamplesSource / "canvas" / "frames";
  std::vector<Step> steps;
  for (int tick = 0; tick <= 3; ++tick) {
    steps.push_back({.name = fmt::format("Ticks: {}", tick),
                     .pixels = {{"the square", 292, 72, tick % 2 == 0 ? kGreen : kOrange},
                                {"the panel", 170, 130, kPanel},
                                {"the backdrop", 21, 21, kBackdropStart}},
                     .golden = goldens / fmt::format("ticks-{}.png", tick),
                     .within = tick == 0 ? 10s : 2s});
  }
  Scenario scenario(kExamplesBuild / "canvas");
  ASSERT_TRUE(scenario.run(steps));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]);
}

// The click switch presses the panel once the first frame is out; the
// handler asks the drawing that is shown (logged before the tick half a
// second later).
TEST(CanvasExampleTest, APressIsTestedAgainstTheShownDrawing) {
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:170,100";
  Scenario scenario(kExamplesBuild / "canvas", options);
  ASSERT_TRUE(scenario.run({
      {.name = "first frame", .pixels = {{"the square", 292, 72, kGreen}}, .within = 10s},
      {.name = "the first tick", .pixels = {{"the square", 292, 72, kOrange}}, .within = 5s},
  }));
  const std::string& output = scenario.result().output;
  EXPECT_NE(output.find("in the panel true"), std::string::npos) << output;
  // The offscreen canvas of 100 x 50 at scale 2.
  EXPECT_NE(output.find("offscreen image/png 200x100"), std::string::npos) << output;
}

// The square's left edge is an animated value: a 400 ms timing moves it
// from 0 to 200 on the UI thread, which writes the value into the drawing's
// slot each frame; the draw function ran once, before the timing.
TEST(CanvasScenario, AnAnimatedOperandMovesTheDrawingWithoutADrawAgain) {
  TestApp app(R"(
import { Canvas, mount, signal, AnimatedValue } from "qel";
import { element, insert, spread } from "qel:rt";
const left = new AnimatedValue(0);
const done = signal(false);
let draws = 0;
setTimeout(() => {
  left.timing(200, { duration: 400 }).then((r) => {
    console.log(`moved ${JSON.stringify(r)} after ${draws} draws`);
    done.set(true);
  });
}, 600);
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    return { width: "100%", height: "100%", backgroundColor: done() ? "#16a34a" : "#ffffff" };
  } });
  insert(page, Canvas({
    style: { width: 300, height: 100 },
    draw(c) {
      draws++;
      c.fillStyle = "#2563eb";
      c.fillRect(left, 30, 40, 40);
    },
  }));
  return page;
});
)",
              "Scenario", 320, 120);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "at the start",
                             .pixels = {{"the square", 20, 50, kBlue},
                                        {"the middle", 120, 50, kWhite},
                                        {"the end", 220, 50, kWhite}},
                             .within = 10s},
                            {.name = "under way",
                             .pixels = {{"where it started", 20, 50, kWhite},
                                        {"the middle", 120, 50, kBlue},
                                        {"the end", 220, 50, kWhite}}},
                            {.name = "at the end",
                             .pixels = {{"the middle", 120, 50, kWhite}, {"the end", 220, 50, kBlue}}},
                            {.name = "settled",
                             .pixels = {{"the page", 310, 110, kGreen}, {"the end", 220, 50, kBlue}}}}));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]);
  EXPECT_TRUE(lines_in_order(scenario.result().output, {"js: moved {\"finished\":true} after 1 draws"}));
}

// Runs an app whose 40 x 40 square at (20, 30) of a 300 x 100 canvas is
// painted "currentColor", turns from red to blue without a new draw, and
// then turns its bottom right corner green: the frames show the square red,
// then blue, then the corner green, and the app logged `line`.
void expect_recoloured_without_a_draw(std::string_view source, const char* first, const char* second,
                                      std::string_view line) {
  TestApp app(source, "Scenario", 320, 120);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = first,
                             .pixels = {{"the square", 40, 50, kRed}, {"beside it", 120, 50, kWhite}},
                             .within = 10s},
                            {.name = second,
                             .pixels = {{"the square", 40, 50, kBlue}, {"beside it", 120, 50, kWhite}}},
                            {.name = "settled",
                             .pixels = {{"the corner", 310, 110, kGreen}, {"the square", 40, 50, kBlue}}}}));
  EXPECT_TRUE(lines_in_order(scenario.result().output, {std::string(line)}));
}

// A canvas that paints with the current colour and sets none of its own
// takes its parent's; when the parent's colour changes, the recorded
// drawing is painted again in the new colour without a new draw.
TEST(CanvasScenario, TheCurrentColourFollowsTheParentWithoutADrawAgain) {
  expect_recoloured_without_a_draw(R"(
import { Canvas, mount, signal } from "qel";
import { element, insert, spread } from "qel:rt";
const colour = signal("#dc2626");
const done = signal(false);
let draws = 0;
setTimeout(() => {
  colour.set("#2563eb");
  setTimeout(() => {
    console.log(`recoloured after ${draws} draws`);
    done.set(true);
  }, 300);
}, 600);
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    return { width: "100%", height: "100%", backgroundColor: done() ? "#16a34a" : "#ffffff", color: colour() };
  } });
  insert(page, Canvas({
    style: { width: 300, height: 100 },
    draw(c) {
      draws++;
      c.fillStyle = "currentColor";
      c.fillRect(20, 30, 40, 40);
    },
  }));
  return page;
});
)",
              "in the parent's first colour", "in the parent's new colour", "js: recoloured after 1 draws");
}

// A canvas's own classes give it the colour it paints "currentColor" with,
// over its parent's; when its classes change, the recorded drawing is
// painted again in the new colour without a new draw.
TEST(CanvasScenario, TheCanvasClassesGiveItsColourAndAClassChangePaintsAgain) {
  expect_recoloured_without_a_draw(R"(
import { Canvas, mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const done = signal(false);
let draws = 0;
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", color: "#7c3aed" });
  const canvas = Canvas({
    class: "text-[#dc2626]",
    style: { width: 300, height: 100 },
    draw(c) {
      draws++;
      c.fillStyle = "currentColor";
      c.fillRect(20, 30, 40, 40);
    },
  });
  insert(page, canvas);
  setTimeout(() => {
    prop(canvas, "class", "text-[#2563eb]");
    setTimeout(() => {
      console.log(`reclassed after ${draws} draws`);
      done.set(true);
    }, 300);
  }, 600);
  const marker = element("view");
  spread(marker, { get style() {
    return { position: "absolute", right: 0, bottom: 0, width: 20, height: 20,
             backgroundColor: done() ? "#16a34a" : "#ffffff" };
  } });
  insert(page, marker);
  return page;
});
)",
              "in the class's colour, not the parent's", "in the new class's colour", "js: reclassed after 1 draws");
}

// drawImage of an <image> element draws the picture its `src` names, as the
// URL itself does; an element with no `src` draws nothing and says so once.
// Left: the URL string; right: the element; both scaled to 40 x 40.
TEST(CanvasDrawImageTest, AnImageElementDrawsWhatItsSrcNames) {
  TestApp app(R"(
import { Canvas, mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const picture = element("image");
  prop(picture, "src", "asset:/green.png");
  const bare = element("image");
  insert(page, Canvas({
    style: { width: 200, height: 60 },
    draw(c) {
      c.drawImage("asset:/green.png", 10, 10, 40, 40);
      c.drawImage(picture, 110, 10, 40, 40);
      c.drawImage(bare, 60, 10, 40, 40);
      c.drawImage(bare, 60, 10, 40, 40);
    },
  }));
  return page;
});
)",
              "Draw image", 200, 60);
  ASSERT_TRUE(app.compiled());
  app.write_png_asset("green.png", 8, 8, kGreen, kGreen);
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "both pictures drawn",
                             .pixels = {{"from the URL", 30, 30, kGreen},
                                        {"from the element", 130, 30, kGreen},
                                        {"nothing from the bare element", 80, 30, Rgb{0xff, 0xff, 0xff}}},
                             .within = 10s}}));
  const std::string& out = scenario.result().output;
  constexpr std::string_view kRefused =
      "canvas: drawImage needs a URL, an image with a `url` or an <image> element with a `src`; a <Image> element "
      "with no `src` draws nothing";
  const size_t first = out.find(kRefused);
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(kRefused, first + 1), std::string::npos) << "said once\n" << out;
}

}  // namespace
}  // namespace runner
