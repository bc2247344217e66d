// The phone idiom through the runner, headless, switched on by the
// development setting QEL_DEV_IDIOM=phone: the controls of qel/base take
// their phone forms. A Popover's panel stands over a backdrop that catches
// presses outside the panel while the Popover may be closed by them, and
// lets them through to the page otherwise; a HoverCard opens on a press of
// its trigger, not on the pointer resting there; a scroll view's bar takes
// neither the pointer while hidden nor a press beside its thumb.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_platform_windows/app/app.h"
#include "runner/testing/dev_idiom.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};
constexpr Rgb kBlue{0x00, 0x00, 0xff};
constexpr Rgb kYellow{0xff, 0xff, 0x00};

ScenarioOptions phone(std::string clicks) {
  return idiom_options(qel_platform_windows::app::kPhoneIdiomValue, std::move(clicks));
}

// A Popover whose trigger is a 40 by 40 square at (10, 10), red while
// closed and green while open, with a yellow panel below it; a square "b"
// at (200, 10), grey until pressed, then blue. Until "b" is pressed the
// Popover is not closed by presses outside; from then on it is.
constexpr std::string_view kPopoverScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Popover } from "qel/base";
const shown = signal(false);
const pressed = signal(false);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10, flexDirection: "row", justifyContent: "space-between", alignItems: "flex-start" });
  const square = element("view");
  spread(square, { get style() { return { width: 40, height: 40, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
  const panel = element("view");
  prop(panel, "style", { width: 60, height: 30, backgroundColor: "#ffff00" });
  insert(page, Popover({
    trigger: square,
    children: panel,
    get closeOnPressOutside() { return pressed(); },
    openChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    open: () => shown.set(true),
    close: () => shown.set(false),
    cancel: () => console.log("cancel"),
  }));
  const b = element("view");
  spread(b, {
    get style() { return { width: 40, height: 40, backgroundColor: pressed() ? "#0000ff" : "#808080" }; },
    onPress: () => { console.log("b"); pressed.set(true); },
  });
  insert(page, b);
  return page;
});
)";

TEST(PhoneIdiomScenarioTest, ThePopoversBackdropLetsPressesThroughUntilItMayCloseThePopover) {
  TestApp app(kPopoverScript, "Phone popover", 300, 200);
  ASSERT_TRUE(app.compiled());
  // The trigger, then "b" twice.
  Scenario scenario(app.dir(), phone("5:30,30;10:270,30;10:270,30"));
  const Rgb grey{0x80, 0x80, 0x80};
  ASSERT_TRUE(scenario.run({
      {.name = "closed", .pixels = {{"the trigger", 30, 30, kRed}, {"b", 270, 30, grey}}, .within = 10s},
      {.name = "opened by the trigger",
       .pixels = {{"the trigger", 30, 30, kGreen}, {"b", 270, 30, grey}},
       .within = 10s},
      {.name = "the press passed the backdrop and pressed b; still open",
       .pixels = {{"the trigger", 30, 30, kGreen}, {"b", 270, 30, kBlue}},
       .within = 10s},
      {.name = "closed by the second press, which the backdrop caught",
       .pixels = {{"the trigger", 30, 30, kRed}, {"b", 270, 30, kBlue}},
       .within = 10s},
  })) << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: openChange true triggerPress\n", "INFO js: b\n", "INFO js: cancel\n",
                                      "INFO js: openChange false pressOutside\n"}))
      << output;
  // "b" is pressed once, and "cancel" comes only from the backdrop's press:
  // the first press outside passed the backdrop without a word.
  const size_t b = output.find("INFO js: b\n");
  EXPECT_EQ(output.find("INFO js: b\n", b + 1), std::string::npos) << output;
  EXPECT_EQ(output.find("INFO js: cancel\n"), output.rfind("INFO js: cancel\n")) << output;
  EXPECT_GT(output.find("INFO js: cancel\n"), b) << output;
}

