// The mobile tab bar through the whole program: a small application run by
// the qel-runner executable, headless, shows three `TabBar`s of
// `qel/mobile` above a box, for one frame. The Windows runner draws no
// native tab bar, so each is a hidden view that takes no room (the box
// stands at the top of the page in the frame's logged views);
// items without a title and an index that is no u32 are warned, once each,
// under the component's type name.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "runner/testing/frames.h"
#include "runner/testing/run_runner.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using qel_engine::testing::TempDir;
using testing_support::run_runner;

constexpr auto kTabBarRunLimit = std::chrono::seconds(10);

// The box is made first, so it is node 2 (the script's node ids are even
// from 2 in creation order).
constexpr std::string_view kTabBarScript = R"(import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { TabBar } from "qel/mobile";
function Page() {
  const after = element("view");
  prop(after, "style", { height: 10 });
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%" });
  insert(page, TabBar({ items: [{ title: "Home", icon: "house", badge: "2" }], selectedIndex: 0,
                        onChange: e => console.log("change " + e.index) }));
  insert(page, TabBar({ items: [{ title: "Inbox" }, { icon: "tray" }] }));
  insert(page, TabBar({ items: [], selectedIndex: -1, hidden: true }));
  insert(page, after);
  return page;
}
mount(Page);
)";
constexpr uint32_t kBoxNode = 2;

size_t occurrences(const std::string& output, std::string_view text) {
  size_t n = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
  return n;
}

TEST(MobileTabBar, OnTheWindowsRunnerTabBarsTakeNoRoomAndBadPropsAreWarned) {
  TempDir scratch, app;
  const fs::path source = scratch.write("main.js", std::string(kTabBarScript));
  const std::string compile =
      fmt::format("{} -o {} -n main.js {}", QEL_QELC_PATH, (app.path() / "bundle.qelc").string(), source.string());
  ASSERT_EQ(std::system(compile.c_str()), 0);
  app.write("app.json", R"({"id": "dev.qel.tabbar"})");
  fs::create_directories(scratch.path() / "frames");
  testing_support::EnvChanges env = testing_support::headless_app_env(app.path().string(), scratch.path().string());
  env["QEL_CLOSE_AFTER_FRAMES"] = "1";
  env["QEL_LOG"] = "warn,qel_platform_windows::app=debug";
  const testing_support::RunResult result = run_runner({}, env, kTabBarRunLimit);
  ASSERT_EQ(result.status, 0) << "the runner did not end through the close switch in time\n" << result.output;
  // The tab bars above the box take no room.
  const auto views = testing_support::logged_views(result.output);
  ASSERT_TRUE(views.contains(kBoxNode)) << result.output;
  EXPECT_EQ(views.at(kBoxNode)[1], 0.0);
  EXPECT_EQ(views.at(kBoxNode)[3], 10.0);
  const std::string prefix = "WARN qel_core::components::props: qel_core::mobile::TabBar: ";
  EXPECT_EQ(occurrences(result.output, prefix + "[1]: `title` is missing\n"), 1u) << result.output;
  EXPECT_EQ(occurrences(result.output, prefix + "expected an integer that fits u32, got -1\n"), 1u) << result.output;
  EXPECT_EQ(occurrences(result.output, prefix), 2u) << "the good props pass\n" << result.output;
  EXPECT_EQ(occurrences(result.output, "no component is registered"), 0u) << result.output;
}

}  // namespace
}  // namespace runner
