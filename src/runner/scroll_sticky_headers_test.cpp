// stickyHeaderIndices on a plain scroll view, through the runner: the
// children at those places stick to the view's top once scrolled past, the
// others scroll away; cleared indices let the header go with the content.
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kIntro{0x25, 0x63, 0xeb}, kHeader{0xdc, 0x26, 0x26}, kBody{0xe2, 0xe8, 0xf0};

// A 200-high scroll view: a 50-high intro, a 20-high header (index 1) and
// 1000 DIPs of body. At 300 ms it scrolls to 200; at 600 ms the indices are
// cleared.
constexpr const char* kScroll = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
const block = (height, colour) => {
  const b = element("view");
  prop(b, "style", { width: 100, height, backgroundColor: colour });
  return b;
};
mount(() => {
  const view = element("scroll");
  prop(view, "style", { width: 100, height: 200, backgroundColor: "#ffffff" });
  prop(view, "stickyHeaderIndices", [1]);
  insert(view, block(50, "#2563eb"));
  insert(view, block(20, "#dc2626"));
  insert(view, block(1000, "#e2e8f0"));
  setTimeout(() => view.scrollTo({ x: 0, y: 200, animated: false }), 300);
  setTimeout(() => prop(view, "stickyHeaderIndices", []), 600);
  return view;
});
)";

TEST(ScrollStickyHeadersTest, APlainScrollViewsStickyHeaderStaysAtItsTop) {
  TestApp app(kScroll, "Sticky", 100, 200);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "at the start",
                             .pixels = {{"the intro", 50, 25, kIntro}, {"the header", 50, 60, kHeader},
                                        {"the body", 50, 100, kBody}}},
                            {.name = "scrolled: the header stuck at the top",
                             .pixels = {{"the stuck header", 50, 10, kHeader}, {"the body", 50, 60, kBody}}},
                            {.name = "indices cleared: the header scrolled away",
                             .pixels = {{"the body at the top", 50, 10, kBody}}}}));
}

}  // namespace
}  // namespace runner
