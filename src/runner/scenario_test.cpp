// Whole applications run headless through the runner past their first
// frame: timers write signals, and the frames that follow show the bound
// text, classes, styles and images change, in order. The examples under
// examples/ run as they are; smaller applications are compiled here.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "qel_util/base64.h"
#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kExamplesBuild = QEL_EXAMPLES_BUILD_DIR;
const fs::path kExamplesSource = QEL_EXAMPLES_SOURCE_DIR;

// --- The counter example ------------------------------------------------------

constexpr Rgb kEmerald{0x00, 0xbc, 0x7d};  // bg-emerald-500: even ticks
constexpr Rgb kAmber{0xff, 0xb9, 0x00};    // bg-amber-400: odd ticks

// Each tick's frame: the badge's colour says which tick it is, and the
// golden shows its label. (The timers of these applications leave the
// first frame time to come even on a loaded machine under the sanitizers.)
TEST(ScenarioTest, TheCounterShowsEachTickInOrder) {
  const fs::path goldens = kExamplesSource / "counter" / "frames";
  std::vector<Step> steps;
  for (int tick = 1; tick <= 3; ++tick) {
    steps.push_back({.name = fmt::format("Ticks: {}", tick),
                     .pixels = {{"the badge", 160, 99, tick % 2 == 0 ? kEmerald : kAmber}},
                     .golden = goldens / fmt::format("ticks-{}.png", tick),
                     // Each tick within 2 s of the one before; the first
                     // waits for the start as well.
                     .within = tick == 1 ? 10s : 2s});
  }
  Scenario scenario(kExamplesBuild / "counter");
  ASSERT_TRUE(scenario.run(steps));
  // One frame a tick, none skipped: the label's frames follow each other.
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]);
}

// --- The hello example's button ------------------------------------------------

// The click switch clicks the button (its centre is at 320, 223 in the
// 640 x 400 page) once the first frame is out; the script's handler logs
// "clicked", the label bound to the count reads "Clicked!" in a later frame,
// and the rest of the page stays.
TEST(ScenarioTest, HellosButtonLabelFollowsItsPresses) {
  const fs::path hello = kExamplesSource / "hello";
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:320,223";
  Scenario scenario(kExamplesBuild / "hello", options);
  ASSERT_TRUE(scenario.run({
      {.name = "Click me", .golden = hello / "first-frame.png", .within = 10s},
      {.name = "Clicked!", .golden = hello / "frames" / "clicked.png"},
  }));
  EXPECT_GT(scenario.matched_frames()[1], scenario.matched_frames()[0]);
  EXPECT_NE(scenario.result().output.find("INFO js: clicked"), std::string::npos) << scenario.result().output;
}

// Hello sets an application menu, File (New) and Help; its own window
// draws its title bar and shows no menu bar, so here it runs with the
// system's title bar. The bar is the completed menu: Quit ends File and
// the standard Edit menu follows it. A press on File (above the client
// area) opens that menu, the scripted person picks New (the bar's first
// id), and the script starts over: it logs "new" and scrolls the lines
// back to their top, so line 1 (white) replaces line 16 (amber).
TEST(ScenarioTest, HellosMenuBarIsTheCompletedMenuAndNewStartsOver) {
  constexpr Rgb kAmberLine{0xf5, 0x9e, 0x0b}, kWhite{0xff, 0xff, 0xff};
  qel_engine::testing::TempDir dir;
  for (const char* name : {"bundle.qelc", "icon.ico"}) {
    if (fs::exists(kExamplesBuild / "hello" / name)) fs::copy_file(kExamplesBuild / "hello" / name, dir.path() / name);
  }
  if (fs::exists(kExamplesBuild / "hello" / "assets")) {
    fs::copy(kExamplesBuild / "hello" / "assets", dir.path() / "assets", fs::copy_options::recursive);
  }
  std::ofstream(dir.path() / "app.json") << R"({"id": "dev.qel.hello", "name": "Hello",
    "window": {"title": "Hello", "defaultSize": {"width": 640, "height": 400}}})";
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:20,-10";
  options.env["QEL_MENU_CHOICE"] = "1";
  options.env["QEL_LOG"] = "info,qel_platform_windows::chrome=debug";
  Scenario scenario(dir.path(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "line 16 at the top", .pixels = {{"line 16", 120, 34, kAmberLine}}, .within = 10s},
      {.name = "the lines back at their top", .pixels = {{"line 1", 120, 34, kWhite}}, .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  EXPECT_NE(output.find("&File(New\\tCtrl+N, -, Quit) Edit(Undo, Redo, -, Cut, Copy, Paste, Select All) "
                        "&Help(About Hello)"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("INFO js: new"), std::string::npos) << output;
}

// Hello hides its title bar, so the runner draws the caption buttons over
// the page's top right corner (the 640-wide window's close button at
// 594..640, minimise at 502..548). At rest the minimise line is drawn
// black on its pixel row; the pointer moved onto the close button (off
// its cross) fills it red in a later frame.
TEST(ScenarioTest, HellosCaptionButtonsAreDrawnAndTheCloseButtonTurnsRedUnderThePointer) {
  constexpr Rgb kPage{0xf4, 0xf5, 0xf7}, kInk{0x00, 0x00, 0x00}, kCloseHover{0xc4, 0x2b, 0x1c};
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:600,20:move";
  Scenario scenario(kExamplesBuild / "hello", options);
  ASSERT_TRUE(scenario.run({
      {.name = "the buttons at rest",
       .pixels = {{"the minimise line", 525, 16, kInk}, {"the close button", 600, 20, kPage}},
       .within = 10s},
      {.name = "the close button hovered",
       .pixels = {{"the close button", 600, 20, kCloseHover}, {"the minimise line", 525, 16, kInk},
                  {"the maximise button", 560, 20, kPage}},
       .within = 10s},
  }));
  EXPECT_GT(scenario.matched_frames()[1], scenario.matched_frames()[0]);
}

// The hello example's tooltip hangs below the button: an overlay, so it is
// drawn into a popup window of its own, whose frame shows the dark note
// down to past the main window's bottom edge (client y 400); the main
// window's frame is the page alone, where the note stands included.
TEST(ScenarioTest, HellosTooltipIsDrawnInItsOwnWindowPastTheMainWindowsBottomEdge) {
  constexpr Rgb kNote{0x1f, 0x29, 0x33}, kPage{0xf4, 0xf5, 0xf7};
  const fs::path hello = kExamplesSource / "hello";
  Scenario scenario(kExamplesBuild / "hello");
  // The popup window's frame starts 13 pixels left of and above the note
  // (its margin and the painted extent's pixel): client (300, 300) is at
  // (45, 67) in it, client (300, 430) at (45, 197).
  ASSERT_TRUE(scenario.run({
      {.name = "the page without the tooltip",
       .pixels = {{"where the note stands", 300, 300, kPage}, {"where the note stands lower", 300, 390, kPage}},
       .golden = hello / "first-frame.png",
       .within = 10s},
      {.name = "the tooltip in its own window",
       .pixels = {{"the note", 45, 67, kNote}, {"the note below the main window", 45, 197, kNote}},
       .within = 10s,
       .window = 2},
  }));
}

// Hello's 40 lines of 20 px scroll in a 120-high view that starts at
// y = 300 (line 16, amber, at its top). With the pointer over the view,
// PageDown moves it 105 (0.875 of its height) to y = 405 and End to its
// last offset, 680: the rows under x = 120 change colour in that order.
TEST(ScenarioTest, PageDownAndEndScrollHellosLinesInOrder) {
  constexpr Rgb kAmberLine{0xf5, 0x9e, 0x0b}, kWhite{0xff, 0xff, 0xff}, kGrey{0xe5, 0xe7, 0xeb};
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:120,80";
  options.env["QEL_KEYS_AFTER_FRAMES"] = "1:PageDown;1:End";
  Scenario scenario(kExamplesBuild / "hello", options);
  ASSERT_TRUE(scenario.run({
      {.name = "line 16 at the top", .pixels = {{"line 16", 120, 34, kAmberLine}}, .within = 10s},
      // At y = 405 line 21 (white) ends 15 below the view's top, line 22
      // (grey) follows.
      {.name = "a page further",
       .pixels = {{"line 21", 120, 34, kWhite}, {"line 22", 120, 42, kGrey}},
       .within = 10s},
      // At y = 680 line 35 (white) fills the view's first 20 px, line 36
      // (grey) the next.
      {.name = "the end", .pixels = {{"line 35", 120, 42, kWhite}, {"line 36", 120, 50, kGrey}}, .within = 10s},
  }));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  EXPECT_LT(at[0], at[1]);
  EXPECT_LT(at[1], at[2]);
}

// Hello's New item has the shortcut Ctrl+N. Hello draws its own title
// bar, so it shows no menu bar, yet the key still performs the item: the
// script logs "new" and scrolls its lines back to the top (line 1 white
// where line 16 stood, line 2 grey below it).
TEST(ScenarioTest, AMenuShortcutPerformsItsItemWithoutAMenuBar) {
  constexpr Rgb kAmberLine{0xf5, 0x9e, 0x0b}, kWhite{0xff, 0xff, 0xff}, kGrey{0xe5, 0xe7, 0xeb};
  ScenarioOptions options;
  options.env["QEL_KEYS_AFTER_FRAMES"] = "1:Ctrl+N";
  Scenario scenario(kExamplesBuild / "hello", options);
  ASSERT_TRUE(scenario.run({
      {.name = "line 16 at the top", .pixels = {{"line 16", 120, 34, kAmberLine}}, .within = 10s},
      {.name = "back at line 1",
       .pixels = {{"line 1", 120, 34, kWhite}, {"line 2", 120, 54, kGrey}},
       .within = 10s},
  }));
  const std::string& log = scenario.result().output;
  const std::size_t first = log.find("INFO js: new");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("INFO js: new", first + 1), std::string::npos) << "one key, one pick\n" << log;
}

// --- The overlay example ---------------------------------------------------------

// The overlay example's popup windows may show their first frames before
// the main window does, so every step names its window by its size.
constexpr std::pair<uint32_t, uint32_t> kMainWindowSize{320, 240};

// The overlay example's card stands 4 below its button, left edges lined
// up; a click moves the button 100 down and the card follows it there. A
// strip wider than the window is laid out within the window's width. Each
// overlay is placed in the main window, so each is drawn in a popup window
// of its own, whose frame starts 13 pixels (its margin and the painted
// extent's pixel) left of and above the overlay: the strip's 346 x 40
// window shows its halves from (13, 13), 160 wide each; the card's
// 186 x 86 window shows the 160 x 60 card from (13, 13). The popup moves
// with the card, its content the same, so the move shows in the card's
// position reports. The main window's frame is the page alone.
TEST(ScenarioTest, TheOverlayExamplesCardStandsBelowItsButtonAndFollowsIt) {
  constexpr Rgb kButton{0x25, 0x63, 0xeb}, kCard{0xf5, 0x9e, 0x0b}, kPage{0xf8, 0xfa, 0xfc}, kFirstHalf{0x14, 0xb8, 0xa6},
      kSecondHalf{0xa8, 0x55, 0xf7};
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:80,40";
  Scenario scenario(kExamplesBuild / "overlay", options);
  EXPECT_TRUE(scenario.run({{.name = "the strip in its own window",
                             .pixels = {{"the strip's first half", 20, 20, kFirstHalf},
                                        {"the second half from 160", 173, 20, kSecondHalf},
                                        {"the second half at the window's edge", 332, 20, kSecondHalf}},
                             .size = std::pair{346u, 40u},
                             .within = 10s,
                             .window = 0},
                            {.name = "the card in its own window",
                             .pixels = {{"the card's top row", 93, 13, kCard},
                                        {"the card's last row", 93, 72, kCard},
                                        {"the card's right column", 172, 40, kCard}},
                             .size = std::pair{186u, 86u},
                             .within = 10s,
                             .window = 0},
                            {.name = "the page under the overlays, the button moved",
                             .pixels = {{"the moved button", 30, 130, kButton},
                                        {"where the card stood", 100, 94, kPage},
                                        {"where the strip stands", 80, 19, kPage}},
                             .size = kMainWindowSize,
                             .within = 10s,
                             .window = 0}}));
  EXPECT_TRUE(lines_in_order(scenario.result().output, {"INFO js: position bottom 20,64 room 320x176",
                                                        "INFO js: position bottom 20,164 room 320x76"}));
}

// The overlay example's card listens to onCancel, so the window captures
// Escape: pressed once the card shows (in its own window), Escape reaches
// the card, which closes, and the button turns slate. The badge fixed in
// the window stands where its insets put it, away from the box that holds
// it, and the box's clipping does not cut it off: it is drawn in the
// window's view.
TEST(ScenarioTest, EscapeClosesTheOverlayExamplesCard) {
  constexpr Rgb kCard{0xf5, 0x9e, 0x0b}, kPage{0xf8, 0xfa, 0xfc}, kBadge{0xef, 0x44, 0x44}, kHolder{0x64, 0x74, 0x8b},
      kClosedButton{0x47, 0x55, 0x69};
  ScenarioOptions options;
  options.env["QEL_KEYS_AFTER_FRAMES"] = "1:Escape";
  Scenario scenario(kExamplesBuild / "overlay", options);
  EXPECT_TRUE(scenario.run({{.name = "the card open in its own window",
                             .pixels = {{"the card", 93, 43, kCard}},
                             .size = std::pair{186u, 86u},
                             .within = 10s,
                             .window = 0},
                            {.name = "the card closed, the badge in its place",
                             .pixels = {{"the button of a closed card", 30, 30, kClosedButton},
                                        {"the badge", 285, 205, kBadge},
                                        {"the box that holds it", 220, 120, kHolder},
                                        {"between them", 255, 160, kPage}},
                             .size = kMainWindowSize,
                             .within = 10s,
                             .window = 0}}));
  EXPECT_NE(scenario.result().output.find("INFO js: cancel"), std::string::npos) << scenario.result().output;
}

// The overlay example's grey box clips what it holds, and holds a tag: an
// overlay anchored 4 below the box, wholly outside it. Placed in the main
// window, the tag is drawn in a popup window of its own (66 x 36: the
// 40 x 10 tag from (13, 13)), not cut off by the box; the main window's
// frame shows the page below the box where the tag stands.
TEST(ScenarioTest, AnOverlayOutsideTheBoxThatClipsItIsDrawnWholeInItsOwnWindow) {
  constexpr Rgb kTag{0x0e, 0xa5, 0xe9}, kPage{0xf8, 0xfa, 0xfc}, kHolder{0x64, 0x74, 0x8b};
  Scenario scenario(kExamplesBuild / "overlay");
  EXPECT_TRUE(scenario.run({{.name = "the tag in its own window",
                             .pixels = {{"the tag's first column", 13, 18, kTag},
                                        {"the tag's middle", 33, 18, kTag},
                                        {"the tag's last row", 40, 22, kTag},
                                        {"the tag's last column", 52, 13, kTag}},
                             .size = std::pair{66u, 36u},
                             .within = 10s,
                             .window = 0},
                            {.name = "the page under it",
                             .pixels = {{"the box", 220, 120, kHolder}, {"where the tag stands", 220, 149, kPage}},
                             .size = kMainWindowSize,
                             .within = 10s,
                             .window = 0}}));
}

// --- The input example -----------------------------------------------------------

// The input example shows its button with the long-press badge, the pannable
// box and the zoomable area on the page.
TEST(ScenarioTest, TheInputExampleShowsItsButtonPanBoxAndZoomArea) {
  constexpr Rgb kButton{0x25, 0x63, 0xeb}, kBadge{0xf5, 0x9e, 0x0b}, kPanBox{0x10, 0xb9, 0x81},
      kZoomContent{0xcb, 0xd5, 0xe1}, kPage{0xf8, 0xfa, 0xfc};
  Scenario scenario(kExamplesBuild / "input");
  EXPECT_TRUE(scenario.run({{.name = "the first frame",
                             .pixels = {{"the button", 30, 70, kButton},
                                        {"the badge", 140, 40, kBadge},
                                        {"the pan box", 260, 50, kPanBox},
                                        {"the zoom area's content", 100, 150, kZoomContent},
                                        {"the page", 180, 90, kPage}},
                             .within = 10s}}));
}

// The input example's list scrolls a row per notch of the wheel switch
// (3 lines of 20 DIPs): its top row is red, then green, then blue, frame
// after frame, and its Wheel handler hears each notch in lines.
TEST(ScenarioTest, TheInputExamplesListScrollsARowPerWheelNotch) {
  constexpr Rgb kRed{0xef, 0x44, 0x44}, kGreen{0x22, 0xc5, 0x5e}, kBlue{0x3b, 0x82, 0xf6},
      kYellow{0xea, 0xb3, 0x08};
  ScenarioOptions options;
  // Two notches towards the person over the list, the second once the
  // first's scroll has settled.
  options.env["QEL_WHEEL_AFTER_FRAMES"] = "1:100,484:-120;12:100,484:-120";
  Scenario scenario(kExamplesBuild / "input", options);
  EXPECT_TRUE(scenario.run({{.name = "the first row at the top",
                             .pixels = {{"the list's top", 100, 444, kRed}, {"the second row", 100, 514, kGreen}},
                             .within = 10s},
                            {.name = "one row scrolled",
                             .pixels = {{"the list's top", 100, 444, kGreen}, {"the third row", 100, 514, kBlue}}},
                            {.name = "two rows scrolled",
                             .pixels = {{"the list's top", 100, 444, kBlue}, {"the fourth row", 100, 514, kYellow}}}}));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]);
  const std::string& out = scenario.result().output;
  const size_t first = out.find("INFO js: wheel lines 0 3");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("INFO js: wheel lines 0 3", first + 1), std::string::npos) << "each notch is heard";
}

