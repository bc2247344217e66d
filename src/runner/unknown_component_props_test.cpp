// Props that a library component does not take, through the runner: each
// is named once per component and name in the log, however many instances
// are given it, and the props it takes raise no word.
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr const char* kPage = R"(
import { mount } from "qel";
import { Button, TitleBar } from "qel/base";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#16a34a" });
  for (const label of ["One", "Two"]) {
    insert(page, Button({ class: "m-2", style: { width: 80 }, accessibilityLabel: label, onPress() {}, children: label }));
  }
  insert(page, TitleBar({ class: "h-8", children: element("view") }));
  return page;
});
)";

size_t count(const std::string& out, const std::string& line) {
  size_t n = 0;
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
  return n;
}

TEST(UnknownComponentPropsTest, EachPropAComponentDoesNotTakeIsWarnedOnce) {
  TestApp app(kPage, "Props", 300, 200);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({{.name = "the page", .pixels = {{"the page", 290, 190, Rgb{0x16, 0xa3, 0x4a}}},
                             .within = 10s,
                             .logged = {"WARN qel_js::protocol: TitleBar: unknown prop `class`"}}}));
  const std::string& out = scenario.result().output;
  for (const std::string line : {"WARN qel_js::protocol: Button: unknown prop `class`",
                                 "WARN qel_js::protocol: Button: unknown prop `style`",
                                 "WARN qel_js::protocol: TitleBar: unknown prop `class`"}) {
    EXPECT_EQ(count(out, line), 1u) << line << "\n" << out;
  }
  EXPECT_EQ(count(out, "unknown prop"), 3u) << "the props the components take are no warnings\n" << out;
}

}  // namespace
}  // namespace runner
