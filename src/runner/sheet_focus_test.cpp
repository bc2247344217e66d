// A Sheet's focus through the runner, headless: a sheet that opens with a
// text field in its panel moves the focus into the field as it opens, so
// keys typed with no click reach the field, its script hears each change
// and the frame shows the text; with `autoFocus` false, or a grabber that
// comes first and takes the focus, the same keys leave the field alone. A
// sheet dismissed while it slides in reports neither "open" nor "close".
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
std::string sheet_with_field(bool auto_focus, bool grabber) {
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
    grabber: {},
    grabberStyle: {{ height: 24, backgroundColor: "#64748b" }},
    popupStyle: {{ height: 200, backgroundColor: "#22c55e" }},
    children: field,
    onOpen: () => console.log("open"),
  }}));
  return page;
}});
)",
                     auto_focus, grabber);
}

constexpr Rgb kGrabber{0x64, 0x74, 0x8b}, kPanel{0x22, 0xc5, 0x5e}, kField{0xff, 0xff, 0xff}, kText{0x11, 0x18, 0x27};
// The panel's top at 280 of the 480 px window; the field 20 px below it
// (below the 24 px grabber as well when there is one).
constexpr int kFieldY = 320;
constexpr int kFieldBelowGrabberY = kFieldY + 24;

// The keys go down while the panel is still sliding in, with no click
// before them: with `autoFocus` the focus was moved into the field as the
// sheet opened; without, or with a grabber (pressable, first in the panel,
// so it takes the focus), the sheet comes to rest ("open" comes one turn
// after the slide-in) with its field still empty.
TEST(SheetFocusTest, TypedKeysReachTheOpenSheetsFieldOnlyWithAutoFocus) {
  struct Case {
    const char* name;
    bool auto_focus;
    bool grabber;
    Step step;
  };
  const Case cases[] = {
      {"autoFocus",
       true,
       false,
       {.name = "hello in the field of the open sheet",
        .pixels = {{"the panel", 300, 440, kPanel},
                   {"the l of hello", 47, kFieldY + 1, kText},
                   {"the field past its text", 150, kFieldY, kField}},
        .tolerance = 12,
        .within = 10s}},
      {"autoFocus false",
       false,
       false,
       {.name = "the open sheet, its field empty",
        .pixels = {{"the panel", 300, 440, kPanel}, {"no text", 47, kFieldY + 1, kField}},
        .within = 10s,
        .logged = {"INFO js: open\n"}}},
      {"a grabber before the field",
       true,
       true,
       {.name = "the open sheet, its field below the grabber empty",
        .pixels = {{"the panel", 300, 440, kPanel},
                   {"the grabber", 300, 290, kGrabber},
                   {"no text", 47, kFieldBelowGrabberY + 1, kField}},
        .within = 10s,
        .logged = {"INFO js: open\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app(sheet_with_field(c.auto_focus, c.grabber), "Sheet focus", 360, 480);
    ASSERT_TRUE(app.compiled());
    ScenarioOptions options;
    options.env["QEL_TYPE_AFTER_FRAMES"] = "3:hello";
    Scenario scenario(app.dir(), options);
    ASSERT_TRUE(scenario.run({c.step})) << scenario.result().output;
    const std::string& log = scenario.result().output;
    if (c.auto_focus && !c.grabber) {
      EXPECT_TRUE(lines_in_order(log, {"change 1 h", "change 2 he", "change 3 hel", "change 4 hell", "change 5 hello"}))
          << log;
      EXPECT_EQ(log.find("change 6"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("change 1"), std::string::npos) << log;
    }
  }
}

// A sheet open from the start, its backdrop pressed while the panel still
// slides in: the sheet slides out and is gone, and the script hears the
// dismissal only: neither "open" (the slide-in never finished) nor
// "close". A badge turns green 1.5 s in, well after the slide-out.
TEST(SheetFocusTest, ASheetDismissedDuringItsSlideInReportsNeitherOpenNorClose) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Sheet } from "qel/base";
const done = signal(false);
setTimeout(() => done.set(true), 1500);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const badge = element("view");
  spread(badge, { get style() { return { width: 20, height: 20, backgroundColor: done() ? "#16a34a" : "#dc2626" }; } });
  insert(page, badge);
  insert(page, Sheet({
    defaultOpen: true,
    popupStyle: { height: 200, backgroundColor: "#22c55e" },
    onOpenChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    onOpen: () => console.log("open"),
    onClose: () => console.log("close"),
  }));
  return page;
});
)",
              "Sheet dismissed", 360, 480);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // The backdrop above the panel, two frames into the slide-in.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "2:180,100";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({{.name = "the sheet gone, the badge green",
                             .pixels = {{"the badge", 10, 10, {0x16, 0xa3, 0x4a}},
                                        {"where the panel rests", 180, 440, {0xf8, 0xfa, 0xfc}}},
                             .within = 10s,
                             .logged = {"INFO js: openChange false backdropPress\n"}}}))
      << scenario.result().output;
  const std::string& log = scenario.result().output;
  EXPECT_EQ(log.find("INFO js: open\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("INFO js: close\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace runner