// A mouse drag across the input example's green box pans it: the script
// hears PanStart with no translation yet, then PanEnd with the drag's
// whole translation, and the box darkens.
TEST(ScenarioTest, ADragAcrossTheInputExamplesGreenBoxPansIt) {
  constexpr Rgb kPanBox{0x10, 0xb9, 0x81}, kPanned{0x04, 0x78, 0x57};
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "2:220,50:drag:300,50";
  Scenario scenario(kExamplesBuild / "input", options);
  EXPECT_TRUE(scenario.run({{.name = "the pan box", .pixels = {{"the pan box", 260, 50, kPanBox}}, .within = 10s},
                            {.name = "panned", .pixels = {{"the pan box", 260, 50, kPanned}}, .within = 10s}}));
  const std::string& log = scenario.result().output;
  EXPECT_TRUE(lines_in_order(log, {"INFO js: panStart 0 0", "INFO js: panEnd 80 0"}));
}

// The script's setSelection on a field is heard once by its
// onSelectionChange, with the new range.
TEST(ScenarioTest, SetSelectionOnAFieldIsHeardOnceWithItsRange) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const heard = signal(0);
let field;
setTimeout(() => field.setSelection(2, 5), 300);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const badge = element("view");
  spread(badge, { get style() {
    return { position: "absolute", left: 20, top: 80, width: 40, height: 20,
             backgroundColor: heard() > 0 ? "#2563eb" : "#dc2626" };
  } });
  insert(page, badge);
  field = element("input");
  prop(field, "style", { position: "absolute", left: 20, top: 20, width: 200, height: 40, fontSize: 20,
                         color: "#111827", backgroundColor: "#ffffff" });
  prop(field, "defaultValue", "hello world");
  prop(field, "onSelectionChange", (e) => {
    const range = e.selection ?? e;
    console.log(`selection ${range.start} ${range.end}`);
    if (range.start === 2) heard.set(heard() + 1);
  });
  insert(page, field);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "nothing heard", .pixels = {{"the badge", 40, 90, kRed}}, .within = 10s},
                            {.name = "the selection heard", .pixels = {{"the badge", 40, 90, kBlue}}}}));
  const std::string& log = scenario.result().output;
  const std::string heard = "INFO js: selection 2 5";
  EXPECT_NE(log.find(heard), std::string::npos) << log;
  EXPECT_EQ(log.find(heard), log.rfind(heard)) << log;
}

// The focused single-line field draws its text "hello" with the caret after
// it, and the caret blinks off while the text stays.
TEST(ScenarioTest, TheInputExamplesFocusedFieldShowsItsTextAndABlinkingCaret) {
  constexpr Rgb kText{0x11, 0x18, 0x27}, kField{0xff, 0xff, 0xff};
  Scenario scenario(kExamplesBuild / "input");
  EXPECT_TRUE(scenario.run({{.name = "the text and the caret",
                             .pixels = {{"the l of hello", 47, 257, kText},
                                        {"the caret after hello", 68, 257, kText},
                                        {"the field past its text", 200, 256, kField},
                                        {"the f of the multi-line field's first line", 22, 289, kText}},
                             .tolerance = 12,
                             .within = 10s},
                            {.name = "the caret blinked off",
                             .pixels = {{"the l of hello", 47, 257, kText}, {"where the caret was", 68, 257, kField}},
                             .within = 3s}}));
}

// A click into a field focuses it (the script hears Focus and the caret
// shows); a click beside it, on a view that takes no focus, takes the
// focus away: the script hears Blur and the caret is gone.
TEST(ScenarioTest, AClickBesideAFocusedFieldTakesItsFocusAndCaret) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const state = signal("idle");
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const field = element("input");
  prop(field, "style", { position: "absolute", left: 20, top: 20, width: 160, height: 40, fontSize: 20,
                         color: "#111827", backgroundColor: "#ffffff" });
  prop(field, "onFocus", () => { state.set("focused"); });
  prop(field, "onBlur", () => { state.set("blurred"); });
  const badge = element("view");
  spread(badge, { get style() {
    const s = state();
    return { position: "absolute", left: 20, top: 80, width: 40, height: 20,
             backgroundColor: s === "blurred" ? "#2563eb" : s === "focused" ? "#f59e0b" : "#dc2626" };
  } });
  insert(page, field);
  insert(page, badge);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kText{0x11, 0x18, 0x27}, kField{0xff, 0xff, 0xff};
  ScenarioOptions options;
  // Into the empty field, then, three frames later, on the page below it.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:100,40;3:150,100";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "not focused",
                             .pixels = {{"the badge", 40, 90, {0xdc, 0x26, 0x26}}, {"the caret's place", 20, 40, kField}},
                             .within = 10s},
                            {.name = "focused with its caret",
                             .pixels = {{"the badge", 40, 90, {0xf5, 0x9e, 0x0b}}, {"the caret", 20, 40, kText}},
                             .tolerance = 12},
                            {.name = "blurred without a caret",
                             .pixels = {{"the badge", 40, 90, {0x25, 0x63, 0xeb}}, {"the caret's place", 20, 40, kField}}}}));
}

// A click on a pressable view gives it the keyboard focus (the script
// hears Focus); a click on another pressable view takes the focus on: the
// first hears Blur before the second hears Focus.
TEST(ScenarioTest, AClickFocusesAPressableViewAndTheNextClickMovesTheFocusOn) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const state = signal("idle");
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const button = (top, name) => {
    const b = element("view");
    prop(b, "style", { position: "absolute", left: 20, top, width: 100, height: 40, backgroundColor: "#10b981" });
    prop(b, "onPress", () => {});
    prop(b, "onFocus", () => { console.log(`${name} focus`); state.set(name); });
    prop(b, "onBlur", () => { console.log(`${name} blur`); });
    return b;
  };
  const badge = element("view");
  spread(badge, { get style() {
    const s = state();
    return { position: "absolute", left: 140, top: 20, width: 40, height: 20,
             backgroundColor: s === "second" ? "#2563eb" : s === "first" ? "#f59e0b" : "#dc2626" };
  } });
  insert(page, button(20, "first"));
  insert(page, button(70, "second"));
  insert(page, badge);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // On the first view, then, once its focus shows, on the second.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:70,40;1:70,90";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "nothing focused", .pixels = {{"the badge", 160, 30, {0xdc, 0x26, 0x26}}},
                             .within = 10s},
                            {.name = "the first view focused",
                             .pixels = {{"the badge", 160, 30, {0xf5, 0x9e, 0x0b}}},
                             .within = 10s},
                            {.name = "the second view focused",
                             .pixels = {{"the badge", 160, 30, {0x25, 0x63, 0xeb}}},
                             .within = 10s}}));
  const std::string& log = scenario.result().output;
  EXPECT_TRUE(lines_in_order(log, {"first focus", "first blur", "second focus"}));
  EXPECT_EQ(log.find("second blur"), std::string::npos) << log;
}

// Typing "hello" on the keyboard into a focused field: each key is one
// change the script hears (revisions 1 to 5), and the frame shows the text
// with the caret after it.
TEST(ScenarioTest, TypingHelloIntoAFieldReachesTheScriptAndTheScreen) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
let changes = 0;
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const field = element("input");
  prop(field, "style", { position: "absolute", left: 20, top: 20, width: 200, height: 40, fontSize: 20,
                         color: "#111827", backgroundColor: "#ffffff" });
  prop(field, "onChange", (e) => { changes += 1; console.log(`change ${changes} ${e.value}`); });
  insert(page, field);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kText{0x11, 0x18, 0x27}, kField{0xff, 0xff, 0xff};
  ScenarioOptions options;
  // A click into the field focuses it; two frames later the keys go down.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:100,40";
  options.env["QEL_TYPE_AFTER_FRAMES"] = "3:hello";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "the empty field", .pixels = {{"no text yet", 47, 41, kField}}, .within = 10s},
                            {.name = "hello and the caret after it",
                             .pixels = {{"the l of hello", 47, 41, kText},
                                        {"the caret after hello", 68, 41, kText},
                                        {"the field past its text", 150, 40, kField}},
                             .tolerance = 12,
                             .within = 10s}}));
  const std::string& log = scenario.result().output;
  EXPECT_TRUE(lines_in_order(log, {"change 1 h", "change 2 he", "change 3 hel", "change 4 hell", "change 5 hello"}));
  EXPECT_EQ(log.find("change 6"), std::string::npos) << log;
}

// A row of 104 cells: each later frame repaints one cell's small damage,
// and from the third such frame the window passes over the cells the
// damage misses by their record; every frame shows the recoloured cell and
// its neighbours as they are, a cell turned back included.
TEST(ScenarioTest, RecolouredCellsOfAWideRowShowInEachSmallFrame) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
const red = "#ef4444", blue = "#3b82f6", green = "#22c55e";
const cells = [];
const paint = (i, colour) => prop(cells[i], "style", { width: 20, height: 20, margin: 2, backgroundColor: colour });
mount(() => {
  const page = element("view");
  prop(page, "style", { display: "flex", flexDirection: "row", flexWrap: "wrap", alignContent: "flex-start",
                        width: "100%", height: "100%", backgroundColor: "#ffffff" });
  for (let i = 0; i < 104; i++) {
    cells.push(element("view"));
    paint(i, red);
    insert(page, cells[i]);
  }
  return page;
});
const steps = [[57, blue], [80, blue], [57, red], [3, green]];
steps.forEach(([i, colour], k) => setTimeout(() => paint(i, colour), 300 * (k + 1)));
)", "Scenario", 640, 400);
  ASSERT_TRUE(app.compiled());
  // 26 cells a row of 640 pixels, 24 pixels apart: cell i's centre is at
  // (12 + 24 * (i % 26), 12 + 24 * floor(i / 26)).
  constexpr Rgb kRed{0xef, 0x44, 0x44}, kBlue{0x3b, 0x82, 0xf6}, kGreen{0x22, 0xc5, 0x5e}, kWhite{0xff, 0xff, 0xff};
  const auto cell = [](std::string what, uint32_t i, Rgb colour) {
    return PixelAt{std::move(what), 12 + 24 * (i % 26), 12 + 24 * (i / 26), colour};
  };
  const auto gap = PixelAt{"the gap between cells 56 and 57", 120, 60, kWhite};
  Scenario scenario(app.dir(), {});
  EXPECT_TRUE(scenario.run(
      {{.name = "every cell red",
        .pixels = {cell("cell 3", 3, kRed), cell("cell 57", 57, kRed), cell("cell 80", 80, kRed), gap},
        .within = 10s},
       {.name = "cell 57 blue",
        .pixels = {cell("cell 57", 57, kBlue), cell("cell 56", 56, kRed), cell("cell 58", 58, kRed),
                   cell("cell 80", 80, kRed), gap}},
       {.name = "cell 80 blue as well",
        .pixels = {cell("cell 80", 80, kBlue), cell("cell 57", 57, kBlue), cell("cell 81", 81, kRed), gap}},
       {.name = "cell 57 red again",
        .pixels = {cell("cell 57", 57, kRed), cell("cell 80", 80, kBlue), cell("cell 56", 56, kRed), gap}},
       {.name = "cell 3 green",
        .pixels = {cell("cell 3", 3, kGreen), cell("cell 4", 4, kRed), cell("cell 57", 57, kRed),
                   cell("cell 80", 80, kBlue), gap}}}));
}

// A group mounted with its children at once (only the group is queued for
// repaint: its rectangle holds theirs), then one child moved out past the
// group's box, then the group removed: each frame shows the children where
// they are and the page where they were.
TEST(ScenarioTest, AMountedGroupAMovedChildAndARemovalRepaintInOrder) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const phase = signal(0);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const group = element("view");
  prop(group, "style", { position: "absolute", left: 20, top: 20, width: 100, height: 40, backgroundColor: "#e5e7eb" });
  const first = element("view");
  spread(first, { get style() {
    return { position: "absolute", left: phase() >= 2 ? 200 : 10, top: 10, width: 20, height: 20, backgroundColor: "#ef4444" };
  } });
  const second = element("view");
  prop(second, "style", { position: "absolute", left: 60, top: 10, width: 20, height: 20, backgroundColor: "#3b82f6" });
  insert(group, first);
  insert(group, second);
  insert(page, () => (phase() >= 1 && phase() < 3 ? group : null));
  return page;
});
[1, 2, 3].forEach((p) => setTimeout(() => phase.set(p), 300 * p));
)", "Scenario", 400, 200);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kGrey{0xe5, 0xe7, 0xeb}, kRed{0xef, 0x44, 0x44}, kBlue{0x3b, 0x82, 0xf6};
  // The group's box spans (20, 20)-(120, 60); the first child's place in it
  // is at (40, 40), its moved place at (230, 40); the second child at (90, 40).
  Scenario scenario(app.dir(), {});
  EXPECT_TRUE(scenario.run(
      {{.name = "the empty page",
        .pixels = {{"the group's place", 25, 25, kWhite}, {"the first child's place", 40, 40, kWhite}},
        .within = 10s},
       {.name = "the group and its children",
        .pixels = {{"the group", 25, 25, kGrey}, {"the first child", 40, 40, kRed}, {"the second child", 90, 40, kBlue},
                   {"the moved place, still empty", 230, 40, kWhite}}},
       {.name = "the first child moved out of the group",
        .pixels = {{"its old place", 40, 40, kGrey}, {"its new place", 230, 40, kRed}, {"the second child", 90, 40, kBlue}}},
       {.name = "the group removed",
        .pixels = {{"the group's place", 25, 25, kWhite}, {"the moved child's place", 230, 40, kWhite},
                   {"the second child's place", 90, 40, kWhite}}}}));
}

