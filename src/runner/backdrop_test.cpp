// The system backdrop end to end: an application whose window asks for a
// sidebar backdrop, with a sidebar view of a backdrop material, runs in
// this process (headless, ended by the close switch) on a given Windows
// build; as the main window's close arrives, the regions the system
// compositor shows behind it are read.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/gfx/backdrop.h"
#include "os/window/hooks.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/render/window_frame.h"
#include "runner/testing/in_process.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace w = os::window;
namespace bd = os::gfx::backdrop;

// What the hook saw as the window closed. The two fields are kept apart because a window can have
// a composition host and still show no region, as the Windows 10 case does.
struct ClosingWindow {
  bool composed = false;
  std::vector<bd::ShownRegion> regions;
};

// Held for each access to `closing`, by the hook and the test body alike.
std::mutex closing_mutex;
// Empty until a main window's close is seen, which tells a run that never got there from one that
// closed with no regions.
std::optional<ClosingWindow> closing;

// Reads the state by window handle while the window still exists; once the run has returned it
// would be too late.
w::LResult watch_close(int code, w::WParam wparam, w::LParam lparam) {
  if (const w::Msg* msg = testing_support::main_window_close(code, wparam, lparam)) {
    const auto data = qel_platform_windows::app_window::window_data_of(msg->hwnd);
    // Gathered before the lock is taken, so the mutex covers only the move.
    ClosingWindow seen{data->render && data->render->hosts.composition, bd::shown_regions(msg->hwnd)};
    std::lock_guard lock(closing_mutex);
    closing = std::move(seen);
  }
  // Every message is passed on, matched or not, so the close still takes its course.
  return w::call_next_hook(code, wparam, lparam);
}

// Clears what the previous case left before running, so each case reads only its own result.
int run_watched(const std::filesystem::path& app_dir, const std::filesystem::path& scratch, const char* build) {
  bd::testing::reset();
  {
    // The block ends the lock before the run starts: the hook takes the same mutex during the run
    // and could not get it otherwise.
    std::lock_guard lock(closing_mutex);
    closing.reset();
  }
  return testing_support::run_in_process(app_dir, scratch, watch_close, {{"QEL_OS_WINDOWS_BUILD", build}});
}

// A 120-wide sidebar of a backdrop material beside the content.
constexpr char kSidebarScript[] = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { display: "flex", flexDirection: "row", width: "100%", height: "100%" });
  const sidebar = element("view");
  prop(sidebar, "style", { width: 120, height: "100%", borderTopRightRadius: 10 });
  prop(sidebar, "backdropMaterial", "regular");
  insert(page, sidebar);
  const content = element("view");
  prop(content, "style", { flexGrow: 1, height: "100%", backgroundColor: "#f8fafc" });
  insert(page, content);
  return page;
});
)";

TEST(BackdropRun, ATransparentSidebarBackdropWindowShowsItsRegionsFromBuild22621) {
  struct Case {
    const char* what;
    // Starts with a comma, as it continues a list of keys.
    const char* window_keys;
    const char* build;
    bool composed;
    std::size_t regions;
  };
  const Case cases[] = {
      {"transparent with a sidebar backdrop on 22621", R"(, "transparent": true, "backdrop": "sidebar")", "22621",
       true, 1},
      {"a sidebar backdrop on 22621", R"(, "backdrop": "sidebar")", "22621", true, 1},
      {"a sidebar backdrop on 22000 stays opaque", R"(, "backdrop": "sidebar")", "22000", false, 0},
      {"transparent on Windows 10 has no regions", R"(, "transparent": true)", "19045", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TestApp app(kSidebarScript, "Backdrop", 320, 200, "", c.window_keys);
    ASSERT_TRUE(app.compiled());
    qel_engine::testing::TempDir scratch;
    ASSERT_EQ(run_watched(app.dir(), scratch.path(), c.build), 0);
    // Held to the end of this pass and released before the next `run_watched` locks again.
    std::lock_guard lock(closing_mutex);
    ASSERT_TRUE(closing) << "the main window's close was not seen";
    EXPECT_EQ(closing->composed, c.composed);
    // Fatal on a mismatch, since `regions[0]` is read below.
    ASSERT_EQ(closing->regions.size(), c.regions);
    if (c.regions == 0) continue;
    const bd::ShownRegion& sidebar = closing->regions[0];
    EXPECT_EQ(sidebar.sprite_size, (bd::Vector2{120, 200}));
    EXPECT_EQ(sidebar.corner_radius, (bd::Vector2{10, 10}));
    // The x translation: the sidebar comes first in its row, so its region starts at 0.
    EXPECT_EQ(sidebar.transform[12], 0);
    EXPECT_TRUE(sidebar.host_backdrop);
  }
}

}  // namespace
}  // namespace runner
