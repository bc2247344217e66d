// A Sheet's focus through the runner, headless: a sheet that opens with a
// text field in its panel moves the focus into the field as it opens, so
// keys typed with no click reach the field, its script hears each change
// and the frame shows the text; with `autoFocus` false the field is left
// alone and the same keys change nothing.
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A page with a bottom sheet open from the start: the panel (green) holds a
// white field; the sheet's "open" and each change of the field are logged.
std::string sheet_with_field(bool auto_focus) {
  return fmt::format(R"(
import {{ mount }} from "qel";
import {{ element, insert, prop }} from "qel:rt";
import {{ Sheet }} from "qel/base";
let changes = 0;
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#f8fafc" }});
  const field = element("input");
  prop(field, "style", {{ marginTop: 20, marginLeft: 20, width: 200, height: 40, fontSize: 20,
                         color: "#111827", backgroundColor: "#ffffff" }});
  prop(field, "onChange", (e) => {{ changes += 1; console.log(`change ${{changes}} ${{e.value}}`); }});
  insert(page, Sheet({{
    defaultOpen: true,
    autoFocus: {},
    popupStyle: {{ height: 200, backgroundColor: "#22c55e" }},
    children: field,
    onOpen: () => console.log("open"),
  }}));
  return page;
}});
)",
                     auto_focus ? "true" : "false");
}

constexpr Rgb kPanel{0x22, 0xc5, 0x5e}, kField{0xff, 0xff, 0xff}, kText{0x11, 0x18, 0x27};
// The panel's top at 280 of the 480 px window; the field 20 px below it.
constexpr int kFieldY = 320;

TEST(SheetFocusTest, TypedKeysReachTheOpenSheetsFieldWithNoClick) {
  TestApp app(sheet_with_field(true), "Sheet focus", 360, 480);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // The keys go down while the panel is still sliding in: the focus was
  // moved into it as the sheet opened.
  options.env["QEL_TYPE_AFTER_FRAMES"] = "3:hello";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({{.name = "hello in the field of the open sheet",
                             .pixels = {{"the panel", 300, 440, kPanel},
                                        {"the l of hello", 47, kFieldY + 1, kText},
                                        {"the field past its text", 150, kFieldY, kField}},
                             .tolerance = 12,
                             .within = 10s}}))
      << scenario.result().output;
  const std::string& log = scenario.result().output;
  EXPECT_TRUE(lines_in_order(log, {"change 1 h", "change 2 he", "change 3 hel", "change 4 hell", "change 5 hello"}))
      << log;
  EXPECT_EQ(log.find("change 6"), std::string::npos) << log;
}

TEST(SheetFocusTest, WithAutoFocusOffTheFieldIsLeftAlone) {
  TestApp app(sheet_with_field(false), "Sheet focus", 360, 480);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_TYPE_AFTER_FRAMES"] = "3:hello";
  Scenario scenario(app.dir(), options);
  // The sheet rests open ("open" comes one turn after the slide-in) with its
  // field still empty; the keys went down long before.
  ASSERT_TRUE(scenario.run({{.name = "the open sheet, its field empty",
                             .pixels = {{"the panel", 300, 440, kPanel}, {"no text", 47, kFieldY + 1, kField}},
                             .within = 10s,
                             .logged = {"INFO js: open\n"}}}))
      << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("change 1"), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