// A pressed view holds the keyboard focus: typed keys reach the script as
// onKeyDown and onKeyUp with their names, in order, and the box shows the
// last key it heard.
TEST(ScenarioTest, TypedKeysReachTheFocusedViewsKeyHandlers) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const last = signal("");
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const box = element("view");
  spread(box, { get style() {
    const k = last();
    return { position: "absolute", left: 20, top: 20, width: 80, height: 40,
             backgroundColor: k === "b" ? "#16a34a" : k === "a" ? "#2563eb" : "#dc2626" };
  } });
  prop(box, "onPress", () => { console.log("pressed"); });
  prop(box, "onKeyDown", (e) => { console.log(`keydown ${e.key}`); last.set(e.key); });
  prop(box, "onKeyUp", (e) => { console.log(`keyup ${e.key}`); });
  insert(page, box);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // The press focuses the box; a frame later the keys go down and up (the
  // focus changes nothing drawn, so no other frame comes before them).
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:60,40";
  options.env["QEL_TYPE_AFTER_FRAMES"] = "2:ab";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "no key yet", .pixels = {{"the box", 60, 40, {0xdc, 0x26, 0x26}}}, .within = 10s},
                            {.name = "the last key was b",
                             .pixels = {{"the box", 60, 40, {0x16, 0xa3, 0x4a}}},
                             .within = 10s}}));
  const std::string& log = scenario.result().output;
  std::size_t from = 0;
  for (const char* line : {"pressed", "keydown a", "keyup a", "keydown b", "keyup b"}) {
    const std::size_t at = log.find(line, from);
    EXPECT_NE(at, std::string::npos) << line << " in order in\n" << log;
    if (at != std::string::npos) from = at;
  }
}

// A field's onKeyPress names the key that deleted, and comes only when
// the text changed or the field was empty before the key: Delete at the
// end of "abc" and Backspace at its start change nothing and report
// nothing; Backspace takes the letter before the caret, Delete (after
// Home) the one after it, each reported by its own name; on the empty
// field both report.
TEST(ScenarioTest, AFieldReportsADeletingKeyByItsNameWhenTheTextChangedOrWasEmpty) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const field = element("input");
  prop(field, "style", { margin: 20, width: 160, height: 40, fontSize: 20, color: "#111827", backgroundColor: "#ffffff" });
  prop(field, "onKeyPress", (e) => console.log(`key ${e.key}`));
  prop(field, "onChange", (e) => console.log(`value ${e.value}`));
  insert(page, field);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_STILL_FRAME_MS"] = "100";
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:60,40";
  options.env["QEL_TYPE_AFTER_FRAMES"] = "2:abc";
  options.env["QEL_KEYS_AFTER_FRAMES"] =
      "6:Delete;2:Backspace;2:Home;2:Backspace;2:Delete;2:Delete;2:Delete;2:Backspace";
  Scenario scenario(app.dir(), options);
  const std::vector<std::string> keys = {"INFO js: key a\n",      "INFO js: key b\n",      "INFO js: key c\n",
                                         "INFO js: key Backspace\n", "INFO js: key Delete\n", "INFO js: key Delete\n",
                                         "INFO js: key Delete\n", "INFO js: key Backspace\n"};
  ASSERT_TRUE(scenario.run({{.name = "the field emptied",
                             .pixels = {{"the field", 150, 40, {0xff, 0xff, 0xff}}},
                             .within = 15s,
                             .logged = keys}}))
      << scenario.result().output;
  const std::string& log = scenario.result().output;
  EXPECT_TRUE(lines_in_order(log, {"INFO js: value abc\n", "INFO js: value ab\n", "INFO js: key Backspace\n",
                                   "INFO js: value b\n", "INFO js: key Delete\n", "INFO js: value \n",
                                   "INFO js: key Delete\n"}))
      << log;
  std::vector<std::string> reported;
  for (std::size_t at = log.find("INFO js: key "); at != std::string::npos; at = log.find("INFO js: key ", at + 1)) {
    reported.push_back(log.substr(at, log.find('\n', at) - at + 1));
  }
  EXPECT_EQ(reported, keys) << "no report for the keys that changed nothing in a non-empty field";
}

// A frameless window's title bar that the app draws: a click on its drag
// region (the system would start a window drag there) that does not move
// is a click on the region, and its press handler runs.
TEST(ScenarioTest, AClickOnAFramelessWindowsDragRegionPressesIt) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const clicked = signal(false);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const bar = element("view");
  spread(bar, { get style() {
    return { position: "absolute", left: 0, top: 0, width: "100%", height: 32,
             backgroundColor: clicked() ? "#2563eb" : "#dc2626" };
  } });
  prop(bar, "windowDrag", true);
  prop(bar, "onPress", () => { console.log("title bar clicked"); clicked.set(true); });
  insert(page, bar);
  return page;
});
)",
              "Scenario", 200, 120, "", R"(, "frame": "none")");
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:100,20";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "not clicked", .pixels = {{"the bar", 100, 16, {0xdc, 0x26, 0x26}}}, .within = 10s},
                            {.name = "clicked", .pixels = {{"the bar", 100, 16, {0x25, 0x63, 0xeb}}}, .within = 10s}}));
  EXPECT_NE(scenario.result().output.find("title bar clicked"), std::string::npos) << scenario.result().output;
}

// An application whose white page holds what the script lines `body` put
// on `page`, and a 10-point badge at (left, top) that changes colour every
// 40 ms: the frames keep coming, so an injected click follows the one
// before it at once (a double click stays one).
std::string ticking_page_app(int badge_left, int badge_top, std::string_view body) {
  return fmt::format(R"(
import {{ mount }} from "qel";
import {{ element, insert, prop }} from "qel:rt";
let tick = 0;
const badge = element("view");
const paint = () => prop(badge, "style", {{ position: "absolute", left: {}, top: {}, width: 10, height: 10,
                                           backgroundColor: tick % 2 === 0 ? "#2563eb" : "#dc2626" }});
setInterval(() => {{ tick += 1; paint(); }}, 40);
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#ffffff" }});
{}  paint();
  insert(page, badge);
  return page;
}});
)",
                     badge_left, badge_top, body);
}

// A double click on a word of a text inside a selectable view selects that
// word through the view's selection: its highlight is drawn over it, and
// the other word of the line and the other text stay as they were.
TEST(ScenarioTest, ADoubleClickInASelectableViewHighlightsTheWord) {
  TestApp app(ticking_page_app(180, 100, R"(
  const doc = element("view");
  prop(doc, "style", { position: "absolute", left: 0, top: 0, width: 200, height: 100 });
  prop(doc, "selectable", true);
  for (const [top, words] of [[20, "alpha beta"], [60, "gamma delta"]]) {
    const t = element("text");
    prop(t, "style", { position: "absolute", left: 20, top, fontFamily: "DejaVu Sans", fontSize: 20, lineHeight: 24,
                       color: "#000000", selectionColor: "#00ff00", userSelect: "text" });
    insert(t, words);
    insert(doc, t);
  }
  insert(page, doc);
)"));
  ASSERT_TRUE(app.compiled());
  // The highlight is the selection colour at 0.3 of its alpha, over white.
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kGreen{0xb2, 0xff, 0xb2};
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "2:115,32;1:115,32";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "nothing selected",
                             .pixels = {{"below beta", 115, 42, kWhite}, {"below alpha", 30, 42, kWhite}},
                             .within = 10s},
                            {.name = "beta selected",
                             .pixels = {{"below beta", 115, 42, kGreen},
                                        {"below alpha", 30, 42, kWhite},
                                        {"below gamma", 55, 82, kWhite}},
                             .tolerance = 12,
                             .within = 10s}}));
}

// A double click selects a bold word of a selectable view; Ctrl+C copies
// it as text and as an HTML fragment; a click into a field and Ctrl+V
// paste it: the field's onPaste hears the fragment read back out of the
// clipboard's HTML block byte for byte (the box turns blue), and the
// field takes the text. A ticking badge keeps frames coming, so that the
// switches' frame counts keep their order.
TEST(ScenarioTest, ASelectedBoldWordIsCopiedAsHtmlAndPastedIntoAField) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const state = signal("idle");
let tick = 0;
const badge = element("view");
const paint = () => prop(badge, "style", { position: "absolute", left: 180, top: 180, width: 10, height: 10,
                                           backgroundColor: tick % 2 === 0 ? "#2563eb" : "#dc2626" });
setInterval(() => { tick += 1; paint(); }, 40);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const doc = element("view");
  prop(doc, "style", { position: "absolute", left: 0, top: 0, width: 200, height: 60 });
  prop(doc, "selectable", true);
  const t = element("text");
  prop(t, "style", { position: "absolute", left: 20, top: 20, fontFamily: "DejaVu Sans", fontSize: 20,
                     lineHeight: 24, fontWeight: "bold", color: "#000000", userSelect: "text" });
  insert(t, "Bolded");
  insert(doc, t);
  const field = element("input");
  prop(field, "style", { position: "absolute", left: 20, top: 80, width: 160, height: 40, fontSize: 16 });
  prop(field, "onPaste", (e) => {
    console.log(`paste ${JSON.stringify({ text: e.text, html: e.html })}`);
    state.set(e.html === '<meta charset="utf-8"><p><b>Bolded</b></p>' && e.text === "Bolded" ? "pasted" : "wrong");
  });
  prop(field, "onChange", (e) => console.log(`change ${e.value}`));
  const box = element("view");
  spread(box, { get style() {
    const s = state();
    return { position: "absolute", left: 0, top: 140, width: 200, height: 30,
             backgroundColor: s === "pasted" ? "#2563eb" : s === "wrong" ? "#000000" : "#dc2626" };
  } });
  insert(page, doc);
  insert(page, field);
  insert(page, box);
  paint();
  insert(page, badge);
  return page;
});
)",
              "Scenario", 200, 200);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb};
  ScenarioOptions options;
  // The double click at frames 2 and 3, Ctrl+C at frame 6, the click into
  // the field at frame 9 and Ctrl+V at frame 14.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "2:50,32;1:50,32;6:100,100";
  options.env["QEL_KEYS_AFTER_FRAMES"] = "6:Ctrl+C;8:Ctrl+V";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "nothing pasted", .pixels = {{"the box", 100, 155, kRed}}, .within = 10s},
                            {.name = "the fragment pasted", .pixels = {{"the box", 100, 155, kBlue}}, .within = 10s}}));
  const std::string& out = scenario.result().output;
  EXPECT_NE(out.find(R"(INFO js: paste {"text":"Bolded","html":"<meta charset=\"utf-8\"><p><b>Bolded</b></p>"})"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("INFO js: change Bolded"), std::string::npos) << out;
}

// A text selects on its own when its style says `userSelect: "text"` or
// its class is `select-text`; a plain text does not. A double click takes
// the word under it, and the next press elsewhere ends that selection.
TEST(ScenarioTest, ADoubleClickSelectsAWordOnlyInSelectableTexts) {
  TestApp app(ticking_page_app(180, 140, R"(
  for (const [top, words, how] of [[20, "alpha beta", "style"], [60, "gamma delta", "class"], [100, "epsilon zeta", ""]]) {
    const t = element("text");
    prop(t, "style", { position: "absolute", left: 20, top, fontFamily: "DejaVu Sans", fontSize: 20, lineHeight: 24,
                       color: "#000000", selectionColor: "#00ff00", ...(how === "style" ? { userSelect: "text" } : {}) });
    if (how === "class") prop(t, "class", "select-text");
    insert(t, words);
    insert(page, t);
  }
)"),
              "Scenario", 200, 160);
  ASSERT_TRUE(app.compiled());
  // The highlight is the selection colour at 0.3 of its alpha, over white.
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kGreen{0xb2, 0xff, 0xb2};
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "2:115,32;1:115,32;2:125,72;1:125,72;2:125,112;1:125,112";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "nothing selected",
                             .pixels = {{"below beta", 115, 42, kWhite}, {"below delta", 125, 82, kWhite}},
                             .within = 10s},
                            {.name = "beta selected by its style",
                             .pixels = {{"below beta", 115, 42, kGreen},
                                        {"below alpha", 30, 42, kWhite},
                                        {"below delta", 125, 82, kWhite}},
                             .tolerance = 12,
                             .within = 10s},
                            {.name = "delta selected by its class, beta no longer",
                             .pixels = {{"below delta", 125, 82, kGreen},
                                        {"below gamma", 40, 82, kWhite},
                                        {"below beta", 115, 42, kWhite}},
                             .tolerance = 12,
                             .within = 10s},
                            {.name = "the plain text selects nothing and delta's selection ends",
                             .pixels = {{"below zeta", 125, 122, kWhite}, {"below delta", 125, 82, kWhite}},
                             .tolerance = 12,
                             .within = 10s}}));
}

// In one selectable text a double press takes the word under it with the
// apostrophe inside it, "don't" whole and "dog's" without the full stop
// after it, and the new word's highlight replaces the old one; a triple
// press past the end of a text's first line, on its line break, takes that
// line alone.
TEST(ScenarioTest, APressedWordKeepsItsApostropheAndATriplePressTakesItsLine) {
  TestApp app(ticking_page_app(210, 110, R"(
  for (const [top, words] of [[20, "don't stop dog's."], [60, "first\nsecond line"]]) {
    const t = element("text");
    prop(t, "style", { position: "absolute", left: 20, top, fontFamily: "DejaVu Sans", fontSize: 20, lineHeight: 24,
                       color: "#000000", selectionColor: "#00ff00", userSelect: "text" });
    insert(t, words);
    insert(page, t);
  }
)"),
              "Scenario", 220, 120);
  ASSERT_TRUE(app.compiled());
  // The highlight is the selection colour at 0.3 of its alpha, over white.
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kGreen{0xb2, 0xff, 0xb2};
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "2:38,32;1:38,32;6:145,32;1:145,32;6:110,72;1:110,72;1:110,72";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "nothing selected",
                             .pixels = {{"below don't's t", 68, 42, kWhite}, {"below first", 30, 82, kWhite}},
                             .within = 10s},
                            {.name = "don't selected with its apostrophe",
                             .pixels = {{"below don't's d", 24, 42, kGreen},
                                        {"below don't's t", 68, 42, kGreen},
                                        {"below stop", 100, 42, kWhite}},
                             .tolerance = 12,
                             .within = 10s},
                            {.name = "dog's selected, its full stop not, don't no longer",
                             .pixels = {{"below dog's s", 178, 42, kGreen},
                                        {"below the full stop", 187, 42, kWhite},
                                        {"below don't's t", 68, 42, kWhite}},
                             .tolerance = 12,
                             .within = 10s},
                            {.name = "the first line selected, not the second",
                             .pixels = {{"below first", 30, 82, kGreen},
                                        {"past first's end", 100, 82, kWhite},
                                        {"below second", 30, 106, kWhite},
                                        {"below dog's s", 178, 42, kWhite}},
                             .tolerance = 12,
                             .within = 10s}}));
}

// The text example's two paragraphs in one selectable container: a drag
// from the first one's start to past the second one's end highlights both,
// and the script hears the whole text, the paragraphs a blank line apart.
TEST(ScenarioTest, ADragAcrossTheTextExamplesParagraphsSelectsBoth) {
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kHighlight{0xbe, 0xd0, 0xf9};
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:17,212:drag:400,248";
  Scenario scenario(kExamplesBuild / "text", options);
  EXPECT_TRUE(scenario.run({{.name = "nothing selected",
                             .pixels = {{"below Alpha", 20, 223, kWhite}, {"below Beta", 20, 259, kWhite}},
                             .within = 10s},
                            {.name = "both paragraphs highlighted",
                             .pixels = {{"below Alpha", 20, 223, kHighlight}, {"below Beta", 20, 259, kHighlight}},
                             .tolerance = 12,
                             .within = 10s}}));
  const std::string& out = scenario.result().output;
  EXPECT_NE(out.find(R"(INFO js: selected "Alpha paragraph\n\nBeta paragraph")"), std::string::npos) << out;
}

