// Two image views of one GIF with different tints: each draws its own. The
// views share the decoded frame; each keeps its own tinted copy of it.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A 4 x 4 white GIF.
constexpr const char* kWhiteGif = "data:image/gif;base64,R0lGODlhBAAEAIEAAP///wAAAAAAAAAAACwAAAAABAAEAAACDQRBEARBEARBEARBEAUAOw==";

TEST(ImageTintTest, TwoViewsOfOneGifEachDrawTheirTint) {
  TestApp app(std::string(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
const gif = ")") + kWhiteGif + R"(";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 20,
                        flexDirection: "row", gap: 20, alignItems: "flex-start" });
  for (const tint of ["#dc2626", "#2563eb"]) {
    const image = element("image");
    prop(image, "style", { width: 40, height: 40, tintColor: tint });
    prop(image, "src", gif);
    insert(page, image);
  }
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "each view in its tint",
                             .pixels = {{"the first view", 40, 40, kRed}, {"the second view", 100, 40, kBlue},
                                        {"the page between them", 70, 40, {0xff, 0xff, 0xff}}},
                             .within = 10s}}));
}

}  // namespace
}  // namespace runner
