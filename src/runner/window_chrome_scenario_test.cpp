// The window-chrome example through the runner: the TitleBar pads its right
// end by the window's caption controls, and the scroll views' built-in bars
// draw their thumbs, follow a wheel turn, hide when the view rests and
// scroll their views when their thumbs are dragged.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kExamplesBuild = QEL_EXAMPLES_BUILD_DIR;

constexpr Rgb kBand{0x1e, 0x29, 0x3b};
constexpr Rgb kButton{0xf9, 0x73, 0x16};
constexpr Rgb kWhite{0xff, 0xff, 0xff};
constexpr Rgb kGrey{0xf3, 0xf4, 0xf6};
constexpr Rgb kBlueThumb{0x25, 0x63, 0xeb};
// The default theme's border colour.
constexpr Rgb kBorderThumb{0xe5, 0xe5, 0xe5};

// The window is 480 wide with three caption controls of 46 at its right:
// the bar's content ends at 480 - 138, where the 24-wide button ends.
TEST(WindowChromeScenarioTest, TheTitleBarKeepsItsContentClearOfTheCaptionControls) {
  Scenario scenario(kExamplesBuild / "window-chrome");
  ASSERT_TRUE(scenario.run({
      {.name = "the title bar keeps clear of the caption controls",
       .pixels = {{"the button left of the controls", 330, 16, kButton},
                  {"the band above the controls", 380, 3, kBand},
                  {"the band", 200, 16, kBand},
                  {"the right view's first rows", 364, 168, kGrey},
                  {"the left view's rows", 100, 150, kWhite}},
       .within = 10s},
  }));
}

// The right view (200 x 240 at (264, 48), 200 rows of 20) shows its 12-wide
// bar always, the thumb down x = 452..464: 48 long (the shortest thumb, as
// 240 of 4,000 is less) at the top of a travel of 192, so 48..96. Three
// notches down scroll the view about 135 of the 3,760 it scrolls, which
// moves the thumb about 7 down: the point 52 leaves it and 100 joins it.
// The example draws nothing of its own once shown, so the wheel turns after
// the first frame with its views.
TEST(WindowChromeScenarioTest, TheAlwaysShownThumbMovesWithAWheelTurn) {
  ScenarioOptions options;
  options.env["QEL_WHEEL_AFTER_FRAMES"] = "1:364,168:-360";
  Scenario scenario(kExamplesBuild / "window-chrome", options);
  ASSERT_TRUE(scenario.run({
      {.name = "the thumb at the top of its track",
       .pixels = {{"the thumb's top", 458, 50, kBlueThumb},
                  {"the thumb's end", 458, 94, kBlueThumb},
                  {"the track below the thumb", 458, 100, kGrey}},
       .within = 10s},
      {.name = "the thumb moved down by the scrolled share",
       .pixels = {{"the track above the thumb", 458, 52, kGrey},
                  {"the thumb's top", 458, 57, kBlueThumb},
                  {"the thumb's end", 458, 100, kBlueThumb},
                  {"the track below the thumb", 458, 105, kGrey}},
       .within = 10s},
  }));
}

// The right view's thumb (48..96 of its track, travel 192) dragged twice
// by the real pointer road. The first drag, 96 down, puts it at 144..192,
// half its travel, so the view scrolls half its 3,760: to 1,880, where row
// 100, the first green one, comes to y = 168. The second, 24 more from the
// thumb's new place (pressed near its top, so the thumb keeps its grip
// rather than centring under the pointer), puts it at 168..216 and the view
// at 2,350, all green.
// The rows drawn beside the bar show through its track.
constexpr Rgb kGreen{0x86, 0xef, 0xac};

TEST(WindowChromeScenarioTest, TheViewFollowsADraggedThumb) {
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:458,72:drag:458,168;1:458,150:drag:458,174";
  Scenario scenario(kExamplesBuild / "window-chrome", options);
  ASSERT_TRUE(scenario.run({
      {.name = "the thumb at the top over the first rows",
       .pixels = {{"the thumb's top", 458, 50, kBlueThumb},
                  {"the track below the thumb", 458, 100, kGrey},
                  {"the view's top row", 364, 60, kGrey},
                  {"the view's bottom row", 364, 280, kGrey}},
       .within = 10s},
      {.name = "half way: the thumb in the middle, the green rows from y = 168",
       .pixels = {{"the track above the thumb", 458, 140, kGrey},
                  {"the thumb's top", 458, 146, kBlueThumb},
                  {"the thumb's end", 458, 190, kBlueThumb},
                  {"the track below the thumb", 458, 196, kGreen},
                  {"the view's top row", 364, 60, kGrey},
                  {"the last grey row", 364, 164, kGrey},
                  {"the first green row", 364, 172, kGreen},
                  {"the view's bottom row", 364, 280, kGreen}},
       .within = 10s},
      {.name = "further: the thumb lower, the view all green",
       .pixels = {{"the track above the thumb", 458, 164, kGreen},
                  {"the thumb's top", 458, 170, kBlueThumb},
                  {"the thumb's end", 458, 214, kBlueThumb},
                  {"the track below the thumb", 458, 220, kGreen},
                  {"the view's top row", 364, 60, kGreen},
                  {"the view's bottom row", 364, 280, kGreen}},
       .within = 10s},
  }));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]);
}