// An empty field shows its placeholder in its text colour at half alpha;
// a field with text shows none.
TEST(ScenarioTest, AnEmptyFieldShowsItsPlaceholderAndAFieldWithTextDoesNot) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  for (const [top, text] of [[20, ""], [70, "hi"]]) {
    const field = element("input");
    prop(field, "style", { position: "absolute", left: 20, top, width: 160, height: 40, fontSize: 20,
                           color: "#111827", backgroundColor: "#ffffff" });
    prop(field, "placeholder", "\u2588\u2588\u2588\u2588\u2588");
    if (text) prop(field, "defaultValue", text);
    insert(page, field);
  }
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  // #111827 at alpha 128 over white.
  constexpr Rgb kPlaceholder{0x88, 0x8b, 0x93}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the placeholder of the empty field only",
                             .pixels = {{"the empty field's placeholder", 40, 40, kPlaceholder},
                                        {"past the other field's text", 70, 90, kWhite}},
                             .tolerance = 12,
                             .within = 10s}}));
}

// A field's text stands inside its paddings: the engine sends the field
// its content box, and the text and its placeholder start there.
TEST(ScenarioTest, AFieldsTextAndPlaceholderStartInsideItsPaddings) {
  TestApp app(R"js(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  for (const [top, padding, text] of [[4, 0, "\u2588\u2588\u2588"], [44, 40, "\u2588\u2588\u2588"], [84, 40, ""]]) {
    const field = element("input");
    prop(field, "style", { position: "absolute", left: 20, top, width: 160, height: 32, fontSize: 20,
                           paddingLeft: padding, color: "#111827", backgroundColor: "#ffffff" });
    prop(field, "placeholder", "\u2588\u2588\u2588");
    if (text) prop(field, "defaultValue", text);
    insert(page, field);
  }
  return page;
});
)js");
  ASSERT_TRUE(app.compiled());
  // #111827 at alpha 128 over white for the placeholder.
  constexpr Rgb kText{0x11, 0x18, 0x27}, kPlaceholder{0x88, 0x8b, 0x93}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the text and the placeholder past the paddings",
                             .pixels = {{"the unpadded field's text", 26, 20, kText},
                                        {"the padded field's padding", 26, 60, kWhite},
                                        {"the padded field's text", 66, 60, kText},
                                        {"the padded placeholder's padding", 26, 100, kWhite},
                                        {"the padded placeholder", 66, 100, kPlaceholder}},
                             .tolerance = 12,
                             .within = 10s}}));
}

// A focused field's outline that its clipping container would cut off is
// drawn inside the field; the same field unfocused keeps its outline
// outside, where the container's 2 px of padding show part of it.
TEST(ScenarioTest, AFocusedFieldsClippedOutlineIsDrawnInsideIt) {
  TestApp app(R"js(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  for (const [top, focused] of [[20, true], [80, false]]) {
    const box = element("view");
    prop(box, "style", { position: "absolute", left: 20, top, width: 164, height: 44, padding: 2,
                         overflow: "hidden", backgroundColor: "#ffffff" });
    const field = element("input");
    prop(field, "style", { width: 160, height: 40, backgroundColor: "#ffffff", outlineWidth: 3,
                           outlineStyle: "solid", outlineColor: "#ff0000", outlineOffset: 0 });
    insert(box, field);
    insert(page, box);
    if (focused) field.focus();
  }
  return page;
});
)js");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xff, 0x00, 0x00}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the focused ring inside, the other outside",
                             .pixels = {{"inside the focused field's edge", 23, 42, kRed},
                                        {"the focused field's container padding", 21, 42, kWhite},
                                        {"the unfocused field's container padding", 21, 102, kRed},
                                        {"inside the unfocused field's edge", 23, 102, kWhite}},
                             .tolerance = 12,
                             .within = 10s}}));
}

// A field's text colour's alpha is its text's opacity: opaque, half, none.
TEST(ScenarioTest, AFieldsTextTakesTheAlphaOfItsColour) {
  TestApp app(R"js(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  for (const [top, color] of [[20, "#111827"], [70, "rgba(17, 24, 39, 0.5)"], [120, "rgba(17, 24, 39, 0)"]]) {
    const field = element("input");
    prop(field, "style", { position: "absolute", left: 20, top, width: 160, height: 40, fontSize: 20, color,
                           backgroundColor: "#ffffff" });
    prop(field, "defaultValue", "\u2588\u2588\u2588\u2588\u2588");
    insert(page, field);
  }
  return page;
});
)js", "Scenario", 200, 180);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "opaque, half and no text",
                             .pixels = {{"the opaque text", 40, 40, {0x11, 0x18, 0x27}},
                                        {"the half-transparent text", 40, 90, {0x88, 0x8b, 0x93}},
                                        {"the transparent text", 40, 140, {0xff, 0xff, 0xff}}},
                             .tolerance = 12,
                             .within = 10s}}));
}

// A field without a size of its own is as wide as twenty zeros of its font
// and as high as its text: a line for a single-line field, one a line for
// a multi-line one.
TEST(ScenarioTest, AFieldWithoutASizeTakesTheSizeOfItsSampleAndItsText) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const row = element("view");
  prop(row, "style", { flexDirection: "row", alignItems: "flex-start" });
  for (const [color, multiline, text] of [["#2563eb", false, "a"], ["#10b981", true, "a\nb\nc"]]) {
    const field = element("input");
    prop(field, "style", { fontFamily: "DejaVu Sans", fontSize: 14, lineHeight: 20, color: "#111827",
                           backgroundColor: color });
    if (multiline) prop(field, "multiline", true);
    prop(field, "defaultValue", text);
    insert(row, field);
  }
  insert(page, row);
  return page;
});
)", "Scenario", 400, 120);
  ASSERT_TRUE(app.compiled());
  // Twenty DejaVu Sans zeros at 14 points are 178 points wide.
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kGreen{0x10, 0xb9, 0x81}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "two fields side by side, each of its text's height",
                             .pixels = {{"the single-line field", 170, 10, kBlue},
                                        {"below its one line", 100, 30, kWhite},
                                        {"the multi-line field", 220, 10, kGreen},
                                        {"its third line", 300, 50, kGreen},
                                        {"below its three lines", 300, 70, kWhite},
                                        {"past its sample's width", 370, 10, kWhite}},
                             .tolerance = 12,
                             .within = 10s}}));
}

// A multi-line field whose text is taller than it shows a scroll thumb at
// its right edge; one whose text fits shows none.
TEST(ScenarioTest, AMultiLineFieldTallerThanItsBoxShowsAScrollThumb) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  for (const [left, text] of [[20, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj"], [200, "a"]]) {
    const field = element("input");
    prop(field, "style", { position: "absolute", left, top: 20, width: 160, height: 60, fontSize: 14,
                           color: "#111827", backgroundColor: "#ffffff" });
    prop(field, "multiline", true);
    prop(field, "defaultValue", text);
    insert(page, field);
  }
  return page;
});
)", "Scenario", 400, 120);
  ASSERT_TRUE(app.compiled());
  // Black at half alpha over the field's white. The value puts the caret
  // at its end, so the text is scrolled to the bottom and the thumb stands
  // at the track's foot (the track ends 2 DIPs above the field's bottom).
  constexpr Rgb kThumb{0x7f, 0x7f, 0x7f}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "a thumb beside the long text only",
                             .pixels = {{"the long field's thumb", 176, 70, kThumb},
                                        {"above the thumb", 176, 30, kWhite},
                                        {"where the short field's would be", 356, 70, kWhite}},
                             .tolerance = 12,
                             .within = 10s}}));
}

// A file dropped on the input example's drop zone turns it from slate to
// violet.
TEST(ScenarioTest, TheInputExamplesDropZoneTakesADroppedFile) {
  constexpr Rgb kIdle{0x94, 0xa3, 0xb8}, kDropped{0x8b, 0x5c, 0xf6};
  qel_engine::testing::TempDir dir;
  const fs::path dropped = dir.path() / "notes.txt";
  std::ofstream(dropped) << "notes";
  ScenarioOptions options;
  options.env["QEL_DROP_AFTER_FRAMES"] = "2:342,100:" + dropped.string();
  Scenario scenario(kExamplesBuild / "input", options);
  EXPECT_TRUE(scenario.run({{.name = "the zone waits", .pixels = {{"the drop zone", 342, 100, kIdle}}, .within = 10s},
                            {.name = "the zone took the file", .pixels = {{"the drop zone", 342, 100, kDropped}}}}));
}

// The mouse moved onto the input example's hover target shows its card;
// a right click on the note's text opens the menu of its selection, and
// choosing its declared "Pin" entry (the third item, after copy and
// select all; separators take no number) pins the note: its marker turns
// green.
TEST(ScenarioTest, TheInputExamplesHoverCardShowsAndItsNoteIsPinnedFromTheMenu) {
  constexpr Rgb kPage{0xf8, 0xfa, 0xfc}, kCard{0xec, 0x48, 0x99}, kTarget{0x64, 0x74, 0x8b}, kUnpinned{0xcb, 0xd5, 0xe1},
      kPinned{0x16, 0xa3, 0x4a};
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:60,375:move;2:40,414:right";
  options.env["QEL_MENU_CHOICE"] = "3";
  Scenario scenario(kExamplesBuild / "input", options);
  EXPECT_TRUE(scenario.run({{.name = "no card, the note not pinned",
                             .pixels = {{"the hover target", 30, 375, kTarget},
                                        {"where the card shows", 180, 375, kPage},
                                        {"the note's marker", 230, 415, kUnpinned}},
                             .within = 10s},
                            {.name = "the card under the mouse",
                             .pixels = {{"the card", 180, 375, kCard}, {"the note's marker", 230, 415, kUnpinned}},
                             .within = 5s},
                            {.name = "the note pinned from its menu",
                             .pixels = {{"the note's marker", 230, 415, kPinned}},
                             .within = 5s}}));
  const std::string& output = scenario.result().output;
  EXPECT_NE(output.find("INFO js: hover enter"), std::string::npos) << output;
  EXPECT_NE(output.find("INFO js: pinned"), std::string::npos) << output;
}

// The input example's card turns red through its `hover:` class while the
// mouse is over it, after showing pink while the mouse was over the hover
// target beside it.
TEST(ScenarioTest, TheInputExamplesCardTurnsRedUnderTheMouseThroughItsHoverClass) {
  constexpr Rgb kPage{0xf8, 0xfa, 0xfc}, kCard{0xec, 0x48, 0x99}, kThemeRed{0xfb, 0x2c, 0x36};
  ScenarioOptions options;
  // Onto the target once the page shows, onto the card three frames later
  // (the focused field's caret keeps frames coming).
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:60,375:move;3:180,375:move";
  Scenario scenario(kExamplesBuild / "input", options);
  EXPECT_TRUE(scenario.run({{.name = "no card", .pixels = {{"where the card shows", 180, 375, kPage}}, .within = 10s},
                            {.name = "the card beside the target", .pixels = {{"the card", 180, 375, kCard}}},
                            {.name = "the card under the mouse", .pixels = {{"the card", 180, 375, kThemeRed}}}}));
}

// The bytes of a file, or none when it cannot be read.
std::optional<std::string> file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A drag over the input example's selectable line selects its plain, bold
// and linked words; Ctrl+C puts them on the stand-in clipboard, read back
// byte for byte: the text as UTF-16 with its NUL, and the "HTML Format"
// block with its header's offsets around the fragment (the bold word in
// <b>, the link's address escaped in <a href>). The selection hands the
// focus to the paste target, whose caret keeps frames coming, and Ctrl+V
// pastes there: the field's onPaste hears the same text and fragment, its
// marker turns blue, and the field takes the text.
TEST(ScenarioTest, TheInputExamplesLinkedAndBoldTextIsCopiedReadBackAndPasted) {
  constexpr Rgb kUnpasted{0xcb, 0xd5, 0xe1}, kPasted{0x25, 0x63, 0xeb};
  qel_engine::testing::TempDir dir;
  ScenarioOptions options;
  options.env["QEL_OS_CLIPBOARD_DIR"] = dir.path().string();
  // The drag at frame 2, Ctrl+C at frame 3 (the focused field has no
  // selection of its own, so the window's is copied) and Ctrl+V at frame 6.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "2:21,570:drag:300,570";
  options.env["QEL_KEYS_AFTER_FRAMES"] = "3:Ctrl+C;3:Ctrl+V";
  Scenario scenario(kExamplesBuild / "input", options);
  EXPECT_TRUE(scenario.run({{.name = "nothing pasted", .pixels = {{"the marker", 305, 616, kUnpasted}}, .within = 10s},
                            {.name = "the copy pasted", .pixels = {{"the marker", 305, 616, kPasted}}, .within = 10s}}));
  const std::string fragment =
      R"(<meta charset="utf-8"><p>Copy <b>this</b> or <a href="https://qel.example/?a=1&amp;b=&quot;2&quot;">that</a></p>)";
  const std::string_view before = "<html><body>\r\n<!--StartFragment-->";
  const std::string_view after = "<!--EndFragment-->\r\n</body></html>";
  const std::size_t n = fragment.size();
  std::string block = fmt::format(
      "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:{:010}\r\nStartFragment:0000000139\r\nEndFragment:{:010}\r\n",
      n + 173, n + 139);
  block.append(before).append(fragment).append(after).push_back('\0');
  std::string text;
  for (char c : std::string_view("Copy this or that")) text.append({c, '\0'});
  text.append(2, '\0');
  // CF_UNICODETEXT is 13, "HTML Format" the first registered id.
  EXPECT_EQ(file_bytes(dir.path() / "1" / "13"), text);
  EXPECT_EQ(file_bytes(dir.path() / "1" / "49152"), block);
  EXPECT_FALSE(fs::exists(dir.path() / "2")) << "one copy, nothing else written";
  const std::string& out = scenario.result().output;
  std::string heard = R"(INFO js: paste {"text":"Copy this or that","html":")";
  for (char c : fragment) {
    if (c == '"') heard += '\\';
    heard += c;
  }
  heard += "\"}";
  EXPECT_NE(out.find(heard), std::string::npos) << out;
  EXPECT_NE(out.find("INFO js: pasted field Copy this or that"), std::string::npos) << out;
}

// A pen hovering above the screen hovers as the mouse does: the card shows
// while the pen is over its target and goes when the pen moves on, in
// frames that follow one another.
TEST(ScenarioTest, TheInputExamplesHoverCardFollowsAHoveringPen) {
  constexpr Rgb kPage{0xf8, 0xfa, 0xfc}, kCard{0xec, 0x48, 0x99}, kTarget{0x64, 0x74, 0x8b};
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:60,375:pen;3:300,200:pen";
  Scenario scenario(kExamplesBuild / "input", options);
  EXPECT_TRUE(scenario.run({{.name = "no card",
                             .pixels = {{"the hover target", 30, 375, kTarget}, {"where the card shows", 180, 375, kPage}},
                             .within = 10s},
                            {.name = "the card under the pen", .pixels = {{"the card", 180, 375, kCard}}, .within = 5s},
                            {.name = "the pen moved on",
                             .pixels = {{"where the card shows", 180, 375, kPage}},
                             .within = 5s}}));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]);
  const std::string& output = scenario.result().output;
  const size_t entered = output.find("INFO js: hover enter");
  ASSERT_NE(entered, std::string::npos) << output;
  EXPECT_NE(output.find("INFO js: hover leave", entered), std::string::npos) << output;
}

// --- The tree example ------------------------------------------------------------

