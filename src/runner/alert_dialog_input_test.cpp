// AlertDialog.show with an input field, through the runner, headless: the
// dialog draws the field under its title with the default text selected;
// what is typed replaces it, Backspace takes it back, a required field
// left empty keeps Save from being chosen, and the script's promise
// settles with the chosen action and the field's text.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A white page that asks at once with these options and logs the answer;
// a hidden view changes every 50 ms so that the engine keeps sending
// frames, which the switches count.
std::string asking_script(std::string_view options) {
  return std::string(R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { AlertDialog } from "qel/base";
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 50);
AlertDialog.show()") + std::string(options) + R"().then((r) => console.log(`answered ${JSON.stringify(r)}`));
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";
}

const std::string kScript = asking_script(R"({
  title: "Rename",
  actions: [{ id: "cancel", label: "Cancel", role: "cancel" }, { id: "save", label: "Save" }],
  input: { defaultValue: "draft", placeholder: "Name", selectTextOnFocus: true, required: true },
})");

constexpr Rgb kWhite{0xff, 0xff, 0xff};
// The accent's highlight behind a selected text, over the field's white.
constexpr Rgb kSelection{170, 201, 231};

// In the 640 by 400 window the card stands from x 160, the field's text
// from x 192 on the row about y 178: a point just past the end of "draft"
// and one in the field's empty rest.
constexpr uint32_t kPastX = 223, kPastY = 172, kRestX = 300, kRowY = 178;
// White under the light theme's backdrop (black at 77 of 255).
constexpr Rgb kDimmedWhite{0xb2, 0xb2, 0xb2};

struct Case {
  std::string_view name;
  std::string_view typed;  // QEL_TYPE_AFTER_FRAMES, empty for none
  std::string_view keys;   // QEL_KEYS_AFTER_FRAMES
  std::string_view answer;
  // The field's text changes before the answer: the selection goes.
  bool edited = false;
};

TEST(AlertDialogInputTest, TheFieldsTextSettlesTheCallWithTheChosenAction) {
  const Case cases[] = {
      {"typing replaces the selected default", "30:Ada", "60:Enter", R"({"action":"save","value":"Ada"})", true},
      {"the default as given", "", "40:Enter", R"({"action":"save","value":"draft"})"},
      {"Backspace clears the selection; an empty required field keeps Save, then Escape cancels", "",
       "30:Backspace;10:Enter;10:Escape", R"({"action":"cancel","value":""})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app(kScript, "Rename", 640, 400);
    ASSERT_TRUE(app.compiled());
    ScenarioOptions options;
    if (!c.typed.empty()) options.env["QEL_TYPE_AFTER_FRAMES"] = std::string(c.typed);
    options.env["QEL_KEYS_AFTER_FRAMES"] = std::string(c.keys);
    Scenario scenario(app.dir(), options);
    std::vector<Step> steps = {
        {.name = "the field with its default selected",
         .pixels = {{"just past the default's end", kPastX, kPastY, kSelection},
                    {"the field's empty rest", kRestX, kRowY, kWhite},
                    {"the dimmed page", 4, 4, kDimmedWhite}},
         .within = 10s},
    };
    if (c.edited) {
      steps.push_back({.name = "the selection replaced",
                       .pixels = {{"just past the default's end, no longer selected", kPastX, kPastY, kWhite},
                                  {"the dimmed page", 4, 4, kDimmedWhite}},
                       .within = 10s});
    }
    steps.push_back({.name = "the page again once the dialog is answered",
                     .pixels = {{"the page", 4, 4, kWhite}},
                     .within = 15s,
                     .logged = {std::string("INFO js: answered ") + std::string(c.answer)}});
    ASSERT_TRUE(scenario.run(steps)) << scenario.result().output;
    EXPECT_EQ(scenario.result().output.find("answered", scenario.result().output.find("answered") + 1),
              std::string::npos)
        << "answered once:\n" << scenario.result().output;
  }
}

// An action sheet's first focus is its button 0 whatever its role: with
// [Keep (cancel), Delete (destructive)] Enter as the sheet shows keeps;
// the cancel button comes last in the sheet's order, so Tab from it wraps
// round to Delete.
TEST(AlertDialogInputTest, AnActionSheetsFirstFocusIsButtonZeroEvenWhenItCancels) {
  struct SheetCase {
    std::string_view name;
    std::string_view keys;
    std::string_view answer;
  };
  const SheetCase cases[] = {
      {"Enter at once", "40:Enter", R"({"action":"keep","value":null})"},
      {"Tab from the cancel button, Enter", "40:Tab;10:Enter", R"({"action":"delete","value":null})"},
  };
  const std::string script = asking_script(R"({
  title: "Delete the draft?",
  presentation: "actionSheet",
  actions: [{ id: "keep", label: "Keep", role: "cancel" }, { id: "delete", label: "Delete", role: "destructive" }],
})");
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app(script, "Sheet", 640, 400);
    ASSERT_TRUE(app.compiled());
    ScenarioOptions options;
    options.env["QEL_KEYS_AFTER_FRAMES"] = std::string(c.keys);
    Scenario scenario(app.dir(), options);
    ASSERT_TRUE(scenario.run({
        {.name = "the sheet over the dimmed page", .pixels = {{"the dimmed page", 4, 4, kDimmedWhite}}, .within = 10s},
        {.name = "the page again once the sheet is answered",
         .pixels = {{"the page", 4, 4, kWhite}},
         .within = 15s,
         .logged = {std::string("INFO js: answered ") + std::string(c.answer)}},
    })) << scenario.result().output;
  }
}

}  // namespace
}  // namespace runner