// A click on the right view's track, below the thumb, at y = 240 centres
// the thumb there: 216..264, 168 of its travel of 192, which scrolls the
// view to 3,290 of its 3,760, deep in the green rows.
TEST(WindowChromeScenarioTest, AClickOnTheTrackCentresTheThumbUnderIt) {
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:458,240";
  Scenario scenario(kExamplesBuild / "window-chrome", options);
  ASSERT_TRUE(scenario.run({
      {.name = "the thumb at the top",
       .pixels = {{"the thumb's top", 458, 50, kBlueThumb}, {"the view's top row", 364, 60, kGrey}},
       .within = 10s},
      {.name = "the thumb centred under the click",
       .pixels = {{"the track above the thumb", 458, 212, kGreen},
                  {"the thumb's top", 458, 218, kBlueThumb},
                  {"the thumb's end", 458, 262, kBlueThumb},
                  {"the track below the thumb", 458, 268, kGreen},
                  {"the view's top row", 364, 60, kGreen}},
       .within = 10s},
  }));
}

// The left view (200 x 240 at (16, 48)) takes the application's theme: an
// 8-wide bar down x = 208..216, shown only while the view scrolls, its
// thumb coloured by the theme's thumb class alone. The thumb (48 long, the
// shortest) starts at the top of its track, so y = 48..96; the wheel turn
// moves it about 7 down, and y = 80 lies in it either way.
TEST(WindowChromeScenarioTest, TheThemesThumbClassColoursTheLeftViewsThumb) {
  ScenarioOptions options;
  options.env["QEL_WHEEL_AFTER_FRAMES"] = "1:116,168:-360";
  Scenario scenario(kExamplesBuild / "window-chrome", options);
  ASSERT_TRUE(scenario.run({
      {.name = "no bar before the view scrolls",
       .pixels = {{"the track", 212, 80, kWhite}, {"the right view's thumb", 458, 60, kBlueThumb}},
       .within = 10s},
      {.name = "the thumb in the theme's border colour",
       .pixels = {{"the thumb", 212, 80, kBorderThumb}, {"the rows left of the bar", 200, 80, kWhite}},
       .within = 5s},
      {.name = "the bar gone once the view rests", .pixels = {{"the track", 212, 80, kWhite}}, .within = 5s},
  }));
}

// A white 200 x 120 scroll view over 1,200 points of content under the
// application's bar theme, its wheel turned one notch over it after the
// first frame.
class ThemedScroll {
 public:
  ThemedScroll(std::string_view title, std::string_view theme) : app_(source(theme), title, 200, 120) {
    ScenarioOptions options;
    options.env["QEL_WHEEL_AFTER_FRAMES"] = "1:100,60:-120";
    scenario_.emplace(app_.dir(), std::move(options));
  }
  ::testing::AssertionResult run(const std::vector<Step>& steps) {
    if (!app_.compiled()) return ::testing::AssertionFailure() << "the application did not compile";
    return scenario_->run(steps);
  }
  const Scenario& scenario() const { return *scenario_; }

 private:
  static std::string source(std::string_view theme) {
    return fmt::format(R"(
import {{ mount }} from "qel";
import {{ element, insert, prop }} from "qel:rt";
import {{ Scrollbar }} from "qel/base";
Scrollbar.setTheme({});
mount(() => {{
  const scroll = element("scroll");
  prop(scroll, "style", {{ width: 200, height: 120, backgroundColor: "#ffffff" }});
  const content = element("view");
  prop(content, "style", {{ width: 200, height: 1200 }});
  insert(scroll, content);
  return scroll;
}});
)",
                       theme);
  }

  TestApp app_;
  std::optional<Scenario> scenario_;
};

