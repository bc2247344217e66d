// A shared element leaving a scrolled view: the element of the same name
// that appears elsewhere sets out from where the window showed the one
// that left.
#include <chrono>
#include <string_view>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A 400 x 300 page: a scroll view (300 x 200) opened at offset 100 holds a
// spacer of 150, the red card named "card" (100 x 50) and a tail of 200,
// so the card shows at 50 to 100; below it a shelf (300 x 100). A marker
// at the right turns from amber to blue when, 800 ms in, the card leaves
// and a red box of the same name, with a 6 s linear transition, appears on
// the shelf at 200 to 250.
constexpr std::string_view kScrolledCardApp = R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const moved = signal(false);
setTimeout(() => moved.set(true), 800);
const box = (extra) => {
  const v = element("view");
  spread(v, { sharedElement: "card", ...extra,
              style: { width: 100, height: 50, backgroundColor: "#dc2626" } });
  return v;
};
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const rows = element("scroll");
  prop(rows, "style", { width: 300, height: 200, backgroundColor: "#ffffff" });
  prop(rows, "contentOffset", { x: 0, y: 100 });
  const spacer = element("view");
  prop(spacer, "style", { height: 150 });
  const tail = element("view");
  prop(tail, "style", { height: 200 });
  const card = box({});
  insert(rows, spacer);
  insert(rows, () => (moved() ? null : card));
  insert(rows, tail);
  const shelf = element("view");
  prop(shelf, "style", { width: 300, height: 100 });
  const arrived = box({ sharedTransition: { type: "linear", duration: 6000 } });
  insert(shelf, () => (moved() ? arrived : null));
  const marker = element("view");
  spread(marker, { get style() {
    return { position: "absolute", left: 340, top: 0, width: 60, height: 300,
             backgroundColor: moved() ? "#2563eb" : "#f59e0b" };
  } });
  insert(page, rows);
  insert(page, shelf);
  insert(page, marker);
  return page;
});
)";

TEST(SharedElementScenarioTest, AnElementLeavingAScrolledViewIsFollowedFromWhereItWasSeen) {
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kWhite{0xff, 0xff, 0xff}, kAmber{0xf5, 0x9e, 0x0b}, kBlue{0x25, 0x63, 0xeb};
  TestApp app(kScrolledCardApp, "Shared", 400, 300);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  // Its place in the scroll view's content is 150 to 200: the box that
  // replaces it starts out over 50 to 100, where the card was seen, not
  // over 150 to 200, and moves down 25 points a second. It covers 95 for
  // 1.8 s after it sets out whatever the frame rate, so the wait for that
  // frame can be as long as the others: a slow run only finds it later.
  ASSERT_TRUE(scenario.run({
      {.name = "the card scrolled to 50",
       .pixels = {{"the card", 50, 90, kRed}, {"its content place", 50, 175, kWhite}, {"the marker", 370, 20, kAmber}},
       .within = 10s},
      {.name = "setting out from where it was seen",
       .pixels = {{"the marker", 370, 20, kBlue}, {"the box", 50, 95, kRed}, {"the shelf", 50, 240, kWhite}},
       .within = 10s},
      {.name = "arrived on the shelf",
       .pixels = {{"the box", 50, 225, kRed}, {"where the card was", 50, 75, kWhite}},
       .within = 10s},
  }));
}

}  // namespace
}  // namespace runner