// Each change of the tree's children shows in its own frame, in order, and
// what moved or went leaves no stale pixels behind.
TEST(ScenarioTest, TheTreesChildrenAreInsertedMovedAndRemovedInOrder) {
  constexpr Rgb kRed{0xef, 0x44, 0x44}, kGreen{0x22, 0xc5, 0x5e}, kBlue{0x3b, 0x82, 0xf6}, kAmber{0xf5, 0x9e, 0x0b},
      kViolet{0x8b, 0x5c, 0xf6}, kPage{0xf8, 0xfa, 0xfc};
  // The rows' middles, one row every 28 points from y 46; x 150 is right of
  // every label.
  auto rows = [](std::vector<std::pair<uint32_t, Rgb>> at) {
    std::vector<PixelAt> pixels;
    for (const auto& [y, colour] : at) pixels.push_back({fmt::format("the row at y {}", y), 150, y, colour});
    return pixels;
  };
  Scenario scenario(kExamplesBuild / "tree");
  EXPECT_TRUE(scenario.run({
      {.name = "the first tree", .pixels = rows({{46, kRed}, {74, kGreen}, {124, kBlue}, {152, kPage}})},
      {.name = "amber inserted", .pixels = rows({{46, kRed}, {74, kGreen}, {102, kAmber}, {152, kBlue}})},
      {.name = "red moved to the end", .pixels = rows({{46, kGreen}, {74, kAmber}, {102, kRed}, {152, kBlue}})},
      {.name = "amber removed", .pixels = rows({{46, kGreen}, {74, kRed}, {102, kPage}, {124, kBlue}, {152, kPage}})},
      {.name = "the nested folder grows", .pixels = rows({{124, kBlue}, {152, kViolet}})},
      {.name = "its last row goes",
       .pixels = rows({{124, kBlue}, {152, kPage}}),
       .golden = kExamplesSource / "tree" / "frames" / "last.png"},
  }));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]) << "each change has a frame of its own";
}

// --- The list example ---------------------------------------------------------------

// The virtualised list's first frame shows its header and the first rows
// (the cells the core bound, each showing the item at its position); the
// timer's splice moves every shown row up by three items, and emptying the
// array shows the empty content under the header.
TEST(ScenarioTest, TheListShowsItsHeaderAndRowsThenTheSpliceThenItsEmptyContent) {
  constexpr Rgb kHeader{0xf5, 0x9e, 0x0b}, kGreen{0x22, 0xc5, 0x5e}, kBlue{0x3b, 0x82, 0xf6},
      kEmpty{0x64, 0x74, 0x8b};
  // The bars' middles: the header at y 12, then one row every 24 points;
  // x 200 is right of every label.
  auto bars = [](std::vector<std::pair<uint32_t, Rgb>> at) {
    std::vector<PixelAt> pixels;
    for (const auto& [y, colour] : at) pixels.push_back({fmt::format("the bar at y {}", y), 200, y, colour});
    return pixels;
  };
  Scenario scenario(kExamplesBuild / "list");
  EXPECT_TRUE(scenario.run({
      {.name = "the header and rows 0 to 8",
       .pixels = bars({{12, kHeader}, {36, kGreen}, {60, kBlue}, {84, kGreen}, {228, kGreen}}),
       .within = 10s},
      {.name = "rows 3 to 11 after the splice",
       .pixels = bars({{12, kHeader}, {36, kBlue}, {60, kGreen}, {228, kBlue}})},
      {.name = "the empty content", .pixels = bars({{12, kHeader}, {36, kEmpty}})},
  }));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]);
}

// --- The reactive example ---------------------------------------------------------

// The status bar follows its resource from loading to settled; then the
// keyed rows show in their new order and the conditional badge appears, each
// change in a frame after the one before.
TEST(ScenarioTest, TheReactiveRowsResourceAndBadgeChangeInOrder) {
  constexpr Rgb kRed{0xef, 0x44, 0x44}, kGreen{0x22, 0xc5, 0x5e}, kBlue{0x3b, 0x82, 0xf6}, kAmber{0xf5, 0x9e, 0x0b},
      kEmerald{0x10, 0xb9, 0x81}, kViolet{0x8b, 0x5c, 0xf6}, kPage{0xf8, 0xfa, 0xfc};
  // The bars' middles: the status at y 12, the rows from y 40 every 28
  // points, the badge at y 124; x 150 is right of every label.
  auto bars = [](std::vector<std::pair<uint32_t, Rgb>> at) {
    std::vector<PixelAt> pixels;
    for (const auto& [y, colour] : at) pixels.push_back({fmt::format("the bar at y {}", y), 150, y, colour});
    return pixels;
  };
  Scenario scenario(kExamplesBuild / "reactive");
  EXPECT_TRUE(scenario.run({
      {.name = "loading, rows in their first order",
       .pixels = bars({{12, kAmber}, {40, kRed}, {68, kGreen}, {96, kBlue}, {124, kPage}}),
       .within = 10s},
      {.name = "the resource settled",
       .pixels = bars({{12, kEmerald}, {40, kRed}, {68, kGreen}, {96, kBlue}, {124, kPage}})},
      {.name = "rows reordered, the badge shown",
       .pixels = bars({{12, kEmerald}, {40, kBlue}, {68, kRed}, {96, kGreen}, {124, kViolet}})},
  }));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]) << "each change has a frame of its own";
}

// --- The styles example -----------------------------------------------------------

// Classes whose values depend on where a box sits, read off the first
// frame: the start margin of a right-to-left row is on the right, the start
// border left to right on the left, the env() padding of a desktop window
// is 0, and the container's child has its `@sm` colour in the frame where
// the 640-point container first laid out.
TEST(ScenarioTest, TheStylesBoxesSitWhereTheirDirectionInsetsAndContainerSay) {
  constexpr Rgb kPage{0xf1, 0xf5, 0xf9}, kRed{0xfb, 0x2c, 0x36}, kBlue{0x2b, 0x7f, 0xff}, kWhite{0xff, 0xff, 0xff},
      kViolet{0x8e, 0x51, 0xff}, kGreen{0x00, 0xbc, 0x7d};
  Scenario scenario(kExamplesBuild / "styles");
  EXPECT_TRUE(scenario.run({{.name = "the boxes",
                             .pixels = {{"the red box, 16 from the right edge", 664, 20, kRed},
                                        {"the right-to-left row's start margin", 692, 20, kPage},
                                        {"the row's left end", 20, 20, kPage},
                                        {"the start border", 3, 68, kBlue},
                                        {"inside the start border", 40, 68, kWhite},
                                        {"the bar under a zero top inset", 40, 100, kViolet},
                                        {"the container's child at 640", 320, 148, kGreen}}}}));
}

// --- Small applications ---------------------------------------------------------

// A style object whose getter reads a signal: the box takes its new colour
// in the frame after the timer flips it.
TEST(ScenarioTest, AReactiveStyleChangesTheBoxsColourAfterItsTimer) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, spread } from "qel:rt";
const on = signal(false);
setTimeout(() => on.set(true), 800);
mount(() => {
  const box = element("view");
  spread(box, { get style() {
    return { width: "100%", height: "100%", backgroundColor: on() ? "#2563eb" : "#dc2626" };
  } });
  return box;
});
)");
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "red first", .pixels = {{"the box", 100, 60, {0xdc, 0x26, 0x26}}}},
                            {.name = "blue after the timer", .pixels = {{"the box", 100, 60, {0x25, 0x63, 0xeb}}}}}));
}

// A view's `text-nowrap` class holds the paragraph below it on one line;
// when its timer turns the class to `text-wrap`, the paragraph breaks into
// a line a word, and the marker after it moves down below the lines.
TEST(ScenarioTest, AViewsWrapClassReachesTheParagraphBelowIt) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const wrap = signal(false);
setTimeout(() => wrap.set(true), 800);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", alignItems: "flex-start", backgroundColor: "#ffffff" });
  const holder = element("view");
  spread(holder, { get class() { return wrap() ? "text-wrap" : "text-nowrap"; } });
  prop(holder, "style", { alignItems: "flex-start" });
  const t = element("text");
  prop(t, "style", { fontFamily: "DejaVu Sans", fontSize: 14, lineHeight: 20, color: "#000000", width: 60 });
  insert(t, "aaaa bbbb cccc dddd");
  const marker = element("view");
  prop(marker, "style", { width: 120, height: 40, backgroundColor: "#2563eb" });
  insert(holder, t);
  insert(holder, marker);
  insert(page, holder);
  return page;
});
)", "Scenario", 200, 160);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "one line, the marker right below it",
                             .pixels = {{"the marker under the line", 100, 40, kBlue},
                                        {"below the marker", 100, 100, kWhite}}},
                            {.name = "a line a word after the timer",
                             .pixels = {{"the second line's height", 100, 40, kWhite},
                                        {"the marker under four lines", 100, 100, kBlue}},
                             .within = 10s}}));
}

// A horizontal scroll view laid out right to left starts at its right
// edge: its first child (red) is drawn there and the rest (blue) runs out
// to the left. When a timer turns it left to right it starts over at its
// left edge, red first.
TEST(ScenarioTest, ARightToLeftHorizontalScrollViewStartsAtItsRightEdge) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const rtl = signal(true);
setTimeout(() => rtl.set(false), 800);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const row = element("scroll");
  prop(row, "horizontal", true);
  spread(row, { get style() { return { width: 200, height: 80, direction: rtl() ? "rtl" : "ltr" }; } });
  const first = element("view");
  prop(first, "style", { width: 100, height: 80, flexShrink: 0, backgroundColor: "#dc2626" });
  const rest = element("view");
  prop(rest, "style", { width: 300, height: 80, flexShrink: 0, backgroundColor: "#2563eb" });
  insert(row, first);
  insert(row, rest);
  insert(page, row);
  return page;
});
)", "Scenario", 240, 120);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "right to left: the first child at the right edge",
                             .pixels = {{"the first child", 150, 40, kRed},
                                        {"the rest, to its left", 50, 40, kBlue},
                                        {"beside the view", 220, 40, kWhite}}},
                            {.name = "left to right after the timer",
                             .pixels = {{"the first child", 50, 40, kRed},
                                        {"the rest, to its right", 150, 40, kBlue}},
                             .within = 10s}}));
}

// An application whose page shows a 40-point marker, amber until a timer
// 600 ms in sets `later` and blue after, beside a scroll view `rows` (the
// rest of the page's width, white) that the script lines `fill` set up.
std::string marker_beside_scroll_app(std::string_view fill) {
  return std::string(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const later = signal(false);
setTimeout(() => later.set(true), 600);
mount(() => {
  const page = element("view");
  prop(page, "class", "flex flex-row w-full h-full");
  const marker = element("view");
  spread(marker, { get style() {
    return { width: 40, height: "100%", backgroundColor: later() ? "#2563eb" : "#f59e0b" };
  } });
  const rows = element("scroll");
  prop(rows, "class", "flex-1 h-full bg-white");
)") + std::string(fill) + R"(
  insert(page, marker);
  insert(page, rows);
  return page;
});
)";
}

// A scroll view opened at offset 200 shows row 5 at its top. When a timer
// makes row 0, above the visible rows, 40 points taller, the core scrolls
// the view by those 40 points in the same frame: row 5 stays at the top
// and row 4 stays out of sight, while the marker beside shows the timer
// ran.
TEST(ScenarioTest, ARowGrowingAboveTheVisibleRowsScrollsTheViewByItsGrowth) {
  TestApp app(marker_beside_scroll_app(R"(
const colours = ["#ffffff", "#ffffff", "#ffffff", "#ffffff", "#16a34a", "#dc2626", "#2563eb"];
prop(rows, "contentOffset", { x: 0, y: 200 });
for (let i = 0; i < 30; i++) {
  const row = element("view");
  const colour = colours[i] ?? "#ffffff";
  if (i === 0) {
    spread(row, { get style() { return { height: later() ? 80 : 40, backgroundColor: colour }; } });
  } else {
    prop(row, "style", { height: 40, backgroundColor: colour });
  }
  insert(rows, row);
}
)"));
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kAmber{0xf5, 0x9e, 0x0b}, kBlue{0x25, 0x63, 0xeb}, kRed{0xdc, 0x26, 0x26};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "row 5 at the top, row 6 below it",
                             .pixels = {{"the marker", 20, 60, kAmber},
                                        {"row 5", 120, 20, kRed},
                                        {"row 6", 120, 60, kBlue}}},
                            {.name = "the same rows after row 0 grew",
                             .pixels = {{"the marker", 20, 60, kBlue},
                                        {"row 5", 120, 5, kRed},
                                        {"row 5", 120, 20, kRed},
                                        {"row 6", 120, 60, kBlue}}}}));
}

// A card rotated 45 degrees about y in the middle of a parent with the
// `perspective-dramatic` class (a depth of 100) is drawn as a trapezoid:
// its near (left) edge reaches above and beside the box a flat rotation
// draws (65 to 135 across, 30 to 90 down), its far edge falls short of it.
// When a timer turns the class to `perspective-none` the card is drawn
// flat.
TEST(ScenarioTest, AParentsPerspectiveClassShowsItsRotatedChildInDepth) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const deep = signal(true);
setTimeout(() => deep.set(false), 800);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const stage = element("view");
  spread(stage, { get class() { return deep() ? "perspective-dramatic" : "perspective-none"; } });
  prop(stage, "style", { width: 200, height: 120, alignItems: "center", justifyContent: "center" });
  const card = element("view");
  prop(card, "class", "rotate-y-45");
  prop(card, "style", { width: 100, height: 60, backgroundColor: "#2563eb" });
  insert(stage, card);
  insert(page, stage);
  return page;
});
)", "Scenario", 200, 120);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "in depth",
                             .pixels = {{"the near edge, above and beside the flat box", 52, 22, kBlue},
                                        {"the far edge, short of the flat box's", 130, 34, kWhite},
                                        {"the middle", 100, 60, kBlue}}},
                            {.name = "flat after the timer",
                             .pixels = {{"beside the flat box", 52, 22, kWhite},
                                        {"the flat box's far corner", 130, 34, kBlue},
                                        {"the middle", 100, 60, kBlue}},
                             .within = 10s}}));
}

// Three boxes over one another: red (z 0) and blue (z 2, the left half)
// from the start, then green (z 1) appended after its timer. Green's view
// goes in just before blue's, so blue stays drawn over it on the left and
// green covers red on the right. After a second timer blue drops to z 0:
// its view moves below green's, and green covers the whole window.
TEST(ScenarioTest, AChildAppendedLaterPaintsBetweenTheViewsBelowAndAboveIt) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const later = signal(false);
const lower = signal(false);
setTimeout(() => later.set(true), 600);
setTimeout(() => lower.set(true), 1200);
const at = { position: "absolute", left: 0, top: 0, height: 120 };
function box(colour, z, width) {
  const b = element("view");
  prop(b, "style", { ...at, width, zIndex: z, backgroundColor: colour });
  return b;
}
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%" });
  const red = box("#dc2626", 0, 200);
  const blue = element("view");
  spread(blue, { get style() {
    return { ...at, width: 100, zIndex: lower() ? 0 : 2, backgroundColor: "#2563eb" };
  } });
  const green = box("#16a34a", 1, 200);
  insert(page, () => (later() ? [red, blue, green] : [red, blue]));
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb}, kGreen{0x16, 0xa3, 0x4a};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "blue over red",
                             .pixels = {{"blue", 50, 60, kBlue}, {"red", 150, 60, kRed}}},
                            {.name = "green between them",
                             .pixels = {{"blue over green", 50, 60, kBlue}, {"green over red", 150, 60, kGreen}}},
                            {.name = "blue moved below green",
                             .pixels = {{"green over blue", 50, 60, kGreen}, {"green over red", 150, 60, kGreen}}}}));
}

// A click on a box that asks for the responder: the press starts a touch
// whose path holds the box, the box claims it, and its release handler
// turns it blue; the grant had turned it amber on the way.
TEST(ScenarioTest, AClickedBoxTakesTheResponderAndHearsItsRelease) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, prop, spread } from "qel:rt";
const state = signal("idle");
mount(() => {
  const box = element("view");
  spread(box, { get style() {
    const s = state();
    return { width: "100%", height: "100%",
             backgroundColor: s === "released" ? "#2563eb" : s === "granted" ? "#f59e0b" : "#dc2626" };
  } });
  prop(box, "onStartShouldSetResponder", () => true);
  prop(box, "onResponderGrant", () => { state.set("granted"); });
  prop(box, "onResponderRelease", (e) => { if (e.touches.length === 0) state.set("released"); });
  return box;
});
)");
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:100,60";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "red first", .pixels = {{"the box", 100, 60, {0xdc, 0x26, 0x26}}}},
                            {.name = "blue after the release", .pixels = {{"the box", 100, 60, {0x25, 0x63, 0xeb}}}}}));
}