// A HoverCard whose trigger is a red square at (10, 10) with no open delay,
// and whose card is a yellow box; the square turns green while it is open.
constexpr std::string_view kHoverCardScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { HoverCard } from "qel/base";
const shown = signal(false);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10 });
  const square = element("view");
  spread(square, { get style() { return { width: 40, height: 40, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
  const card = element("view");
  prop(card, "style", { width: 60, height: 30, backgroundColor: "#ffff00" });
  insert(page, HoverCard({
    trigger: square,
    openDelay: 0,
    closeDelay: 0,
    children: card,
    openChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    open: () => shown.set(true),
    close: () => shown.set(false),
  }));
  return page;
});
)";

TEST(PhoneIdiomScenarioTest, AHoverCardOpensOnAPressOfItsTriggerAndNotOnHover) {
  TestApp app(kHoverCardScript, "Phone hover card", 300, 200);
  ASSERT_TRUE(app.compiled());
  // The pointer rests on the trigger for a second, then presses it twice.
  Scenario scenario(app.dir(), phone("5:30,30:move;10:30,30;10:30,30"));
  ASSERT_TRUE(scenario.run({
      {.name = "closed", .pixels = {{"the trigger", 30, 30, kRed}}, .within = 10s},
      {.name = "opened by the press", .pixels = {{"the trigger", 30, 30, kGreen}}, .within = 10s},
      {.name = "the card in its popup", .pixels = {{"the card", 43, 28, kYellow}}, .within = 3s, .window = 2},
      {.name = "closed by the second press", .pixels = {{"the trigger", 30, 30, kRed}}, .within = 10s},
  })) << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: openChange true triggerPress\n",
                                      "INFO js: openChange false triggerPress\n"}))
      << output;
  EXPECT_EQ(output.find("hover\n"), std::string::npos) << "the resting pointer opened nothing:\n" << output;
}


// A scroll view of 200 by 120 over content 1200 high, white until pressed
// and blue after, with the application's bar theme in the mode "hover": a
// red thumb on an 8-wide bar down x = 192..200, 48 long (the shortest) at
// the top of its track. On the desktop the hidden bar takes the pointer
// over the overflowing view, so the pointer resting on it shows it, and a
// shown bar takes a press beside its thumb as a press on its track, which
// centres the thumb under it. In the phone idiom the hidden bar takes no
// pointer, and a shown one only its thumb: presses beside it reach the
// content beneath.
constexpr std::string_view kScrollbarScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Scrollbar } from "qel/base";
Scrollbar.setTheme({ mode: "hover", vertical: { style: { position: "absolute", top: 0, right: 0, bottom: 0, width: 8 },
                                                 thumbStyle: { backgroundColor: "#ff0000" } } });
const pressed = signal(false);
mount(() => {
  const scroll = element("scroll");
  prop(scroll, "style", { width: 200, height: 120, backgroundColor: "#ffffff" });
  const content = element("view");
  spread(content, {
    get style() { return { width: 200, height: 1200, backgroundColor: pressed() ? "#0000ff" : "#ffffff" }; },
    onPress: () => { console.log("content pressed"); pressed.set(true); },
  });
  insert(scroll, content);
  return scroll;
});
)";

struct ScrollbarCase {
  std::string_view name;
  std::string_view idiom;  // empty: the desktop
  std::string wheel;
  std::string clicks;
  std::vector<Step> steps;
  bool content_pressed;
};

