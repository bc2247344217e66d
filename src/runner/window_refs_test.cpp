// The script's handles on its windows, through the runner headless: the
// script opens a second window with `Window.open`, asks the window table
// about it (`windows()`, `Window.get`, the current window inside its
// component) and closes it with its `WindowRef` once the window drew a
// frame. The log tells the close flow in order: the "close" listener runs
// once, the window leaves the table, its content's cleanup runs, and the
// `WindowRef` answers null afterwards. The second window's frames show its
// blue panel. And under the default quit mode, a window's placement round
// trips and the main window keeps the run going after the other closed.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/frames.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using namespace testing_support;

// What both scripts start with: the modules and a page of one colour.
constexpr std::string_view kPagePrelude = R"(
import { mount, cleanup, platform } from "qel";
import { Application, Window, windows, currentWindow } from "qel/desktop";
import { element, prop } from "qel:rt";

function page(colour) {
  const view = element("view");
  prop(view, "style", { width: "100%", height: "100%", backgroundColor: colour });
  return view;
}
)";

constexpr std::string_view kScript = R"(

const ids = () => windows().map((w) => w.id).join(",");
mount(() => page("#e2e8f0"));
const tools = Window.open(() => {
  console.log("rendering in " + currentWindow().id);
  cleanup(() => console.log("the tools content was cleaned up"));
  return page("#1d4ed8");
}, { id: "tools", title: "Tools", defaultSize: { width: 120, height: 80 } });
console.log("open: " + ids() + "; get is the ref: " + (Window.get("tools") === tools));
tools.on("close", (e) => console.log("close heard with " + e + "; open: " + ids()));
setTimeout(() => {
  console.log("closing the tools window");
  tools.close();
  console.log("after close: " + ids() + "; state " + tools.state() + "; get " + Window.get("tools"));
  tools.close();
}, 700);
setTimeout(() => {
  console.log("still open: " + ids());
  Application.quit();
}, 1100);
)";

// Runs `script` after the prelude headless, under explicit quitting (the
// run goes on after the app's last further window closed), its frames in
// `scratch`'s "frames" folder. A script that does not compile fails the
// test and answers a run that did not happen.
RunResult run_explicit(std::string_view script, const char* name, const TempDir& scratch) {
  TestApp app(std::string(kPagePrelude) + std::string(script), name, 200, 120,
              R"(, "application": {"quitMode": "explicit"})");
  if (!app.compiled()) {
    ADD_FAILURE() << "the script did not compile";
    return {};
  }
  fs::create_directories(scratch.path() / "frames");
  return run_runner({}, headless_app_env(app.dir().string(), scratch.path().string()), std::chrono::seconds(30));
}

TEST(WindowRefsScenario, ASecondWindowIsInTheTableDrawsAndClosingRunsTheCloseFlowOnce) {
  TempDir scratch;
  const RunResult run = run_explicit(kScript, "Refs", scratch);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(lines_in_order(run.output, {
                                             "INFO js: rendering in tools",
                                             "INFO js: open: main,tools; get is the ref: true",
                                             "INFO js: closing the tools window",
                                             "INFO js: close heard with undefined; open: main",
                                             "INFO js: the tools content was cleaned up",
                                             "INFO js: after close: main; state null; get null",
                                             "INFO js: still open: main",
                                         }))
      << run.output;
  EXPECT_EQ(occurrences(run.output, "close heard with"), 1u) << run.output;

  // The second window (120 wide; the main window is 200) drew its panel
  // before it closed.
  std::optional<Image> last;
  for (const auto& [window, paths] : frames_by_window(scratch.path() / "frames")) {
    std::string error;
    std::optional<Image> image = load_image(paths.back(), &error);
    ASSERT_TRUE(image) << error;
    if (image->width() == 120) last = std::move(image);
  }
  ASSERT_TRUE(last) << "no frame of the second window";
  EXPECT_TRUE(last->at(60, last->height() / 2).near(Rgb{0x1d, 0x4e, 0xd8}, 8)) << hex(last->at(60, last->height() / 2));
}

