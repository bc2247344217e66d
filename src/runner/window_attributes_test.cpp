// The example application's window attributes end to end: the runner's UI
// thread runs the hello app in this process (headless, ended by the close
// switch), the manifest's `minSize` and `titleBar` reach the main window
// through the engine's first frame, and what the window was given is read
// as its close arrives: its styles, its resolved attributes and the
// compositor attributes recorded for it.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "os/registry/registry.h"
#include "os/testing/env_guard.h"
#include "os/window/dwm.h"
#include "os/window/hooks.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "runner/entry.h"
#include "runner/testing/in_process.h"

namespace runner {
namespace {

namespace w = os::window;

// What the main window had when its close was retrieved.
struct ClosingWindow {
  uint32_t style = 0;
  uint32_t ex_style = 0;
  std::u16string title;
  qel_platform_windows::shell::ResolvedAttributes attributes;
  std::vector<std::pair<uint32_t, uint32_t>> dwm;
};

std::mutex closing_mutex;
std::optional<ClosingWindow> closing;

w::LResult watch_close(int code, w::WParam wparam, w::LParam lparam) {
  if (const w::Msg* msg = testing_support::main_window_close(code, wparam, lparam)) {
    const auto data = qel_platform_windows::app_window::window_data_of(msg->hwnd);
    ClosingWindow seen{static_cast<uint32_t>(w::get_window_long(msg->hwnd, w::GWL_STYLE)),
                       static_cast<uint32_t>(w::get_window_long(msg->hwnd, w::GWL_EXSTYLE)),
                       w::get_window_text(msg->hwnd), data->attributes, {}};
    for (const w::dwm::AttributeRecord& r : w::dwm::recorded_attributes_for_testing()) {
      if (r.hwnd != msg->hwnd || r.value.size() != 4) continue;
      uint32_t value = 0;
      std::memcpy(&value, r.value.data(), sizeof value);
      seen.dwm.emplace_back(r.attribute, value);
    }
    std::lock_guard lock(closing_mutex);
    closing = std::move(seen);
  }
  return w::call_next_hook(code, wparam, lparam);
}

// Runs the application in `app_dir` headless for one frame, with the close
// watch installed; its exit status.
int run_watched(const std::filesystem::path& app_dir, const std::filesystem::path& scratch) {
  return testing_support::run_in_process(app_dir, scratch, watch_close);
}

TEST(WindowAttributesRun, TheManifestsAttributesReachTheMainWindow) {
  qel_engine::testing::TempDir scratch;
  ASSERT_EQ(run_watched(QEL_HELLO_APP_DIR, scratch.path()), 0);
  std::lock_guard lock(closing_mutex);
  ASSERT_TRUE(closing) << "the main window's close was not seen";
  EXPECT_EQ(closing->title, u"Hello");
  // A Normal window: sizing frame, caption and both boxes.
  EXPECT_EQ(closing->style & ~(w::WS_VISIBLE | w::WS_CLIPSIBLINGS | w::WS_CLIPCHILDREN), w::WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(closing->ex_style & (w::WS_EX_TOOLWINDOW | w::WS_EX_LAYERED | w::WS_EX_NOACTIVATE), 0u);
  EXPECT_EQ(closing->attributes.min_size, (qel_core::style::WindowSize{480, 300}));
  EXPECT_EQ(closing->attributes.title_bar.style, qel_core::style::kTitleBarHidden);
  // Framed, opaque and without a backdrop, the window gets its title bar's
  // shade (at creation and again from the appearance refresh after the
  // engine start) and no other compositor attribute.
  ASSERT_FALSE(closing->dwm.empty());
  for (const auto& attribute : closing->dwm) {
    EXPECT_EQ(attribute, (std::pair<uint32_t, uint32_t>{w::dwm::DWMWA_USE_IMMERSIVE_DARK_MODE, 0}));
  }
}

// An application whose manifest asks for the dark appearance: the root's
// appearance leaves the engine as a node event, and the main window's
// title bar ends dark.
TEST(WindowAttributesRun, TheDarkAppearanceShadesTheMainWindowsTitleBar) {
  qel_engine::testing::TempDir scratch;
  const std::filesystem::path app = scratch.path() / "app";
  std::filesystem::create_directories(app);
  std::filesystem::copy_file(std::filesystem::path(QEL_HELLO_APP_DIR) / "bundle.qelc", app / "bundle.qelc");
  {
    std::ifstream in(std::filesystem::path(QEL_HELLO_APP_DIR) / "app.json");
    std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t open = manifest.find('{');
    ASSERT_NE(open, std::string::npos);
    manifest.insert(open + 1, "\n  \"appearance\": \"dark\",");
    std::ofstream(app / "app.json") << manifest;
  }
  ASSERT_EQ(run_watched(app, scratch.path()), 0);
  std::lock_guard lock(closing_mutex);
  ASSERT_TRUE(closing) << "the main window's close was not seen";
  std::optional<uint32_t> shade;
  for (const auto& [attribute, value] : closing->dwm) {
    if (attribute == w::dwm::DWMWA_USE_IMMERSIVE_DARK_MODE) shade = value;
  }
  EXPECT_EQ(shade, 1u);
}

}  // namespace
}  // namespace runner
