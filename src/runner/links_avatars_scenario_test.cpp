// The Link and the Avatar through the runner, headless: a click on a Link
// reaches the script as "open" with its address and then "press", and its
// open request reaches the core, which checks the grant; an Avatar shows
// its fallback until a source arrives, then the picture once it loaded,
// reporting each status once, in order.
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_core/access/capabilities.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A Link over a 40 by 40 square at (10, 10), blue until the script hears
// "press", then black, and at (60, 10) an
// Avatar 40 by 40 whose fallback is red until the script gives it a
// source after 300 ms, a green picture. A hidden view changes every 50 ms
// so that the engine keeps sending frames, which the click switch counts.
constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Avatar, Link } from "qel/base";
const tick = signal(0);
const src = signal(undefined);
const opened = signal(false);
setInterval(() => tick.set(tick() + 1), 50);
setTimeout(() => src.set("asset:/face.png"), 300);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10, flexDirection: "row", gap: 10, alignItems: "flex-start" });
  const square = element("view");
  spread(square, { get style() { return { width: 40, height: 40, backgroundColor: opened() ? "#000000" : "#0000ff" }; } });
  insert(page, Link({
    href: "https://example.com",
    children: square,
    open: (event) => console.log("open " + event.href),
    press: () => { console.log("press"); opened.set(true); },
  }));
  const holder = element("view");
  prop(holder, "style", { width: 40, height: 40 });
  insert(holder, Avatar({
    get src() { return src(); },
    name: "Mira Stone",
    fallbackStyle: { width: 40, height: 40, backgroundColor: "#ff0000", color: "#ff0000" },
    imageStyle: { width: 40, height: 40 },
    statusChange: (event) => console.log("status " + event.status),
  }));
  insert(page, holder);
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kBlue{0x00, 0x00, 0xff};
constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};
constexpr Rgb kBlack{0x00, 0x00, 0x00};

TEST(LinksAvatarsScenarioTest, ALinkOpensAndPressesAndAnAvatarShowsItsPictureOnceLoaded) {
  TestApp app(kScript, "Links", 200, 120);
  ASSERT_TRUE(app.compiled());
  app.write_png_asset("face.png", 40, 40, kGreen, kGreen);
  // Only mailto: addresses are granted: the https address is refused.
  std::ofstream(app.dir() / "capabilities.json") << R"({"openUrl": {"schemes": ["mailto"]}})";
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:30,30";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the Link's child, the Avatar's fallback",
       .pixels = {{"the link", 30, 30, kBlue}, {"the fallback", 80, 20, kRed}},
       .within = 10s},
      {.name = "the Avatar's picture", .pixels = {{"the picture", 80, 20, kGreen}}, .within = 10s},
      {.name = "the script's answer to press", .pixels = {{"the link", 30, 30, kBlack}}, .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  const size_t open = output.find("INFO js: open https://example.com");
  const size_t press = output.find("INFO js: press\n");
  ASSERT_NE(open, std::string::npos) << output;
  ASSERT_NE(press, std::string::npos) << output;
  EXPECT_LT(open, press);
  // The request reached the core, which opens nothing without the grant.
  EXPECT_NE(output.find(qel_core::access::open_url_denied_message("https://example.com")), std::string::npos)
      << output;
  const size_t loading = output.find("INFO js: status loading");
  const size_t loaded = output.find("INFO js: status loaded");
  ASSERT_NE(loading, std::string::npos) << output;
  ASSERT_NE(loaded, std::string::npos) << output;
  EXPECT_LT(loading, loaded);
  EXPECT_EQ(output.find("INFO js: status idle"), std::string::npos) << "built without a source: nothing to report";
  EXPECT_EQ(output.find("INFO js: status loading", loading + 1), std::string::npos) << "reported once";
}

