// The application's icon file for every window, through the runner: an
// icon.ico that is no icon gives no icon to the main window nor to a window
// the script opens, and each window logs the warning once per size it
// asked for (big and small).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using qel_engine::testing::TempDir;
using namespace testing_support;

constexpr std::string_view kScript = R"(
import { mount } from "qel";
import { Application, Window } from "qel/desktop";
import { element, prop } from "qel:rt";

function page(colour) {
  const view = element("view");
  prop(view, "style", { width: "100%", height: "100%", backgroundColor: colour });
  return view;
}

mount(() => page("#e2e8f0"));
Window.open(() => page("#1d4ed8"), { id: "tools", title: "Tools", defaultSize: { width: 120, height: 80 } });
setTimeout(() => Application.quit(), 800);
)";

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(WindowIconsTest, AnIconFileThatIsNoIconIsLoggedForEachWindowAndSize) {
  TestApp app(kScript, "Icons");
  ASSERT_TRUE(app.compiled());
  const std::filesystem::path icon = app.dir() / "icon.ico";
  std::ofstream(icon) << "not an icon";
  TempDir scratch;
  std::filesystem::create_directories(scratch.path() / "frames");
  const RunResult run =
      run_runner({}, headless_app_env(app.dir().string(), scratch.path().string()), std::chrono::seconds(30));
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string warning = "WARN qel_platform_windows::window: the app's icon " + icon.string() + ": ";
  EXPECT_EQ(occurrences(run.output, warning), 4u) << run.output;
}

}  // namespace
}  // namespace runner
