// Views moved by animated values: a dialog's content slides up from the
// window's bottom edge by an animated translate, which moves its picture
// without drawing it again; the frames show it on its way, then at its
// place with its content intact.
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;

TEST(ViewMotionTest, ASlidingViewArrivesWithItsPictureIntact) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { Dialog } from "qel/base";
import { element, insert, spread } from "qel:rt";
const open = signal(false);
setTimeout(() => open.set(true), 800);
mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });
  const box = element("view");
  spread(box, { style: { width: 80, height: 120 } });
  const top = element("view");
  spread(top, { style: { height: 60, backgroundColor: "#2563eb" } });
  const bottom = element("view");
  spread(bottom, { style: { height: 60, backgroundColor: "#dc2626" } });
  insert(box, top);
  insert(box, bottom);
  insert(page, Dialog({
    get open() { return open(); },
    backdropStyle: { backgroundColor: "#ffffff" },
    children: box,
  }));
  return page;
});
)", "Scenario", 200, 240);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kRed{0xdc, 0x26, 0x26}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "before it opens", .pixels = {{"the page", 40, 20, kWhite}}},
                            // The modal fades in meanwhile: the colours are
                            // paler on the way. The red half covers (40,
                            // 150) while the box's top is 30 to 90 down.
                            {.name = "on its way",
                             .pixels = {{"above the box", 40, 8, kWhite}, {"its red half, lower down", 40, 150, kRed}},
                             .tolerance = 64},
                            {.name = "at its place",
                             .pixels = {{"the blue half", 40, 30, kBlue},
                                        {"the red half", 40, 90, kRed},
                                        {"below it", 40, 130, kWhite},
                                        {"beside it", 100, 30, kWhite}}}}));
}

}  // namespace
}  // namespace runner
