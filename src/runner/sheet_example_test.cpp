// The sheet example through the runner, headless: closed, the page shows
// its button; a press opens the sheet, which starts off-screen and rests
// at its medium detent once the slide-in has run; a press on the grabber
// brings it to large; Escape closes it, and the events come in order,
// "open" once the slide-in has run and "close" once the panel is gone.
// The first frame of the opening has the panel still coming up from below.
// Drags through the desktop's mouse input move the panel between detents and
// swipe it closed.
//
// The presses are timed by frame counts while the panel's slides and springs
// run on the clock: a machine that misses blanks shows an animation in fewer
// frames, and a page at rest presents none, so a count that falls at the end
// of an animation may never be reached. With the still-frame fallback each
// 100 ms at rest counts as a frame, and each press is counted well past the
// animation it waits for, which leaves room for a slow engine turn before
// the animation starts.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

const std::filesystem::path kSheetExample = std::filesystem::path(QEL_EXAMPLES_BUILD_DIR) / "sheet";

TEST(SheetExampleTest, OpensAtMediumStepsToLargeAndClosesOnEscape) {
  constexpr Rgb kPage{0xf8, 0xfa, 0xfc}, kButton{0x3b, 0x82, 0xf6}, kPanel{0x22, 0xc5, 0x5e},
      kFooter{0xf9, 0x73, 0x16};
  ScenarioOptions options;
  // The button on the first frame, the grabber (at the top of the medium
  // panel) once the slide-in has come to rest, Escape once the panel rests
  // at large.
  options.env["QEL_STILL_FRAME_MS"] = "100";
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:40,30;36:180,252";
  options.env["QEL_KEYS_AFTER_FRAMES"] = "90:Escape";
  Scenario scenario(kSheetExample, options);
  ASSERT_TRUE(scenario.run({{.name = "closed",
                             .pixels = {{"the button", 40, 30, kButton}, {"the page", 180, 400, kPage}},
                             .within = 10s},
                            {.name = "at the medium detent",
                             .pixels = {{"the panel", 180, 300, kPanel}, {"the footer", 180, 460, kFooter}},
                             .within = 10s},
                            {.name = "at the large detent",
                             .pixels = {{"the panel", 180, 100, kPanel}, {"the footer", 180, 460, kFooter}},
                             .within = 10s},
                            {.name = "closed again",
                             .pixels = {{"the button", 40, 30, kButton}, {"the page", 180, 400, kPage}},
                             .within = 10s,
                             .logged = {"INFO js: close\n"}}}))
      << scenario.result().output;
  // The first frame of the opening (the page starts to dim) has the panel
  // coming up from below the window: where it will rest still shows the
  // dimmed page.
  const std::vector<uint64_t>& matched = scenario.matched_frames();
  bool opening_seen = false;
  for (uint64_t n = matched[0] + 1; n < matched[1] && !opening_seen; ++n) {
    std::string error;
    const std::optional<Image> frame = load_image(scenario.frame(n), &error);
    ASSERT_TRUE(frame) << error;
    if (frame->at(180, 400).near(kPage, 2)) continue;
    opening_seen = true;
    EXPECT_TRUE(frame->at(180, 300).near(frame->at(180, 100), 2)) << "frame " << n << " shows the panel in place";
  }
  EXPECT_TRUE(opening_seen) << "no frame between the closed one and the medium detent";
  // "open" comes once the slide-in has run, before the grabber is pressed;
  // "close" once the slide-out has.
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: detentChange \"large\"", "INFO js: cancel",
                                      "INFO js: openChange false cancel", "INFO js: close\n"}));
  EXPECT_TRUE(lines_in_order(output, {"INFO js: open\n", "INFO js: cancel"}));
  EXPECT_EQ(output.find("INFO js: open\n"), output.rfind("INFO js: open\n")) << "one \"open\"";
}


// Drags through the desktop's mouse input: once the grabber has sent the
// sheet to large, a drag of 220 px down the panel lets it go nearer the
// medium detent, where it comes to rest; a drag of 160 px down from medium
// passes 30% of the way to the bottom edge, and with `closeOnSwipe` the
// sheet closes. The first drag comes once the panel rests at large (the
// large detent must be seen before it), the second while the panel still
// springs towards medium.
TEST(SheetExampleTest, DragsFromLargeToMediumAndSwipesClosed) {
  constexpr Rgb kPage{0xf8, 0xfa, 0xfc}, kButton{0x3b, 0x82, 0xf6}, kPanel{0x22, 0xc5, 0x5e},
      kFooter{0xf9, 0x73, 0x16};
  // The page under the backdrop's 40% black.
  constexpr Rgb kDimmedPage{0x95, 0x96, 0x97};
  ScenarioOptions options;
  options.env["QEL_STILL_FRAME_MS"] = "100";
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:40,30;36:180,252;52:180,150:drag:180,370;12:180,300:drag:180,460";
  Scenario scenario(kSheetExample, options);
  ASSERT_TRUE(scenario.run({{.name = "closed",
                             .pixels = {{"the button", 40, 30, kButton}, {"the page", 180, 400, kPage}},
                             .within = 10s},
                            {.name = "at the medium detent",
                             .pixels = {{"the dimmed page", 180, 100, kDimmedPage},
                                        {"the panel", 180, 300, kPanel},
                                        {"the footer", 180, 460, kFooter}},
                             .within = 10s},
                            {.name = "at the large detent",
                             .pixels = {{"the panel", 180, 100, kPanel}, {"the footer", 180, 460, kFooter}},
                             .within = 10s},
                            {.name = "dragged down to the medium detent",
                             .pixels = {{"the dimmed page", 180, 100, kDimmedPage},
                                        {"the panel", 180, 300, kPanel},
                                        {"the footer", 180, 460, kFooter}},
                             .within = 10s,
                             .logged = {"INFO js: detentChange \"medium\""}},
                            {.name = "swiped closed",
                             .pixels = {{"the button", 40, 30, kButton}, {"the page", 180, 400, kPage}},
                             .within = 10s,
                             .logged = {"INFO js: close\n"}}}))
      << scenario.result().output;
  const std::string& output = scenario.result().output;
  EXPECT_TRUE(lines_in_order(output, {"INFO js: detentChange \"large\"", "INFO js: detentChange \"medium\"",
                                      "INFO js: cancel", "INFO js: openChange false swipe", "INFO js: close\n"}));
  EXPECT_TRUE(lines_in_order(output, {"INFO js: open\n", "INFO js: detentChange \"medium\""}));
}

}  // namespace
}  // namespace runner
