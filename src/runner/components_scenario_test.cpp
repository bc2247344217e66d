// The components example through the runner: the qel/base module the
// script imports is the library the entry published, handed by the UI
// thread to the engine.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kExamplesBuild = QEL_EXAMPLES_BUILD_DIR;

constexpr Rgb kGiven{0x10, 0xb9, 0x81};
constexpr Rgb kPage{0xff, 0xff, 0xff};
constexpr Rgb kChild{0x0e, 0xa5, 0xe9};

// Squares of 20 with gaps of 4 from (8, 8), 19 to a row: the centre of
// square i.
PixelAt square(std::string what, int i) {
  return {std::move(what), static_cast<uint32_t>(8 + (i % 19) * 24 + 10), static_cast<uint32_t>(8 + (i / 19) * 24 + 10),
          kGiven};
}

// The child square of the component element at column `column` of row
// `row` (15 a row, from (8, 64)); `shift` moves it right past a type that
// shows nothing but still takes its gap.
PixelAt child(std::string what, int row, int column, int shift = 0) {
  return {std::move(what), static_cast<uint32_t>(8 + column * 24 + shift + 10),
          static_cast<uint32_t>(64 + row * 24 + 10), kChild};
}

TEST(ComponentsScenarioTest, QelBaseExportsItsComponentsModulesAndExtraNames) {
  Scenario scenario(kExamplesBuild / "components");
  ASSERT_TRUE(scenario.run(
      {{.name = "every export given",
        .pixels = {square("Accordion", 0), square("Scrollbar", 15), square("ToolbarSeparator", 25),
                   square("Scrollbar.setTheme", 26), square("AlertDialog.show", 27), square("NavStack", 28),
                   square("Input", 32), {"after the last square", 8 + 14 * 24 + 10, 8 + 24 + 10, kPage}},
        .within = 10s},
       // Every type makes its element; until a type's family gives its
       // view, a type with children shows them and the two without show
       // nothing (Scrollbar ends the first row, ToolbarSeparator leaves a
       // gap of 4). The Popover, the HoverCard and the Sheet, closed and
       // without a trigger, show nothing either and leave a gap of 4 each;
       // the closed Tooltip shows nothing after them.
       {.name = "one element of each type, showing its children",
        .pixels = {child("Accordion", 0, 0), child("Button", 0, 7), child("Pagination", 0, 11),
                   child("Slider", 0, 14), child("Switch", 1, 0), child("Progress", 1, 1),
                   child("ToolbarGroup", 1, 8), {"ToolbarSeparator's gap", 8 + 9 * 24 + 1, 64 + 24 + 10, kPage},
                   {"the closed Popover's gap", 8 + 9 * 24 + 5, 64 + 24 + 10, kPage},
                   {"the closed HoverCard's gap", 8 + 9 * 24 + 9, 64 + 24 + 10, kPage},
                   {"the closed Sheet's gap", 8 + 9 * 24 + 13, 64 + 24 + 10, kPage},
                   {"the closed Tooltip", 8 + 9 * 24 + 16 + 10, 64 + 24 + 10, kPage},
                   {"after Tooltip", 8 + 12 * 24 + 8 + 10, 64 + 24 + 10, kPage},
                   {"below the elements", 18, 64 + 2 * 24 + 10, kPage}}}}));
  const std::string& output = scenario.result().output;
  EXPECT_NE(output.find("INFO js: exports: Accordion, AccordionHeader, AccordionItem, AccordionPanel, AccordionTrigger, "
                        "AlertDialog, Avatar, AvatarGroup, Button, Checkbox, Collapsible, Dialog, HoverCard, Input, "
                        "Link, NavPage, NavStack, Pagination, Popover, Progress, Radio, RadioGroup, Scrollbar, Sheet, "
                        "Slider, Switch, Tab, Tabs, TitleBar, Toggle, ToggleGroup, Toolbar, ToolbarGroup, "
                        "ToolbarSeparator, Tooltip, createNavStack"),
            std::string::npos)
      << output;
  // A theme or none is taken; anything else is the argument error, with the
  // decoder's text behind the argument's name.
  // A value its decoder refuses is warned under the type's name, and the
  // prop keeps its default.
  EXPECT_NE(output.find("WARN qel_core::components::props: qel_base::progress::Progress: `value`: expected a number, "
                        "got \"half\""),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("no component is registered as"), std::string::npos) << output;
  for (const char* line : {
           "INFO js: setTheme(): undefined",
           "INFO js: setTheme(vertical): undefined",
           "INFO js: setTheme(5): TypeError: Scrollbar.setTheme: `theme`: expected an object, got ",
           "INFO js: setTheme(mode \"Hover\"): TypeError: Scrollbar.setTheme: `theme`: `mode`: expected one of "
           "\"scrolling\" | \"hover\" | \"always\", got ",
           "INFO js: setTheme(entrance \"slide\"): TypeError: Scrollbar.setTheme: `theme`: `motion`: `entrance`: "
           "expected one of \"fade\" | \"slideAndFade\", got ",
           "INFO js: setTheme(null): undefined",
       }) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  }
}

}  // namespace
}  // namespace runner
