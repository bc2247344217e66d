#include "qel_platform_windows/app/main_placement.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/testing/env_guard.h"
#include "os/window/window.h"
#include "qel_engine/testing/compile_bundle.h"
#include "qel_platform_windows/app/app.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window_state/state.h"
#include "qel_platform_windows/testing/log_lines.h"

namespace qel_platform_windows::app {
namespace {

namespace w = os::window;
using window_state::WindowMode;
using window_state::WindowPlacement;


StorageOpener holding(std::map<std::string, std::string, std::less<>> values) {
  return [values] { return StorageContents(values); };
}

TEST(SavedPlacement, ReadsTheMainWindowsKeyInEitherForm) {
  struct Case {
    const char* what;
    std::optional<std::string> text;
    std::optional<WindowPlacement> placement;
  };
  const Case cases[] = {
      {"object",
       R"({"mode":"maximized","bounds":{"origin":{"x":10,"y":20},"size":{"width":640,"height":480}}})",
       WindowPlacement{{10, 20, 640, 480}, WindowMode::Maximized}},
      {"array", R"([{"origin":{"x":-5,"y":0},"size":{"width":300,"height":200}},"fullScreen"])",
       WindowPlacement{{-5, 0, 300, 200}, WindowMode::FullScreen}},
      {"other keys skipped",
       R"({"bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}},"extra":true,"mode":"normal"})",
       WindowPlacement{{1, 2, 3, 4}, WindowMode::Normal}},
      {"missing key", std::nullopt, std::nullopt},
      {"not JSON", "{bounds", std::nullopt},
      {"unknown mode", R"({"mode":"tiny","bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}}})",
       std::nullopt},
      {"no bounds", R"({"mode":"normal"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LogLines warnings(qel_util::log::Level::Warn, "");
    std::map<std::string, std::string, std::less<>> values{{"qel.window:other", R"({"mode":"normal"})"}};
    if (c.text) values["qel.window:main"] = *c.text;
    EXPECT_EQ(read_saved_placement(holding(values)), c.placement);
    EXPECT_TRUE(warnings.lines().empty()) << "a missing or unreadable value is no warning";
  }
}

TEST(SavedPlacement, AStorageThatCannotBeReadIsWarnedOfAndGivesNone) {
  testing::LogLines warnings(qel_util::log::Level::Warn, kPlacementLogTarget);
  EXPECT_EQ(read_saved_placement([] { return StorageContents(std::unexpected(std::string("disk gone"))); }),
            std::nullopt);
  EXPECT_EQ(warnings.lines(),
            std::vector<std::string>{"qel: the main window's placement could not be read: disk gone"});
  EXPECT_EQ(read_saved_placement(nullptr), std::nullopt) << "no storage: nothing saved";
}

class MainPlacementTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    env_.set(std::string(kFpsVariable), std::nullopt);
    env_.set(std::string(kCloseAfterFramesVariable), std::nullopt);
    app_.code = qel_engine::CompiledCode{qel_engine::testing::compile_bundle("1;")};
  }
  void TearDown() override {
    if (window_.hwnd && w::is_window(window_.hwnd)) (void)w::destroy_window(window_.hwnd);
    window_ = {};
    UiFixture::TearDown();
  }
  w::Hwnd create() {
    auto created = create_main_window({.app = &app_, .config = &config_});
    EXPECT_TRUE(created.has_value());
    if (created) window_ = *created;
    return window_.hwnd;
  }
  os::testing::EnvGuard env_;
  qel_engine::LoadedApp app_;
  qel_engine::app::AppConfig config_;
  AppWindow window_;
};

TEST_F(MainPlacementTest, ASavedPlacementOpensTheWindowAtItsBoundsAndMode) {
  const w::Hwnd hwnd = create();
  place_and_show_main_window(hwnd, std::nullopt, WindowPlacement{{100, 80, 500, 300}, WindowMode::Maximized});
  EXPECT_TRUE(w::is_window_visible(hwnd));
  EXPECT_TRUE(w::is_zoomed(hwnd));
  const std::optional<window_state::WindowState> state = window_state::read(hwnd);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->placement.bounds, (window_state::LogicalRect{100, 80, 500, 300}));
  EXPECT_EQ(state->mode, WindowMode::Maximized);
}

TEST_F(MainPlacementTest, WithoutOneTheWindowBlocksDefaultsApply) {
  struct Case {
    const char* what;
    std::optional<qel_engine::SizeF> size;
    std::optional<qel_engine::WindowPosition> position;
    std::optional<qel_engine::WindowMode> mode;
    // The client area; a maximised one covers its screen's work area.
    std::optional<std::pair<float, float>> client;
    std::optional<std::pair<float, float>> origin;
    bool maximized;
  };
  const Case cases[] = {
      {"a point", qel_engine::SizeF{400, 300}, qel_engine::WindowPoint{50, 60}, std::nullopt, std::pair{400.0f, 300.0f},
       std::pair{50.0f, 60.0f}, false},
      {"no position", qel_engine::SizeF{420, 310}, std::nullopt, std::nullopt, std::pair{420.0f, 310.0f}, std::nullopt,
       false},
      {"the measured size", std::nullopt, std::nullopt, std::nullopt, std::pair{1200.0f, 800.0f}, std::nullopt, false},
      {"maximised", std::nullopt, std::nullopt, qel_engine::WindowMode::maximized, std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const w::Hwnd hwnd = create();
    qel_engine::ManifestWindow block;
    block.default_size = c.size;
    block.default_position = c.position;
    block.default_mode = c.mode;
    place_and_show_main_window(hwnd, block, std::nullopt);
    EXPECT_TRUE(w::is_window_visible(hwnd));
    EXPECT_EQ(w::is_zoomed(hwnd), c.maximized);
    const std::optional<window_state::WindowState> state = window_state::read(hwnd);
    ASSERT_TRUE(state);
    if (c.client) {
      EXPECT_EQ(state->content_bounds.width, c.client->first);
      EXPECT_EQ(state->content_bounds.height, c.client->second);
    }
    EXPECT_EQ(state->mode, c.maximized ? WindowMode::Maximized : WindowMode::Normal);
    if (c.origin) {
      EXPECT_EQ(state->placement.bounds.x, c.origin->first);
      EXPECT_EQ(state->placement.bounds.y, c.origin->second);
    }
    (void)w::destroy_window(hwnd);
    window_ = {};
  }
}

}  // namespace
}  // namespace qel_platform_windows::app