constexpr Rgb kRedThumb{0xdc, 0x26, 0x26};

// The default mode: the red thumb (x = 192..200) is hidden until the wheel
// turn scrolls the view, then shows, and goes again about 2 s after the
// last scroll.
TEST(WindowChromeScenarioTest, TheThemesBarShowsOnAWheelTurnAndHidesWhenIdle) {
  ThemedScroll themed("Idle bar", R"({ vertical: { style: { position: "absolute", top: 0, right: 0, bottom: 0, width: 8 },
                                                    thumbStyle: { backgroundColor: "#dc2626" } } })");
  ASSERT_TRUE(themed.run({
      {.name = "no bar before a scroll", .pixels = {{"the track", 196, 30, kWhite}}, .within = 10s},
      {.name = "the bar shown by the scroll", .pixels = {{"the thumb", 196, 30, kRedThumb}}, .within = 5s},
      {.name = "the bar hidden again", .pixels = {{"the track", 196, 30, kWhite}}, .within = 5s},
  }));
  const Scenario& scenario = themed.scenario();
  const std::vector<uint64_t>& matched = scenario.matched_frames();
  ASSERT_EQ(matched.size(), 3u);
  // The hide waits for the idle time after the scroll's last report (the
  // smooth scroll reports for a moment after the turn).
  const auto shown = fs::last_write_time(scenario.frame(matched[1]));
  const auto hidden = fs::last_write_time(scenario.frame(matched[2]));
  EXPECT_GE(hidden - shown, std::chrono::milliseconds(1900));
  EXPECT_LE(hidden - shown, std::chrono::milliseconds(3500));
}

// A look with only a class: "w-2" makes the bar 8 wide, and with no place
// of its own it runs the view's height down its right edge, x = 192..200.
// The class is the bar's own, so its border-coloured ground shows and
// hides with the bar, around the red thumb.
TEST(WindowChromeScenarioTest, TheLooksClassSizesTheBarAndHidesWithIt) {
  ThemedScroll themed("Classed bar", R"({ vertical: { class: "w-2 bg-border", thumbStyle: { backgroundColor: "#dc2626" } } })");
  ASSERT_TRUE(themed.run({
      {.name = "no bar, nor its ground, before a scroll",
       .pixels = {{"the thumb's place", 196, 30, kWhite}, {"the bar's foot", 196, 116, kWhite}},
       .within = 10s},
      {.name = "the bar shown down the right edge",
       .pixels = {{"the thumb", 196, 30, kRedThumb},
                  {"the bar's foot", 196, 116, kBorderThumb},
                  {"left of the bar", 189, 116, kWhite}},
       .within = 5s},
      {.name = "the bar and its ground hidden again",
       .pixels = {{"the thumb's place", 196, 30, kWhite}, {"the bar's foot", 196, 116, kWhite}},
       .within = 5s},
  }));
}

// A 40-wide bar whose entrance slides its track in from the view's right
// edge while it fades in over 3 s: the slide runs ahead of the fade (cubic
// ease-out against linear), so while the black thumb is still half faded
// its track stands a few points out to the right, which leaves the bar's
// left edge white and its right edge grey, until both are black.
TEST(WindowChromeScenarioTest, TheTrackSlidesInByTheBarsThicknessAsItFadesIn) {
  constexpr Rgb kBlack{0, 0, 0};
  constexpr Rgb kHalf{0x80, 0x80, 0x80};
  ThemedScroll themed("Sliding bar", R"({
  motion: { enter: 3000, idle: 20000, entrance: "slideAndFade" },
  vertical: { style: { position: "absolute", top: 0, right: 0, bottom: 0, width: 40 },
              thumbStyle: { backgroundColor: "#000000" } },
})");
  ASSERT_TRUE(themed.run({
      {.name = "no bar before a scroll", .pixels = {{"the bar", 180, 30, kWhite}}, .within = 10s},
      // Within 60 of mid-grey: the fade between a quarter and three
      // quarters in; the left edge white within 60: no thumb over it yet.
      {.name = "half faded, the track still standing out",
       .pixels = {{"the bar's left edge", 162, 30, kWhite}, {"the bar's right edge", 197, 30, kHalf}},
       .tolerance = 60,
       .within = 5s},
      {.name = "shown and in place",
       .pixels = {{"the bar's left edge", 162, 30, kBlack}, {"the bar's right edge", 197, 30, kBlack}},
       .within = 5s},
  }));
}

}  // namespace
}  // namespace runner