// A file dropped on a box by another program reaches the box's drop
// handler with its file URL, its type by name and the drop point; the
// handler turns the box blue (black when the event is not what it should
// be).
TEST(ScenarioTest, AFileDroppedOnABoxReachesItsDropHandler) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, prop, spread } from "qel:rt";
const state = signal("idle");
mount(() => {
  const box = element("view");
  spread(box, { get style() {
    const s = state();
    return { width: "100%", height: "100%",
             backgroundColor: s === "dropped" ? "#2563eb" : s === "wrong" ? "#000000" : "#dc2626" };
  } });
  prop(box, "onFileDrop", (e) => {
    const ok = e.uris.length === 1 && e.uris[0].startsWith("file:///") &&
               e.uris[0].endsWith("/dropped%20file.png") && e.mimeTypes.join() === "image/png" &&
               e.files.length === 0 && e.links.length === 0 &&
               Math.abs(e.pagePosition.x - 100) < 2 && Math.abs(e.pagePosition.y - 60) < 2;
    state.set(ok ? "dropped" : "wrong");
  });
  return box;
});
)");
  ASSERT_TRUE(app.compiled());
  const fs::path dropped = app.dir() / "dropped file.png";
  std::ofstream(dropped) << "png";
  ScenarioOptions options;
  options.env["QEL_DROP_AFTER_FRAMES"] = "1:100,60:" + dropped.string();
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "red first", .pixels = {{"the box", 100, 60, {0xdc, 0x26, 0x26}}}},
                            {.name = "blue after the drop", .pixels = {{"the box", 100, 60, {0x25, 0x63, 0xeb}}}}}));
}

// A file copied in another program and pasted into a text field reaches
// the field's paste handler as its file URL; the handler turns the box
// below the field blue (black when the event is not what it should be).
TEST(ScenarioTest, AFilePastedIntoAFieldReachesItsPasteHandler) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const state = signal("idle");
mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%" } });
  const field = element("input");
  spread(field, { style: { width: 200, height: 40 } });
  prop(field, "onPaste", (e) => {
    const ok = e.uris.length === 1 && e.uris[0].startsWith("file:///") &&
               e.uris[0].endsWith("/pasted%20file.txt") && e.files.length === 0 &&
               e.tooLarge.length === 0 && e.text === "" && e.html === "";
    state.set(ok ? "pasted" : "wrong");
  });
  const box = element("view");
  spread(box, { get style() {
    const s = state();
    return { width: "100%", height: 100,
             backgroundColor: s === "pasted" ? "#2563eb" : s === "wrong" ? "#000000" : "#dc2626" };
  } });
  insert(page, field);
  insert(page, box);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  const fs::path pasted = app.dir() / "pasted file.txt";
  std::ofstream(pasted) << "text";
  ScenarioOptions options;
  options.env["QEL_PASTE_AFTER_FRAMES"] = "1:100,20:" + pasted.string();
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "red first", .pixels = {{"the box", 100, 90, {0xdc, 0x26, 0x26}}}},
                            {.name = "blue after the paste", .pixels = {{"the box", 100, 90, {0x25, 0x63, 0xeb}}}}}));
}

// A row laid out far down a scroll view's content, past the band beyond
// which the cull pass takes views out, but translated up by its classes to
// the top of the visible area, is drawn there: in the first frames and in
// the frames after a later change elsewhere.
TEST(ScenarioTest, ARowTranslatedIntoViewFromFarDownItsScrollViewIsDrawn) {
  TestApp app(marker_beside_scroll_app(R"(
for (let i = 0; i < 60; i++) {
  const row = element("view");
  prop(row, "class", i === 40 ? "h-10 -translate-y-[1600px] bg-red-500" : "h-10 bg-white");
  insert(rows, row);
}
)"));
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xfb, 0x2c, 0x36}, kWhite{0xff, 0xff, 0xff}, kAmber{0xf5, 0x9e, 0x0b}, kBlue{0x25, 0x63, 0xeb};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the translated row at the top",
                             .pixels = {{"the marker", 20, 60, kAmber},
                                        {"row 40 over row 0", 120, 20, kRed},
                                        {"row 1", 120, 60, kWhite}}},
                            {.name = "still there after the timer",
                             .pixels = {{"the marker", 20, 60, kBlue},
                                        {"row 40 over row 0", 120, 20, kRed},
                                        {"row 1", 120, 60, kWhite}}}}));
}

// The long list example: 10,000 rows in one scroll view, of which only
// those near the visible area keep views. Each jump of the list (a script
// timer scrolls it) lands on rows whose views the cull pass had released,
// and the frames after it show them drawn: their colour and their swatch.
TEST(ScenarioTest, TheLongListDrawsTheRowsEachJumpLandsOn) {
  constexpr Rgb kAmber{0xfd, 0xe6, 0x8a}, kAmberSwatch{0xb4, 0x53, 0x09};
  constexpr Rgb kGreen{0xa7, 0xf3, 0xd0}, kGreenSwatch{0x04, 0x78, 0x57};
  constexpr Rgb kRed{0xfe, 0xca, 0xca}, kRedSwatch{0xb9, 0x1c, 0x1c};
  Scenario scenario(kExamplesBuild / "longlist");
  EXPECT_TRUE(scenario.run({{.name = "the first rows",
                             .pixels = {{"row 0", 200, 20, kAmber},
                                        {"row 0's swatch", 20, 20, kAmberSwatch},
                                        {"row 9", 200, 380, kAmber}}},
                            {.name = "rows 5,010 to 5,019 after the first jump",
                             .pixels = {{"row 5,010", 200, 20, kGreen},
                                        {"row 5,019's swatch", 20, 380, kGreenSwatch}}},
                            {.name = "the last ten rows after the second jump",
                             .pixels = {{"row 9,990", 200, 20, kRed},
                                        {"row 9,999's swatch", 20, 380, kRedSwatch}}}}));
}

// The manifest's dark appearance and the desktop's fine pointer reach the
// class resolution before the first frame: the scheme box is black and
// the pointer box takes its `pointer-fine:` colour in the first frame that
// shows the views, and no frame before shows their other colours.
TEST(ScenarioTest, TheManifestsAppearanceAndTheFinePointerStyleTheFirstFrame) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "class", "flex flex-row w-full h-full");
  const scheme = element("view");
  prop(scheme, "class", "w-1/2 h-full bg-amber-400 dark:bg-black");
  const pointer = element("view");
  prop(pointer, "class", "w-1/2 h-full bg-red-500 pointer-coarse:bg-red-500 pointer-fine:bg-blue-500");
  insert(page, scheme);
  insert(page, pointer);
  return page;
});
)",
              "Scenario", 200, 120, R"(, "appearance": "dark")");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlack{0, 0, 0}, kAmber{0xff, 0xb9, 0x00}, kRed{0xfb, 0x2c, 0x36}, kBlue{0x2b, 0x7f, 0xff};
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({{.name = "dark and fine",
                             .pixels = {{"the scheme box", 50, 60, kBlack}, {"the pointer box", 150, 60, kBlue}}}}));
  for (uint64_t n = 1; n < scenario.matched_frames().at(0); ++n) {
    std::string error;
    const std::optional<Image> frame = load_image(scenario.frame(n), &error);
    ASSERT_TRUE(frame) << n << ": " << error;
    EXPECT_FALSE(frame->at(50, 60).near(kAmber, 8)) << "frame " << n << " shows the light scheme";
    EXPECT_FALSE(frame->at(150, 60).near(kRed, 8)) << "frame " << n << " shows a coarse pointer";
  }
}

// A window that sizes its width to its content: the manifest's 400 wide
// window takes the width of the 256-point box it shows and keeps its
// height (both above the main window's least size of 200 x 150).
TEST(ScenarioTest, AWindowThatSizesToItsContentTakesItsContentsWidth) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "class", "flex flex-row h-full bg-white");
  const box = element("view");
  prop(box, "class", "w-64 h-10 bg-blue-500");
  insert(page, box);
  return page;
});
)",
              "Scenario", 400, 160, "", R"(, "sizeToContent": "width")");
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({{.name = "sized to the box",
                             .pixels = {{"the box", 80, 20, {0x2b, 0x7f, 0xff}}, {"below it", 80, 100, {255, 255, 255}}},
                             .size = std::pair<uint32_t, uint32_t>{256, 160}}}));
}

// A title that adjusts its font size to fit its box draws smaller than the
// same title without: at 40 points the one word (no descenders, so its ink
// is as tall as its capitals) is wider than the box's 120, so the fitted
// one's glyphs shrink while the plain one keeps its size (and is cut).
TEST(ScenarioTest, ATitleThatFitsItsBoxDrawsAtASmallerSize) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
const title = (fit) => {
  const t = element("text");
  prop(t, "style", { fontFamily: "DejaVu Sans", fontSize: 40, lineHeight: 48, color: "#000000",
                     width: 120, height: 48 });
  if (fit) prop(t, "adjustsFontSizeToFit", true);
  insert(t, "Headlines");
  return t;
};
mount(() => {
  const page = element("view");
  prop(page, "class", "flex flex-col items-start w-full h-full bg-white");
  const marker = element("view");
  prop(marker, "class", "w-10 h-10 bg-blue-500");
  insert(page, title(true));
  insert(page, title(false));
  insert(page, marker);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({{.name = "laid out", .pixels = {{"the marker", 20, 110, {0x2b, 0x7f, 0xff}}}}}));
  std::string error;
  const std::optional<Image> frame = load_image(scenario.frame(scenario.matched_frames().at(0)), &error);
  ASSERT_TRUE(frame) << error;
  // The rows between the first and the last dark pixel of a title's box.
  auto ink_height = [&](uint32_t top) {
    int first = -1, last = -1;
    for (uint32_t y = top; y < top + 48; ++y) {
      for (uint32_t x = 0; x < 120; ++x) {
        const Rgb c = frame->at(x, y);
        if (c.r < 128 && c.g < 128 && c.b < 128) {
          if (first < 0) first = static_cast<int>(y);
          last = static_cast<int>(y);
          break;
        }
      }
    }
    return first < 0 ? 0 : last - first + 1;
  };
  const int fitted = ink_height(0), plain = ink_height(48);
  EXPECT_GT(fitted, 5) << "the fitted title is drawn";
  EXPECT_GT(plain, 20) << "the plain title is drawn at its size";
  EXPECT_LT(fitted * 4, plain * 3) << "fitted " << fitted << " rows, plain " << plain;
}

// Nested text through the whole path: a span's inline margin leaves room
// in its line, and a paragraph that avoids a short last line breaks so that
// its last line holds more than its lone last word. Each pair differs only
// in that setting; the frame's ink shows the difference.
TEST(ScenarioTest, SpanMarginsLeaveRoomAndAPrettyParagraphAvoidsALoneLastWord) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
const mono = { fontFamily: "DejaVu Sans Mono", fontSize: 20, lineHeight: 24, color: "#000000" };
const spaced = (margin) => {
  const t = element("text");
  prop(t, "style", { ...mono, height: 24 });
  insert(t, "AB");
  const span = element("text");
  prop(span, "style", { marginLeft: margin });
  insert(span, "CD");
  insert(t, span);
  return t;
};
const paragraph = (pretty) => {
  const t = element("text");
  prop(t, "style", { ...mono, width: 300, height: 48 });
  if (pretty) prop(t, "class", "text-pretty");
  insert(t, "aaaa bbbb cccc dddd eeee f");
  return t;
};
mount(() => {
  const page = element("view");
  prop(page, "class", "flex flex-col items-start w-full h-full bg-white");
  insert(page, spaced(60));
  insert(page, spaced(0));
  insert(page, paragraph(true));
  insert(page, paragraph(false));
  const marker = element("view");
  prop(marker, "class", "w-10 h-10 bg-blue-500");
  insert(page, marker);
  return page;
});
)",
              "Scenario", 400, 260);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({{.name = "laid out", .pixels = {{"the marker", 20, 164, {0x2b, 0x7f, 0xff}}}}}));
  std::string error;
  const std::optional<Image> frame = load_image(scenario.frame(scenario.matched_frames().at(0)), &error);
  ASSERT_TRUE(frame) << error;
  // The first and one past the last column with dark pixels in rows
  // [top, top + rows).
  auto ink = [&](uint32_t top, uint32_t rows) {
    int first = -1, last = -1;
    for (uint32_t y = top; y < top + rows; ++y) {
      for (uint32_t x = 0; x < frame->width(); ++x) {
        const Rgb c = frame->at(x, y);
        if (c.r < 128 && c.g < 128 && c.b < 128) {
          if (first < 0 || static_cast<int>(x) < first) first = static_cast<int>(x);
          last = std::max(last, static_cast<int>(x) + 1);
        }
      }
    }
    return std::pair{first, last};
  };
  const auto [spaced_first, spaced_end] = ink(0, 24);
  const auto [plain_first, plain_end] = ink(24, 24);
  ASSERT_GE(plain_first, 0) << "the paragraph without a margin is drawn";
  EXPECT_EQ(spaced_first, plain_first) << "the text before the span stays";
  EXPECT_NEAR(spaced_end - plain_end, 60, 2) << "the margin's room moves the span's text";
  // 24 characters of 12 fit a line of 300: without avoidance the last line
  // is the lone "f"; with it "eeee f" moves down together.
  const auto [pretty_first, pretty_end] = ink(48 + 24, 24);
  const auto [lone_first, lone_end] = ink(96 + 24, 24);
  ASSERT_GE(lone_first, 0);
  EXPECT_LT(lone_end - lone_first, 20) << "the plain paragraph's last line is one letter";
  EXPECT_GT(pretty_end - pretty_first, 60) << "the pretty paragraph's last line holds two words";
}

// An image asset reaches the screen, drawn into its box; a later source
// replaces it. A `data:` URL's bytes, read on the engine thread, are drawn
// too.
TEST(ScenarioTest, AnAssetImageIsDrawnInItsBoxAndANewSourceReplacesIt) {
  const std::vector<uint8_t> orange = png_of(8, 8, {0xf9, 0x73, 0x16}, {0xf9, 0x73, 0x16});
  TestApp app(fmt::format(R"(
import {{ mount, signal }} from "qel";
import {{ element, insert, prop, spread }} from "qel:rt";
const which = signal("asset:/check.png");
setTimeout(() => which.set("asset:/other.png"), 1000);
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 20,
                         flexDirection: "row", gap: 16, alignItems: "flex-start" }});
  const image = element("image");
  prop(image, "style", {{ width: 64, height: 64 }});
  spread(image, {{ get src() {{ return which(); }} }});
  insert(page, image);
  const inline = element("image");
  prop(inline, "style", {{ width: 32, height: 32 }});
  prop(inline, "src", "data:image/png;base64,{}");
  insert(page, inline);
  return page;
}});
)", qel_util::base64::encode(orange)));
  ASSERT_TRUE(app.compiled());
  app.write_png_asset("check.png", 64, 64, {0x22, 0xc5, 0x5e}, {0x00, 0x00, 0x00});
  app.write_png_asset("other.png", 64, 64, {0x93, 0x33, 0xea}, {0x00, 0x00, 0x00});
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the first image",
                             .pixels = {{"its middle", 52, 52, {0x22, 0xc5, 0x5e}},
                                        {"its edge", 21, 52, {0, 0, 0}},
                                        {"the data URL's image", 116, 36, {0xf9, 0x73, 0x16}}}},
                            {.name = "the second image", .pixels = {{"its middle", 52, 52, {0x93, 0x33, 0xea}}}}}));
}

