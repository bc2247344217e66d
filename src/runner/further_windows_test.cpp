// Further windows through the runner. The last-window rule: the script
// opens a window with `Window.open` inside a mount of its own and disposes
// that mount, which removes the window's element; its "lastWindowClosed"
// listener logs once, and under quitMode "lastWindowClosed" the run then
// ends with status 0, under "explicit" it goes on until the script quits
// later. The app's icon file: an icon.ico that is no icon gives no icon to
// the main window nor to a window the script opens, and each window logs
// the warning once per size it asked for (big and small).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using qel_engine::testing::TempDir;
using namespace testing_support;

// A page of one colour, the main window's, and the script's own lines.
std::string script(std::string_view rest) {
  return fmt::format(R"(
import {{ mount }} from "qel";
import {{ Application, Window }} from "qel/desktop";
import {{ element, prop }} from "qel:rt";

function page(colour) {{
  const view = element("view");
  prop(view, "style", {{ width: "100%", height: "100%", backgroundColor: colour }});
  return view;
}}

mount(() => page("#e2e8f0"));
{})",
                     rest);
}

// `{}`: what the script does to the main window first.
constexpr std::string_view kOpensAndRemoves = R"(
Application.on("lastWindowClosed", () => console.log("the last window closed"));
const closeTools = mount(() => {{
  Window.open(() => page("#1d4ed8"), {{ id: "tools", title: "Tools", defaultSize: {{ width: 120, height: 80 }} }});
  return [];
}});
setTimeout(() => {{ {} }}, 200);
setTimeout(() => {{
  console.log("removing the window");
  closeTools();
}}, 600);
setTimeout(() => {{
  console.log("still running");
  Application.quit();
}}, 1700);
)";

constexpr std::string_view kOpensAndQuits = R"(
Window.open(() => page("#1d4ed8"), { id: "tools", title: "Tools", defaultSize: { width: 120, height: 80 } });
setTimeout(() => Application.quit(), 800);
)";

RunResult run_headless(const TestApp& app) {
  TempDir scratch;
  std::filesystem::create_directories(scratch.path() / "frames");
  return run_runner({}, headless_app_env(app.dir().string(), scratch.path().string()), std::chrono::seconds(30));
}

// With the main window hidden, removing the one opened window closes the
// app's last window: the listeners run once and the quit mode decides.
// While the main window shows, it is not the last: nothing runs or quits.
TEST(FurtherWindowsTest, RemovingTheOpenedWindowRunsTheListenersOnceAndTheQuitModeDecides) {
  struct Case {
    const char* mode;
    const char* main_window;
    bool last;
    bool goes_on;
  };
  const Case cases[] = {
      {"lastWindowClosed", R"(Window.get("main").hide();)", true, false},
      {"explicit", R"(Window.get("main").hide();)", true, true},
      {"lastWindowClosed", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.main_window);
    TestApp app(script(fmt::format(fmt::runtime(kOpensAndRemoves), c.main_window)), "Last", 200, 120,
                fmt::format(R"(, "application": {{"quitMode": "{}"}})", c.mode));
    ASSERT_TRUE(app.compiled());
    const RunResult run = run_headless(app);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("INFO js: removing the window"), std::string::npos) << run.output;
    EXPECT_EQ(occurrences(run.output, "INFO js: the last window closed"), c.last ? 1u : 0u) << run.output;
    if (c.last) {
      EXPECT_TRUE(lines_in_order(run.output, {"INFO js: removing the window", "INFO js: the last window closed"}))
          << run.output;
    }
    EXPECT_EQ(occurrences(run.output, "INFO js: still running"), c.goes_on ? 1u : 0u) << run.output;
  }
}

TEST(FurtherWindowsTest, AnIconFileThatIsNoIconIsLoggedForEachWindowAndSize) {
  TestApp app(script(kOpensAndQuits), "Icons");
  ASSERT_TRUE(app.compiled());
  const std::filesystem::path icon = app.dir() / "icon.ico";
  std::ofstream(icon) << "not an icon";
  const RunResult run = run_headless(app);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string warning = "WARN qel_platform_windows::window: the app's icon " + icon.string() + ": ";
  EXPECT_EQ(occurrences(run.output, warning), 4u) << run.output;
}

// Windows opened without a `defaultPosition` cascade from the main
// window: each one step (26 px) right of and below the window opened
// before it, as the script reads their bounds.
TEST(FurtherWindowsTest, WindowsOpenedWithoutAPositionCascadeFromTheMainWindow) {
  TestApp app(script(R"(
const ids = ["A", "B", "C"];
const refs = ids.map((id) => Window.open(() => page("#1d4ed8"), { id, title: id, defaultSize: { width: 160, height: 100 } }));
const timer = setInterval(() => {
  const states = [Window.get("main").state(), ...refs.map((r) => r.state())];
  if (states.some((s) => !s)) return;
  clearInterval(timer);
  ["main", ...ids].forEach((id, i) => console.log(id + " at " + states[i].bounds.origin.x + "," + states[i].bounds.origin.y));
  Application.quit();
}, 20);
)"),
              "Cascade");
  ASSERT_TRUE(app.compiled());
  const RunResult run = run_headless(app);
  ASSERT_EQ(run.status, 0) << run.output;
  // The bounds are the visible frame's, 7 px inside the window's
  // rectangle at the left: the main window's rectangle is at (26, 26).
  EXPECT_TRUE(lines_in_order(run.output, {"INFO js: main at 33,26", "INFO js: A at 59,52", "INFO js: B at 85,78",
                                          "INFO js: C at 111,104"}))
      << run.output;
}

}  // namespace
}  // namespace runner