TEST(PhoneIdiomScenarioTest, TheScrollbarTakesThePointerOnlyOnTheDesktop) {
  constexpr Rgb kWhite{0xff, 0xff, 0xff};
  const PixelAt no_bar{"no thumb at the top of the track", 196, 30, kWhite};
  const PixelAt thumb_at_top{"the thumb at the top of the track", 196, 30, kRed};
  const std::vector<PixelAt> track_pressed{{"the thumb under the press", 196, 100, kRed},
                                           {"the track above it", 196, 30, kWhite}};
  // Onto the bar's place, rest there, then a press on it below the thumb.
  const std::string hover_then_press = "5:196,30:move;10:196,100";
  // A wheel turn scrolls the view a little, which shows the bar; then a
  // press below its thumb.
  const std::string wheel = "1:100,60:-120";
  const std::string press_after_scroll = "8:196,100";
  const std::vector<ScrollbarCase> cases{
      {.name = "desktop, the pointer on the hidden bar",
       .clicks = hover_then_press,
       .steps = {{.name = "hidden", .pixels = {no_bar}, .within = 10s},
                 {.name = "shown by the resting pointer", .pixels = {thumb_at_top}, .within = 10s},
                 {.name = "the press on the track centred the thumb under it", .pixels = track_pressed, .within = 10s}},
       .content_pressed = false},
      {.name = "phone, the pointer on the hidden bar",
       .idiom = qel_platform_windows::app::kPhoneIdiomValue,
       .clicks = hover_then_press,
       .steps = {{.name = "hidden", .pixels = {no_bar}, .within = 10s},
                 {.name = "still hidden: the press reached the content beneath",
                  .pixels = {{"the content at the bar's top", 196, 30, kBlue},
                             {"the content at the press", 196, 100, kBlue}},
                  .within = 10s}},
       .content_pressed = true},
      {.name = "desktop, a press beside the shown thumb",
       .wheel = wheel,
       .clicks = press_after_scroll,
       .steps = {{.name = "hidden", .pixels = {no_bar}, .within = 10s},
                 {.name = "shown by the scroll", .pixels = {thumb_at_top}, .within = 10s},
                 {.name = "the press on the track centred the thumb under it", .pixels = track_pressed, .within = 10s}},
       .content_pressed = false},
      {.name = "phone, a press beside the shown thumb",
       .idiom = qel_platform_windows::app::kPhoneIdiomValue,
       .wheel = wheel,
       .clicks = press_after_scroll,
       .steps = {{.name = "hidden", .pixels = {no_bar}, .within = 10s},
                 {.name = "shown by the scroll", .pixels = {thumb_at_top}, .within = 10s},
                 {.name = "the press passed the bar to the content; the thumb stayed",
                  .pixels = {thumb_at_top, {"the content beside the thumb", 196, 100, kBlue}},
                  .within = 10s}},
       .content_pressed = true},
  };
  TestApp app(kScrollbarScript, "Scrollbar by idiom", 200, 120);
  ASSERT_TRUE(app.compiled());
  for (const ScrollbarCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioOptions options = idiom_options(c.idiom, c.clicks);
    if (c.idiom.empty()) options.env.erase(std::string(qel_platform_windows::app::kIdiomVariable));
    if (!c.wheel.empty()) options.env["QEL_WHEEL_AFTER_FRAMES"] = c.wheel;
    Scenario scenario(app.dir(), options);
    ASSERT_TRUE(scenario.run(c.steps)) << scenario.result().output;
    const std::string& output = scenario.result().output;
    EXPECT_EQ(output.find("INFO js: content pressed\n") != std::string::npos, c.content_pressed) << output;
  }
}

// `platform` in the phone idiom tells the web's values, not the desktop's:
// the web as the name and the os, no system version, the phone idiom, no
// desktop; platform.select picks the mobile choice.
TEST(PhoneIdiomScenarioTest, PlatformTellsTheWebsOwnValues) {
  TestApp app(R"(import { mount, platform } from "qel";
import { element, prop } from "qel:rt";
console.log(`platform ${platform.name} ${platform.os} ${platform.version} ${platform.idiom} ${platform.desktop} ` +
            platform.select({ windows: "windows", mobile: "mobile", default: "default" }));
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#00ff00" });
  return page;
});
)",
              "Phone platform", 200, 120);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env[std::string(qel_platform_windows::app::kIdiomVariable)] =
      std::string(qel_platform_windows::app::kPhoneIdiomValue);
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "the page",
                             .pixels = {{"the page", 100, 60, kGreen}},
                             .within = 10s,
                             .logged = {"INFO js: platform web web 0.0 phone false mobile\n"}}}))
      << scenario.result().output;
}

}  // namespace
}  // namespace runner