// --- Faults that must not stop a running application ------------------------------

// An effect that throws after the first frame is logged with its stack
// under "js"; the other effects go on, and so does the window.
TEST(ScenarioTest, AThrowingEffectIsLoggedAndTheOthersKeepRunning) {
  TestApp app(R"(
import { effect, mount, signal } from "qel";
import { element, spread } from "qel:rt";
const n = signal(0);
const timer = setInterval(() => { n.set(n() + 1); if (n() === 3) clearInterval(timer); }, 400);
mount(() => {
  effect(() => { if (n() === 1) throw new Error("tick one went wrong"); });
  const box = element("view");
  spread(box, { get style() {
    return { width: "100%", height: "100%", backgroundColor: n() >= 2 ? "#16a34a" : "#f1f5f9" };
  } });
  return box;
});
)");
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({{.name = "the page", .pixels = {{"the box", 100, 60, {0xf1, 0xf5, 0xf9}}}},
                            {.name = "after the throw", .pixels = {{"the box", 100, 60, {0x16, 0xa3, 0x4a}}}}}));
  const std::string& log = scenario.result().output;
  EXPECT_NE(log.find("js: "), std::string::npos) << log;
  EXPECT_NE(log.find("tick one went wrong"), std::string::npos) << log;
  EXPECT_NE(log.find("main.js"), std::string::npos) << "no stack in\n" << log;
}

// A missing image and one whose bytes do not decode log one line each,
// naming the source, and draw nothing in their boxes; the page goes on.
TEST(ScenarioTest, AMissingOrUndecodableImageLogsItsSourceAndDrawsNothing) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const done = signal(false);
setTimeout(() => done.set(true), 500);
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    return { width: "100%", height: "100%", flexDirection: "row", gap: 8, padding: 8,
             backgroundColor: done() ? "#fde68a" : "#ffffff" };
  } });
  for (const src of ["asset:/missing.png", "asset:/broken.png"]) {
    const image = element("image");
    prop(image, "style", { width: 40, height: 40 });
    prop(image, "src", src);
    insert(page, image);
  }
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  fs::create_directories(app.dir() / "assets");
  std::ofstream(app.dir() / "assets" / "broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\n-truncated";
  Scenario scenario(app.dir());
  constexpr Rgb kPage{0xfd, 0xe6, 0x8a};
  ASSERT_TRUE(scenario.run({{.name = "the page goes on, nothing in the boxes",
                             .pixels = {{"the page", 150, 100, kPage},
                                        {"the first box", 28, 28, kPage},
                                        {"the second box", 76, 28, kPage}}}}));
  const std::string& log = scenario.result().output;
  EXPECT_NE(log.find("missing.png"), std::string::npos) << log;
  EXPECT_NE(log.find("broken.png"), std::string::npos) << log;
}

// A stack of red and blue pages (`routes`, the script's array of them) on
// which `change` runs after 800 ms; the red page has a white mark of 60 x 40
// at its top left. `blue_animation` is the blue page's `animation` prop.
std::string red_and_blue_pages(std::string_view routes, std::string_view change, std::string_view blue_animation) {
  return fmt::format(R"(
import {{ mount }} from "qel";
import {{ createNavStack, NavStack, NavPage }} from "qel/base";
import {{ element, spread }} from "qel:rt";
const pages = createNavStack({});
setTimeout(() => {}, 800);
function mark() {{
  const m = element("view");
  spread(m, {{ style: {{ position: "absolute", left: 0, top: 0, width: 60, height: 40, backgroundColor: "#ffffff" }} }});
  return m;
}}
mount(() => NavStack({{
  state: pages,
  style: {{ width: "100%", height: "100%" }},
  children: (route) => NavPage({{
    animation: route === "blue" ? "{}" : "default",
    style: {{ position: "absolute", left: 0, top: 0, width: "100%", height: "100%",
             backgroundColor: route === "red" ? "#dc2626" : "#2563eb" }},
    children: () => (route === "red" ? mark() : null),
  }}),
}}));
)", routes, change, blue_animation);
}

// The pages' colours composed, the mark's, and the red page under black
// at alpha 20 of 255: a tolerance of 12 takes alphas 6 to 34, not the bare
// page.
constexpr Rgb kPageRed{0xdc, 0x26, 0x26}, kPageBlue{0x25, 0x63, 0xeb}, kMarkWhite{0xff, 0xff, 0xff};
constexpr Rgb kDimmedPageRed{0xcb, 0x23, 0x23};

// A red page below a blue one, whose top page is popped after 800 ms.
std::string popped_blue_page(std::string_view blue_animation) {
  return red_and_blue_pages(R"(["red", "blue"])", "pages.pop()", blue_animation);
}

// A stack of two pages whose script pops the top one after a timer: the
// frames show the top page first; then its picture sliding off to the
// right over the page below, which comes back from the left (its mark not
// yet at (50, 20)) under a darkening that fades; then the page below in
// its place while the popped page's last part leaves; then the page below
// alone.
TEST(ScenarioTest, APoppedPageSlidesOffOverThePageBelow) {
  TestApp app(popped_blue_page("default"));
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run(
      {{.name = "the top page",
        .pixels = {{"the left", 20, 60, kPageBlue},
                   {"the right", 180, 60, kPageBlue},
                   {"over the mark", 50, 20, kPageBlue}}},
       {.name = "the page below coming back from the left, dimmed",
        .pixels = {{"the page below, dimmed", 50, 60, kDimmedPageRed},
                   {"the page below where its mark rests", 50, 20, kDimmedPageRed},
                   {"the popped page on the right", 190, 60, kPageBlue}},
        .tolerance = 12},
       {.name = "the page below in its place",
        .pixels = {{"its mark", 50, 20, kMarkWhite}, {"the popped page's last part", 198, 60, kPageBlue}}},
       {.name = "the page below alone",
        .pixels = {{"its mark", 50, 20, kMarkWhite},
                   {"the left", 20, 60, kPageRed},
                   {"the right", 198, 60, kPageRed}}}}));
}

// A page that asks for the quick transition (`animation: "fade"`) fades
// out when it is popped: a frame midway shows the same mix of both pages on
// the left and on the right, where a slide would show one page on each side.
TEST(ScenarioTest, APoppedPageThatAsksForAFadeFadesOutOverThePageBelow) {
  TestApp app(popped_blue_page("fade"));
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb};
  constexpr Rgb kHalfway{(0xdc + 0x25) / 2, (0x26 + 0x63) / 2, (0x26 + 0xeb) / 2};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the top page", .pixels = {{"the left", 20, 60, kBlue}, {"the right", 180, 60, kBlue}}},
                            {.name = "the fade midway",
                             .pixels = {{"the left", 20, 60, kHalfway}, {"the right", 180, 60, kHalfway}},
                             .tolerance = 60},
                            {.name = "the page below alone",
                             .pixels = {{"the left", 20, 60, kRed}, {"the right", 180, 60, kRed}}}}));
}

// A stack whose script pushes a blue page over its red one (which has a
// white mark of 60 x 40 at its top left) after 800 ms: the frames show the
// red page alone; then the blue page coming in from the right over the red
// one, which drifts to the left (its mark gone from (50, 20)) under a
// darkening; then the blue page alone.
TEST(ScenarioTest, APushedPageSlidesInOverThePageBelowAsItDims) {
  TestApp app(red_and_blue_pages(R"(["red"])", R"(pages.push("blue"))", "default"));
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run(
      {{.name = "the first page",
        .pixels = {{"its mark", 50, 20, kMarkWhite},
                   {"the left", 20, 60, kPageRed},
                   {"the right", 190, 60, kPageRed}}},
       {.name = "the new page coming in from the right over the first, dimmed",
        .pixels = {{"the first page, dimmed", 20, 60, kDimmedPageRed},
                   {"the first page where its mark stood", 50, 20, kDimmedPageRed},
                   {"the new page on the right", 190, 60, kPageBlue}},
        .tolerance = 12},
       {.name = "the new page alone",
        .pixels = {{"the left", 20, 60, kPageBlue},
                   {"where the mark stood", 50, 20, kPageBlue},
                   {"the right", 198, 60, kPageBlue}}}}));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i - 1], at[i]);
}

// For scenarios whose keys are counted in frames: `frameTicker()` makes a
// 4 x 4 view in the bottom-left corner whose colour changes every 50 ms, so
// that frames keep coming while nothing else changes. Needs `signal`,
// `element` and `spread` imported.
constexpr std::string_view kFrameTicker = R"(
function frameTicker() {
  const tick = signal(0);
  setInterval(() => tick.set(tick() + 1), 50);
  const ticker = element("view");
  spread(ticker, { get style() {
    return { position: "absolute", left: 0, top: 116, width: 4, height: 4,
             backgroundColor: tick() % 2 ? "#000000" : "#ffffff" };
  } });
  return ticker;
}
)";

// Escape in a field of a stack's top screen first takes the focus from the
// field, and only the next Escape goes back: the frames show the marker
// that follows the field's focus green, then grey on the same screen, then
// the screen below, which turns purple once the script heard the popped
// screen's onDismiss. The frame ticker keeps frames coming, so that the
// keys, counted in frames, come after the script has shown each state.
TEST(ScenarioTest, EscapeInAScreensFieldBlursItAndTheNextEscapeGoesBack) {
  TestApp app(std::string(R"(
import { mount, signal } from "qel";
import { createNavStack, NavStack, NavPage } from "qel/base";
import { element, insert, spread } from "qel:rt";
)") + std::string(kFrameTicker) + R"(
const pages = createNavStack(["first", "second"]);
const focused = signal(false);
const left = signal(false);
function Second() {
  const body = element("view");
  spread(body, { style: { width: "100%", height: "100%" } });
  const field = element("input");
  spread(field, {
    style: { position: "absolute", left: 10, top: 10, width: 120, height: 30, backgroundColor: "#ffffff" },
    onFocus: () => { console.log("focus"); focused.set(true); },
    onBlur: () => { console.log("blur"); focused.set(false); },
  });
  field.focus();
  const marker = element("view");
  spread(marker, { get style() {
    return { position: "absolute", left: 150, top: 10, width: 40, height: 40,
             backgroundColor: focused() ? "#16a34a" : "#9ca3af" };
  } });
  insert(body, field);
  insert(body, marker);
  insert(body, frameTicker());
  return body;
}
mount(() => NavStack({
  state: pages,
  style: { width: "100%", height: "100%" },
  children: (route) => NavPage({
    onDismiss: () => { console.log(`dismissed ${route}`); left.set(true); },
    get style() {
      const first = left() ? "#7c3aed" : "#dc2626";
      return { position: "absolute", left: 0, top: 0, width: "100%", height: "100%",
               backgroundColor: route === "first" ? first : "#2563eb" };
    },
    children: () => (route === "second" ? Second() : null),
  }),
}));
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb}, kGreen{0x16, 0xa3, 0x4a}, kGrey{0x9c, 0xa3, 0xaf},
      kPurple{0x7c, 0x3a, 0xed};
  ScenarioOptions options;
  options.env["QEL_KEYS_AFTER_FRAMES"] = "8:Escape;8:Escape";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({{.name = "the field has the focus on the second screen",
                             .pixels = {{"the marker", 170, 30, kGreen}, {"the screen", 100, 90, kBlue}},
                             .within = 10s},
                            {.name = "the first Escape blurred the field, the screen stays",
                             .pixels = {{"the marker", 170, 30, kGrey},
                                        {"the screen", 100, 90, kBlue},
                                        {"the screen's left edge, where a pop shows the screen below first", 20, 90,
                                         kBlue}},
                             .within = 10s},
                            {.name = "the second Escape went back to the first screen",
                             .pixels = {{"where the marker stood", 170, 30, kRed}, {"the screen", 100, 90, kRed},
                                        {"the left", 20, 90, kRed}},
                             .within = 10s},
                            {.name = "the script heard the second screen's dismissal",
                             .pixels = {{"the first screen", 100, 90, kPurple}},
                             .within = 10s}}));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i - 1], at[i]);
  const std::string& out = scenario.result().output;
  const size_t focus = out.find("INFO js: focus");
  const size_t blur = out.find("INFO js: blur");
  const size_t dismissed = out.find("INFO js: dismissed second");
  ASSERT_NE(focus, std::string::npos) << out;
  ASSERT_NE(blur, std::string::npos) << out;
  ASSERT_NE(dismissed, std::string::npos) << out;
  EXPECT_LT(focus, blur);
  EXPECT_LT(blur, dismissed);
  EXPECT_EQ(out.find("INFO js: dismissed first"), std::string::npos);
}

// Tab moves the keyboard focus to a button and Enter presses it: the page
// turns green on the press, after the button heard its focus.
TEST(ScenarioTest, TabFocusesAButtonAndEnterPressesIt) {
  TestApp app(std::string(R"(
import { mount, signal } from "qel";
import { element, insert, spread } from "qel:rt";
)") + std::string(kFrameTicker) + R"(
const pressed = signal(false);
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    return { width: "100%", height: "100%", backgroundColor: pressed() ? "#16a34a" : "#ffffff" };
  } });
  const button = element("view");
  spread(button, {
    focusable: true,
    style: { position: "absolute", left: 20, top: 20, width: 80, height: 30, backgroundColor: "#2563eb" },
    onFocus: () => console.log("focused"),
    onPress: () => { console.log("pressed"); pressed.set(true); },
  });
  insert(page, button);
  insert(page, frameTicker());
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kGreen{0x16, 0xa3, 0x4a}, kBlue{0x25, 0x63, 0xeb};
  ScenarioOptions options;
  options.env["QEL_KEYS_AFTER_FRAMES"] = "6:Tab;6:Enter";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({{.name = "before the press",
                             .pixels = {{"the page", 150, 60, kWhite}, {"the button", 60, 35, kBlue}},
                             .within = 10s},
                            {.name = "pressed", .pixels = {{"the page", 150, 60, kGreen}}, .within = 10s}}));
  const std::string& out = scenario.result().output;
  const size_t focused = out.find("INFO js: focused");
  const size_t pressed = out.find("INFO js: pressed");
  ASSERT_NE(focused, std::string::npos) << out;
  ASSERT_NE(pressed, std::string::npos) << out;
  EXPECT_LT(focused, pressed);
  EXPECT_EQ(out.find("INFO js: pressed", pressed + 1), std::string::npos) << "one press for one Enter";
}