// A `<Window>` that closes itself stays closed while its `open` prop stays
// true (it is not among the app's windows), and opens again, content and
// all, once `open` turns false and then true. Each step is timed from the
// one before it (the window's own close, its second opening), not from the
// start, so that a slow window on a loaded machine keeps the order.
constexpr std::string_view kReopenScript = R"(
import { signal } from "qel";
const ids = () => windows().map((w) => w.id).join(",");
const open = signal(true);
let opened = 0;
let closed = 0;
mount(() => [
  page("#e2e8f0"),
  Window({
    id: "tools",
    title: "Tools",
    defaultSize: { width: 120, height: 80 },
    get open() { return open(); },
    onOpenChange: (e) => {
      console.log("tools closed, reason " + e.reason);
      if (++closed > 1) return;
      setTimeout(() => {
        console.log("open still true: " + ids());
        open.set(false);
        setTimeout(() => { console.log("open false: " + ids()); open.set(true); }, 200);
      }, 600);
    },
    ref: (tools) => {
      opened += 1;
      console.log("tools opened " + opened);
      if (opened === 1) setTimeout(() => tools.close(), 300);
      if (opened === 2) setTimeout(() => { console.log("open true again: " + ids()); Application.quit(); }, 500);
    },
    get children() {
      cleanup(() => console.log("tools content gone"));
      return page("#1d4ed8");
    },
  }),
]);
)";

TEST(WindowRefsScenario, AWindowElementClosedByItsWindowOpensAgainOnlyAfterOpenTurnsFalseAndTrue) {
  TempDir scratch;
  const RunResult run = run_explicit(kReopenScript, "Reopen", scratch);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(lines_in_order(run.output, {
                                             "INFO js: tools opened 1",
                                             "INFO js: tools content gone",
                                             "INFO js: tools closed, reason close",
                                             "INFO js: open still true: main",
                                             "INFO js: open false: main",
                                             "INFO js: tools opened 2",
                                             "INFO js: open true again: main,tools",
                                         }))
      << run.output;
  EXPECT_EQ(occurrences(run.output, "tools opened"), 2u) << run.output;
}

// Under the default quit mode: a further window's placement goes back
// through `setPlacement` as it came, `platform.version` is the OS layer's
// major.minor, and closing the one further window the app opened leaves
// the run going while the main window shows (the app quits itself later).
constexpr std::string_view kStateScript = R"(
mount(() => page("#e2e8f0"));
console.log("platform: " + platform.os + " " + platform.version);
const tools = Window.open(() => page("#1d4ed8"), { id: "tools", title: "Tools", defaultSize: { width: 120, height: 80 } });
setTimeout(() => {
  const placement = tools.state().placement;
  console.log("placement: " + Object.keys(placement).sort().join(",") + " " + placement.mode);
  try {
    tools.setPlacement(placement);
    console.log("placement taken back");
  } catch (e) {
    console.log("placement refused: " + e.message);
  }
  tools.close();
}, 700);
setTimeout(() => {
  console.log("still running with " + windows().map((w) => w.id).join(","));
  Application.quit();
}, 1400);
)";

TEST(WindowRefsScenario, PlacementRoundTripsThePlatformHasItsVersionAndTheMainWindowKeepsTheRun) {
  TestApp app(std::string(kPagePrelude) + std::string(kStateScript), "Desktop", 200, 120);
  ASSERT_TRUE(app.compiled());
  const RunResult run = run_app(app);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(lines_in_order(run.output, {
                                             "INFO js: platform: windows 10.0",
                                             "INFO js: placement: bounds,mode normal",
                                             "INFO js: placement taken back",
                                             "INFO js: still running with main",
                                         }))
      << run.output;
}

}  // namespace
}  // namespace runner