// An Avatar whose `src` is a blob URL the script made from PNG bytes:
// the picture shows (green over the red fallback) and the status goes from
// loading to loaded.
TEST(LinksAvatarsScenarioTest, AnAvatarShowsTheScriptsBlobPicture) {
  std::string bytes;
  for (uint8_t b : png_of(40, 40, kGreen, kGreen)) bytes += std::to_string(b) + ",";
  const std::string script = R"(import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { Avatar } from "qel/base";
const url = URL.createObjectURL(new Blob([new Uint8Array([)" + bytes + R"(])], { type: "image/png" }));
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10 });
  const holder = element("view");
  prop(holder, "style", { width: 40, height: 40 });
  insert(holder, Avatar({
    src: url,
    name: "Mira Stone",
    fallbackDelay: 0,
    fallbackStyle: { width: 40, height: 40, backgroundColor: "#ff0000", color: "#ff0000" },
    imageStyle: { width: 40, height: 40 },
    statusChange: (event) => console.log("status " + event.status),
  }));
  insert(page, holder);
  return page;
});
)";
  TestApp app(script, "Blob", 100, 80);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({
      {.name = "the blob's picture", .pixels = {{"the picture", 30, 30, kGreen}}, .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  EXPECT_NE(output.find("INFO js: status loaded"), std::string::npos) << output;
  EXPECT_EQ(output.find("INFO js: status error"), std::string::npos) << output;
}

// A Link with a title over a blue square: the pointer rests on it and its
// preview card opens after half a second in a popup window of its own
// (the card's padding in the light theme's popover colour, white, inside
// the transparent margin, which reads as black); the pointer leaves and
// the card goes, so resting on the Link again opens it in a new window.
// Before the pointer reaches the Link, only the main window draws.
// A disabled Link beside it never opens a card.
TEST(LinksAvatarsScenarioTest, HoveringALinkShowsItsPreviewAndLeavingHidesIt) {
  constexpr std::string_view script = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Link } from "qel/base";
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 50);
function square(color) {
  const view = element("view");
  prop(view, "style", { width: 40, height: 40, backgroundColor: color });
  return view;
}
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10, flexDirection: "row", gap: 10, alignItems: "flex-start" });
  insert(page, Link({ href: "https://example.com/docs/start", title: "Getting started", children: square("#0000ff") }));
  insert(page, Link({ href: "https://example.com/off", title: "Off", disabled: true, children: square("#ff0000") }));
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";
  TestApp app(script, "Preview", 300, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Onto the disabled Link and rest, onto the Link and rest, away, back.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:80,30:move;30:30,30:move;40:280,180:move;20:30,30:move";
  Scenario scenario(app.dir(), options);
  constexpr Rgb kWhite{0xff, 0xff, 0xff};
  constexpr Rgb kTransparent{0x00, 0x00, 0x00};
  // The card (about 205 by 45, two lines of text) lies 26 from the
  // window's left edge and 25 from its top.
  const std::vector<PixelAt> card{{"the card's left padding", 29, 48, kWhite},
                                  {"the card's right padding", 227, 48, kWhite},
                                  {"the margin above the card", 100, 10, kTransparent},
                                  {"the margin below the card", 100, 85, kTransparent}};
  ASSERT_TRUE(scenario.run({
      {.name = "the two links", .pixels = {{"the link", 30, 30, kBlue}, {"the disabled link", 80, 30, kRed}}, .within = 10s},
      {.name = "the preview card in its popup", .pixels = card, .within = 10s, .window = 2},
      {.name = "the card in a new popup after leaving and coming back", .pixels = card, .within = 10s, .window = 3},
  })) << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("WARN"), std::string::npos) << scenario.result().output;
}

// The preview card's background is the theme's popover colour pair: under
// the manifest's light appearance the card's padding is white, under the
// dark one the dark popover colour (oklch 0.205, #171717). The pointer rests
// on the Link and the card opens in its popup window; a hidden view keeps
// the frames coming, which the pointer switch counts.
TEST(LinksAvatarsScenarioTest, ThePreviewCardTakesThePopoverColourOfTheAppearance) {
  constexpr std::string_view script = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Link } from "qel/base";
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 50);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#0000ff", padding: 10, alignItems: "flex-start" });
  const square = element("view");
  prop(square, "style", { width: 40, height: 40, backgroundColor: "#ff0000" });
  insert(page, Link({ href: "https://example.com/docs/start", title: "Getting started", children: square }));
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";
  struct Case {
    std::string_view appearance;
    Rgb card;
  };
  const Case cases[] = {{"light", {0xff, 0xff, 0xff}}, {"dark", {0x17, 0x17, 0x17}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appearance);
    TestApp app(script, "Preview", 300, 200, fmt::format(R"(, "appearance": "{}")", c.appearance));
    ASSERT_TRUE(app.compiled());
    ScenarioOptions options;
    options.env["QEL_CLICK_AFTER_FRAMES"] = "10:30,30:move";
    Scenario scenario(app.dir(), options);
    ASSERT_TRUE(scenario.run({
        {.name = "the link", .pixels = {{"the link", 30, 30, kRed}}, .within = 10s},
        {.name = "the card in its popup",
         .pixels = {{"the card's left padding", 29, 48, c.card}, {"the card's right padding", 227, 48, c.card}},
         .within = 10s,
         .window = 2},
    })) << scenario.result().output;
  }
}

}  // namespace
}  // namespace runner