// Tab visits the views of a scroll view from its top down, whatever their
// document order: three boxes placed bottom, top, middle in the script take
// the focus top, middle, bottom, and a marker shows each in turn.
TEST(ScenarioTest, TabVisitsAScrollViewsChildrenFromItsTopDown) {
  TestApp app(std::string(R"(
import { mount, signal } from "qel";
import { element, insert, spread } from "qel:rt";
)") + std::string(kFrameTicker) + R"(
const focused = signal("none");
const colours = { none: "#ffffff", top: "#16a34a", middle: "#2563eb", bottom: "#dc2626" };
mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", flexDirection: "row" } });
  const marker = element("view");
  spread(marker, { get style() { return { width: 40, height: 40, backgroundColor: colours[focused()] }; } });
  const list = element("scroll");
  spread(list, { style: { width: 120, height: 120 } });
  for (const [name, top] of [["bottom", 80], ["top", 0], ["middle", 40]]) {
    const box = element("view");
    spread(box, {
      focusable: true,
      style: { position: "absolute", left: 0, top, width: 100, height: 30, backgroundColor: "#e5e7eb" },
      onFocus: () => { console.log(`focus ${name}`); focused.set(name); },
    });
    insert(list, box);
  }
  insert(page, marker);
  insert(page, list);
  insert(page, frameTicker());
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kGreen{0x16, 0xa3, 0x4a}, kBlue{0x25, 0x63, 0xeb}, kRed{0xdc, 0x26, 0x26};
  ScenarioOptions options;
  options.env["QEL_KEYS_AFTER_FRAMES"] = "8:Tab;8:Tab;8:Tab";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({{.name = "no focus yet", .pixels = {{"the marker", 20, 20, kWhite}}, .within = 10s},
                            {.name = "the top box", .pixels = {{"the marker", 20, 20, kGreen}}, .within = 10s},
                            {.name = "the middle box", .pixels = {{"the marker", 20, 20, kBlue}}, .within = 10s},
                            {.name = "the bottom box", .pixels = {{"the marker", 20, 20, kRed}}, .within = 10s}}));
  EXPECT_TRUE(lines_in_order(scenario.result().output, {"INFO js: focus top", "INFO js: focus middle",
                                                        "INFO js: focus bottom"}));
}

// The script asks for the size of an asset image with Image.getSize: the
// runner loads it on the UI thread and the answer settles the promise,
// which turns the page green once it reads 30 x 20; a missing asset, which
// the loader cannot resolve, rejects with an error naming it.
TEST(ScenarioTest, AScriptLearnsAnAssetImagesSizeWithoutShowingIt) {
  TestApp app(R"(
import { mount, signal, Image } from "qel";
import { element, spread } from "qel:rt";
const size = signal(null);
Image.getSize("asset:/pic.png").then((s) => { console.log(`size ${s.width}x${s.height}`); size.set(s); });
Image.getSize("asset:/missing.png").catch((e) => console.log(`missing: ${e.message}`));
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    const s = size();
    return { width: "100%", height: "100%",
             backgroundColor: s === null ? "#ffffff" : s.width === 30 && s.height === 20 ? "#16a34a" : "#dc2626" };
  } });
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  app.write_png_asset("pic.png", 30, 20, {0x25, 0x63, 0xeb}, {0, 0, 0});
  constexpr Rgb kGreen{0x16, 0xa3, 0x4a};
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({{.name = "the size arrived", .pixels = {{"the page", 100, 60, kGreen}}, .within = 10s}}));
  const std::string& out = scenario.result().output;
  EXPECT_NE(out.find("INFO js: size 30x20"), std::string::npos) << out;
  EXPECT_NE(out.find("INFO js: missing: no such asset: `asset:/missing.png`"), std::string::npos) << out;
}

// A script scrolls a multi-line field that holds more lines than it shows:
// the field's scroll thumb at its right edge moves from the top to the
// bottom as the text scrolls from its first line to its last.
TEST(ScenarioTest, AScriptScrollsAMultiLineFieldsText) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
let lines = "";
for (let i = 1; i <= 40; i++) lines += `line ${i}\n`;
let field;
setTimeout(() => field.scrollTo({ x: 0, y: 0, animated: false }), 600);
setTimeout(() => field.scrollTo({ x: 0, y: 100000, animated: false }), 1600);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  field = element("input");
  prop(field, "style", { position: "absolute", left: 20, top: 20, width: 200, height: 100, fontSize: 14,
                         color: "#111827", backgroundColor: "#ffffff" });
  prop(field, "multiline", true);
  prop(field, "defaultValue", lines);
  insert(page, field);
  return page;
});
)", "Scenario", 300, 160);
  ASSERT_TRUE(app.compiled());
  // The thumb: 3 DIPs wide, 5 from the field's right edge, black at half
  // alpha over the white field.
  constexpr Rgb kThumb{0x7f, 0x7f, 0x7f}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "at the first line",
                             .pixels = {{"the thumb's top place", 216, 28, kThumb}, {"its bottom place", 216, 112, kWhite}},
                             .tolerance = 12,
                             .within = 10s},
                            {.name = "at the last line",
                             .pixels = {{"the thumb's top place", 216, 28, kWhite}, {"its bottom place", 216, 112, kThumb}},
                             .tolerance = 12,
                             .within = 10s}}));
}

// A box widened after its script asks for a layout animation grows over
// the following frames instead of jumping: a frame midway shows it part of
// the way, then it settles at its new width.
TEST(ScenarioTest, ABoxWidenedUnderALayoutAnimationGrowsOverTheFrames) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, spread } from "qel:rt";
const wide = signal(false);
let box;
setTimeout(() => { box.animateLayout({ duration: 1500 }); wide.set(true); }, 800);
mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });
  box = element("view");
  spread(box, { get style() {
    return { width: wide() ? 200 : 40, height: "100%", backgroundColor: "#dc2626" };
  } });
  insert(page, box);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "narrow", .pixels = {{"the box", 20, 60, kRed}, {"the middle", 100, 60, kWhite}}},
                            {.name = "growing",
                             .pixels = {{"the box", 20, 60, kRed},
                                        {"the middle", 110, 60, kRed},
                                        {"the right", 190, 60, kWhite}}},
                            {.name = "settled wide", .pixels = {{"the right", 190, 60, kRed}}}}));
}

// A box inserted under a layout animation whose views appear by scale
// grows from its centre over the frames: first the centre turns red while
// the corners are still white, then the whole box stands.
TEST(ScenarioTest, ABoxInsertedUnderALayoutAnimationGrowsFromItsCentre) {
  TestApp app(R"(
import { mount, LayoutAnimation } from "qel";
import { element, insert, spread } from "qel:rt";
let page;
setTimeout(() => {
  const box = element("view");
  spread(box, { style: { position: "absolute", left: 0, top: 0, width: 200, height: 200,
                         backgroundColor: "#dc2626" } });
  LayoutAnimation.configureNext(LayoutAnimation.create(1500, "linear", "scaleXY"));
  insert(page, box);
}, 800);
mount(() => {
  page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "not there yet", .pixels = {{"the centre", 100, 100, kWhite}}},
                            {.name = "growing",
                             .pixels = {{"the centre", 100, 100, kRed}, {"a corner", 10, 10, kWhite}}},
                            {.name = "grown", .pixels = {{"the centre", 100, 100, kRed}, {"a corner", 10, 10, kRed}}}}));
}

// A box removed under a layout animation whose views go away by scale
// shrinks to its centre over the frames: first the corners turn white
// while the centre is still red, then the box is gone.
TEST(ScenarioTest, ABoxRemovedUnderALayoutAnimationShrinksToItsCentre) {
  TestApp app(R"(
import { mount, signal, LayoutAnimation } from "qel";
import { element, insert, spread } from "qel:rt";
const shown = signal(true);
setTimeout(() => {
  LayoutAnimation.configureNext(LayoutAnimation.create(1500, "linear", "scaleXY"));
  shown.set(false);
}, 800);
mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });
  const box = element("view");
  spread(box, { style: { position: "absolute", left: 0, top: 0, width: 200, height: 200,
                         backgroundColor: "#dc2626" } });
  insert(page, () => (shown() ? box : null));
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "standing", .pixels = {{"the centre", 100, 100, kRed}, {"a corner", 10, 10, kRed}}},
                            {.name = "shrinking",
                             .pixels = {{"the centre", 100, 100, kRed}, {"a corner", 10, 10, kWhite}}},
                            {.name = "gone", .pixels = {{"the centre", 100, 100, kWhite}}}}));
}

// A card of 20 boxes moved under a layout animation glides to its new
// place over the frames (a move that keeps its size, which the window draws
// from one capture of the card), then stays there.
TEST(ScenarioTest, ACardOfTwentyBoxesGlidesToItsNewPlace) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, spread } from "qel:rt";
const moved = signal(false);
let card;
setTimeout(() => { card.animateLayout({ duration: 1500 }); moved.set(true); }, 800);
mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });
  card = element("view");
  spread(card, { get style() {
    return { position: "absolute", left: moved() ? 110 : 10, top: 20, width: 80, height: 64,
             backgroundColor: "#2563eb" };
  } });
  for (let i = 0; i < 20; i++) {
    const dot = element("view");
    spread(dot, { style: { position: "absolute", left: i * 4, top: 4, width: 3, height: 3,
                           backgroundColor: "#f59e0b" } });
    insert(card, dot);
  }
  insert(page, card);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff}, kAmber{0xf5, 0x9e, 0x0b};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "at the start",
                             .pixels = {{"the card", 50, 60, kBlue},
                                        {"its first box", 11, 25, kAmber},
                                        {"right of it", 150, 60, kWhite}}},
                            {.name = "on its way",
                             .pixels = {{"left of it", 15, 60, kWhite},
                                        {"the card", 100, 60, kBlue},
                                        {"not there yet", 185, 60, kWhite}}},
                            {.name = "settled",
                             .pixels = {{"the card", 185, 60, kBlue},
                                        {"its first box", 111, 25, kAmber},
                                        {"where it passed", 100, 60, kWhite}}}}));
}

// A bounce loops on a box by itself: the box is lifted by a quarter of its
// height at the start of each cycle and has landed halfway through. One
// box names the bounce in its inline style, the other takes it from its
// `animate-bounce` class (its inline style only lengthens the cycle).
TEST(ScenarioTest, ABouncingBoxRisesLandsAndRisesAgain) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, spread } from "qel:rt";
mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });
  const named = element("view");
  spread(named, { style: { position: "absolute", left: 20, top: 40, width: 40, height: 40,
                           backgroundColor: "#2563eb", animationName: "bounce", animationDuration: 4000 } });
  const classed = element("view");
  spread(classed, { class: "animate-bounce",
                    style: { position: "absolute", left: 100, top: 40, width: 40, height: 40,
                             backgroundColor: "#2563eb", animationDuration: 4000 } });
  insert(page, named);
  insert(page, classed);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff};
  // Lifted by 10 px the boxes span 30 to 70; landed, 40 to 80.
  auto in_the_air = [&](const char* name) {
    return Step{.name = name,
                .pixels = {{"above the named box", 40, 33, kBlue},
                           {"below it", 40, 76, kWhite},
                           {"above the classed box", 120, 33, kBlue},
                           {"below that", 120, 76, kWhite}}};
  };
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({in_the_air("in the air"),
                            {.name = "landed",
                             .pixels = {{"above the named box", 40, 33, kWhite},
                                        {"its bottom", 40, 76, kBlue},
                                        {"above the classed box", 120, 33, kWhite},
                                        {"the other bottom", 120, 76, kBlue}}},
                            in_the_air("in the air again")}));
}

// A dialog with a backdrop slides its content up from the window's bottom
// edge: the script's dialog starts an animated value and its drive in the
// op batch, the content's translate step is bound to it, and the frames
// show the box below its place on the way, then at its place.
TEST(ScenarioTest, ADialogsContentSlidesUpIntoPlace) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { Dialog } from "qel/base";
import { element, insert, spread } from "qel:rt";
const open = signal(false);
setTimeout(() => open.set(true), 800);
mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });
  const box = element("view");
  spread(box, { style: { width: 80, height: 40, backgroundColor: "#2563eb" } });
  insert(page, Dialog({
    get open() { return open(); },
    backdropStyle: { backgroundColor: "#ffffff" },
    children: box,
  }));
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "before it opens", .pixels = {{"the page", 40, 20, kWhite}}},
                            // The modal fades in meanwhile: the box's blue is
                            // paler on the way, never as pale as the page.
                            {.name = "on its way",
                             .pixels = {{"above the box", 40, 8, kWhite}, {"the box", 40, 50, kBlue}},
                             .tolerance = 48},
                            {.name = "settled",
                             .pixels = {{"the box", 40, 4, kBlue}, {"below it", 40, 46, kWhite}}}}));
}

// A screen in a stack is told its insets once the stack is laid out: its
// script turns it from red to blue when its onInsets arrives with the four
// sides.
TEST(ScenarioTest, AScreenInAStackIsToldItsInsets) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, spread } from "qel:rt";
const told = signal(false);
mount(() => {
  const stack = element("stack");
  spread(stack, { style: { width: "100%", height: "100%" } });
  const screen = element("screen");
  spread(screen, {
    onInsets: (e) => {
      if (["top", "right", "bottom", "left"].every((side) => typeof e[side] === "number")) told.set(true);
    },
    get style() {
      return { position: "absolute", left: 0, top: 0, width: "100%", height: "100%",
               backgroundColor: told() ? "#2563eb" : "#dc2626" };
    },
  });
  insert(stack, screen);
  return stack;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlue{0x25, 0x63, 0xeb};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "told", .pixels = {{"the screen", 100, 60, kBlue}}}}));
}

// A modal inside a further window is presented in that window, not over
// the main window: a window shows the modal's red, and the main window's
// page, turned blue by a timer, is not covered by it.
TEST(ScenarioTest, AModalInsideAFurtherWindowIsShownInThatWindow) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { Window } from "qel/desktop";
import { element, spread, insert } from "qel:rt";
const later = signal(false);
setTimeout(() => later.set(true), 600);
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    return { width: "100%", height: "100%", backgroundColor: later() ? "#2563eb" : "#16a34a" };
  } });
  return page;
});
Window.open(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });
  const modal = element("modal");
  spread(modal, { animation: "none" });
  const sheet = element("view");
  spread(sheet, { style: { width: "100%", height: "100%", backgroundColor: "#dc2626" } });
  insert(modal, sheet);
  insert(page, modal);
  return page;
}, { id: "dialog", kind: "dialog", title: "Dialog", defaultSize: { width: 160, height: 120 } });
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kRed{0xdc, 0x26, 0x26};
  Scenario scenario(app.dir());
  // The two windows may show their first frames in either order: each step
  // looks at both, and only the dialog shows red, only the main window blue.
  EXPECT_TRUE(scenario.run({{.name = "the dialog shows the modal", .pixels = {{"the modal", 40, 40, kRed}}, .window = 0},
                            {.name = "the main window's page, uncovered",
                             .pixels = {{"the page", 40, 40, kBlue}, {"the page's middle", 100, 80, kBlue}},
                             .window = 0}}));
}

// The cells of a horizontal list are as high as the list: a row whose
// content asks for all of its cell's height fills the list from top to
// bottom, one colour a row, and nothing shows past the last row or below
// the list.
TEST(ScenarioTest, TheRowsOfAHorizontalListAreAsHighAsTheList) {
  TestApp app(R"(
import { List, mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const list = List({
    get each() { return [0, 1, 2]; },
    horizontal: true,
    estimatedItemSize: 60,
    style: { height: 100 },
    children: (item) => {
      const row = element("view");
      prop(row, "style", { width: 60, height: "100%", backgroundColor: item() % 2 ? "#2563eb" : "#10b981" });
      return row;
    },
  });
  insert(page, list);
  return page;
});
)", "Scenario", 300, 150);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kGreen{0x10, 0xb9, 0x81}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "three rows side by side, each the list's height",
                             .pixels = {{"the first row at its top", 30, 5, kGreen},
                                        {"the first row at its bottom", 30, 95, kGreen},
                                        {"the second row at its bottom", 90, 95, kBlue},
                                        {"the third row at its bottom", 150, 95, kGreen},
                                        {"past the last row", 240, 50, kWhite},
                                        {"below the list", 30, 130, kWhite}},
                             .tolerance = 12,
                             .within = 10s}}));
}

// A sticky header paints above the rows after it in its scroll view, as a
// positioned box does: the row pulled up under it by a negative margin is
// covered where the two overlap, and shows below the header.
TEST(ScenarioTest, AStickyHeaderPaintsAboveTheRowsAfterIt) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("scroll");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const header = element("view");
  prop(header, "style", { position: "sticky", top: 0, height: 40, backgroundColor: "#f59e0b" });
  insert(page, header);
  const row = element("view");
  prop(row, "style", { marginTop: -20, height: 40, backgroundColor: "#2563eb" });
  insert(page, row);
  return page;
});
)", "Scenario", 300, 150);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kAmber{0xf5, 0x9e, 0x0b}, kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the header over the row's top half",
                             .pixels = {{"the header alone", 150, 10, kAmber},
                                        {"the header over the row", 150, 30, kAmber},
                                        {"the row below the header", 150, 50, kBlue},
                                        {"below the row", 150, 80, kWhite}},
                             .tolerance = 12,
                             .within = 10s}}));
}

}  // namespace
}  // namespace runner
