// Plain leaf boxes that stop being plain, through the runner headless. A
// row of six 20 x 20 boxes, each a view with nothing of its own but its
// frame and paint; a press on the page then gives the first a child, the
// second a transform, the third a text, takes the fourth away, moves the
// fifth into a second row and puts the sixth before the third. A second
// press takes the transform away again, moves the first box's child into
// the second row and brings the fourth back. Beside them three overlapping
// boxes are reordered, the last put first, then the first put last. Each
// frame must show every box where its parent, its place among its
// siblings (what it is drawn over) and its transform put it: the seldom set fields live in a block a view makes on first use and
// gives back, and a parent's children in a list of its own.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { cond, element, insert, prop } from "qel:rt";
const colours = ["#ff0000", "#00ff00", "#0000ff", "#ffff00", "#ff00ff", "#00ffff"];
const step = signal(0);
function box(style) {
  const b = element("view");
  prop(b, "style", style);
  return b;
}
const leafStyle = (n, more) => ({ width: 20, height: 20, flexShrink: 0, backgroundColor: colours[n], ...more });
mount(() => {
  const page = box({ width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const first = box({ position: "absolute", left: 0, top: 0, width: 200, height: 20, flexDirection: "row" });
  const second = box({ position: "absolute", left: 0, top: 60, width: 200, height: 20, flexDirection: "row" });
  const leaves = colours.map((c, n) => box(leafStyle(n)));
  const inner = box({ width: 10, height: 10, flexShrink: 0, backgroundColor: "#000000" });
  const label = element("text");
  prop(label, "style", { width: 10, height: 10, backgroundColor: "#800080", color: "#800080" });
  insert(label, "x");
  insert(first, leaves[0]);
  insert(first, leaves[1]);
  insert(first, leaves[2]);
  insert(first, cond(() => step() !== 1, () => leaves[3]));
  insert(first, leaves[4]);
  insert(first, leaves[5]);
  insert(page, first);
  insert(page, second);
  // Three overlapping boxes, each drawn over the ones before it.
  const stack = box({ position: "absolute", left: 100, top: 100, width: 50, height: 50 });
  const layered = ["#ff0000", "#00ff00", "#0000ff"].map((c, n) =>
    box({ position: "absolute", left: 10 * n, top: 10 * n, width: 30, height: 30, backgroundColor: c }));
  for (const b of layered) insert(stack, b);
  insert(page, stack);
  prop(page, "onPress", () => {
    step.set(step() + 1);
    if (step() === 1) {
      insert(leaves[0], inner);
      prop(leaves[1], "style", leafStyle(1, { transform: [{ translateY: 40 }] }));
      insert(leaves[2], label);
      insert(second, leaves[4]);
      insert(first, leaves[5], leaves[2]);
      insert(stack, layered[2], layered[0]);
    } else if (step() === 2) {
      prop(leaves[1], "style", leafStyle(1));
      insert(second, inner);
      insert(stack, layered[0]);
    }
  });
  return page;
});
)";

constexpr Rgb kWhite{0xff, 0xff, 0xff};
constexpr Rgb kBlack{0x00, 0x00, 0x00};
constexpr Rgb kLabel{0x80, 0x00, 0x80};
constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};
constexpr Rgb kBlue{0x00, 0x00, 0xff};
constexpr Rgb kLeaf[] = {{0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0x00, 0x00, 0xff},
                         {0xff, 0xff, 0x00}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0xff}};

TEST(ViewStorageScenario, LeafBoxesGivenChildrenTransformsAndTextsOrMovedKeepTheirFrames) {
  TestApp app(kScript, "View storage", 200, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_STILL_FRAME_MS"] = "100";
  options.env["QEL_CLICK_AFTER_FRAMES"] = "5:180,180;10:180,180";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the row as built",
       .pixels = {{"the first", 10, 10, kLeaf[0]},
                  {"the second", 30, 10, kLeaf[1]},
                  {"the third", 50, 10, kLeaf[2]},
                  {"the fourth", 70, 10, kLeaf[3]},
                  {"the fifth", 90, 10, kLeaf[4]},
                  {"the sixth", 110, 10, kLeaf[5]},
                  {"past the row", 130, 10, kWhite},
                  {"the second row, empty", 10, 70, kWhite},
                  {"the three layered: the last on top", 125, 125, kBlue},
                  {"the second over the first", 115, 115, kGreen},
                  {"the third over the second", 135, 135, kBlue}},
       .within = 10s},
      {.name = "each leaf changed",
       .pixels = {{"the first's new child", 5, 5, kBlack},
                  {"the first around its child", 15, 15, kLeaf[0]},
                  {"where the second stood", 30, 10, kWhite},
                  {"the second, moved down by its transform", 30, 50, kLeaf[1]},
                  {"the sixth, now before the third", 50, 10, kLeaf[5]},
                  {"the third's text", 63, 3, kLabel},
                  {"the third around its text", 75, 15, kLeaf[2]},
                  {"the fourth taken away, the fifth moved out", 90, 10, kWhite},
                  {"the row ends after the third", 110, 10, kWhite},
                  {"the fifth, in the second row", 10, 70, kLeaf[4]},
                  {"nothing after it", 25, 65, kWhite},
                  {"the third put first: the second on top", 125, 125, kGreen},
                  {"the second over the first", 115, 115, kGreen},
                  {"the second over the third now", 135, 135, kGreen}},
       .within = 10s},
      {.name = "the transform gone, the child moved on, the fourth back",
       .pixels = {{"the first without its child", 5, 5, kLeaf[0]},
                  {"the second back in its place", 30, 10, kLeaf[1]},
                  {"nothing where the transform put it", 30, 50, kWhite},
                  {"the sixth", 50, 10, kLeaf[5]},
                  {"the third", 70, 10, kLeaf[2]},
                  {"the fourth, again after the third", 90, 10, kLeaf[3]},
                  {"the row ends after the fourth", 110, 10, kWhite},
                  {"the fifth", 10, 70, kLeaf[4]},
                  {"the child, after the fifth", 25, 65, kBlack},
                  {"the first put last: the first on top", 125, 125, kRed},
                  {"the first over the second", 115, 115, kRed},
                  {"the second still over the third", 135, 135, kGreen}},
       .within = 10s},
  })) << scenario.result().output;
}

}  // namespace
}  // namespace runner
