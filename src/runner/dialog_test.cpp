// A dialog the script opens, through the whole program: the update prompt
// of an app whose updates this runner cannot carry out shows its error
// dialog in the window; the frame shows the dimmed page under the card
// with its OK button, and a scripted key press (Enter on the focused OK
// button) or a click outside the card settles the script's prompt, after
// which the page shows again undimmed.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

// A white page; a hidden view changes every 50 ms so that the engine keeps
// sending frames, which the key and click switches count.
constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { promptForUpdate } from "qel/updater";
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 50);
promptForUpdate().then(() => console.log("prompt settled"));
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kWhite{0xff, 0xff, 0xff};
// White under the light theme's backdrop (black at 77 of 255).
constexpr Rgb kDimmedWhite{0xb2, 0xb2, 0xb2};
// Just left of the card once it stands at its size (the fade-in's larger
// card covers the point).
constexpr Rgb kShadow{0x8d, 0x8d, 0x8d};

// From the source folder the build names: a relative __FILE__ would be read
// from wherever the test runs.
fs::path golden() {
  return fs::path(QEL_EXAMPLES_SOURCE_DIR) / ".." / "src" / "runner" / "frames" / "update-error-dialog.png";
}

class DialogRunTest : public ::testing::TestWithParam<std::string_view> {};

TEST_P(DialogRunTest, TheScriptsDialogShowsInTheWindowAndAPressSettlesIt) {
  TestApp app(kScript, "Dialog", 640, 400);
  ASSERT_TRUE(app.compiled());
  fs::create_directories(app.dir() / "assets");
  std::ofstream(app.dir() / "assets" / "qel-updater.json")
      << R"({"id": "dev.qel.scenario", "version": "1.0.0", "github": "owner/repo"})";
  ScenarioOptions options;
  options.env[GetParam() == "enter" ? "QEL_KEYS_AFTER_FRAMES" : "QEL_CLICK_AFTER_FRAMES"] =
      GetParam() == "enter" ? "40:Enter" : "40:4,4";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the dialog over the dimmed page",
       .pixels = {{"the dimmed page", 4, 4, kDimmedWhite}, {"the shadow by the card's left edge", 45, 200, kShadow}},
       .golden = golden(),
       // Tight: the frames of the fade-in, scaled and faded, differ by more;
       // the fully shown card does not.
       .tolerance = 3,
       .within = 10s},
      {.name = "the page again", .pixels = {{"the page", 4, 4, kWhite}}, .within = 10s},
  }));
  EXPECT_NE(scenario.result().output.find("INFO js: prompt settled"), std::string::npos) << scenario.result().output;
}

INSTANTIATE_TEST_SUITE_P(Presses, DialogRunTest, ::testing::Values("enter", "outside"));

}  // namespace
}  // namespace runner
