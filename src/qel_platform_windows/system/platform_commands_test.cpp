#include "qel_platform_windows/system/platform_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::system {
namespace {

namespace w = os::window;
namespace vu = qel_core::records;
namespace msg = qel_core::messages;
using msg::ViewCommandKind;

vu::ViewUpdate command(ViewCommandKind kind, decltype(vu::ViewCommand::args) args = {}) {
  return vu::Command{vu::kRootNode, vu::ViewCommand{msg::to_byte(kind), std::move(args)}};
}

vu::ViewUpdate desktop(std::uint8_t form) {
  auto request = std::make_shared<const msg::WindowCommand>(msg::WindowCommand{.form = form});
  return command(ViewCommandKind::Desktop, vu::ViewCommand::Boxed(request));
}

class PlatformCommandTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    reset_unsupported_warnings_for_testing();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
  }
  void TearDown() override {
    surface.reset();
    reset_unsupported_warnings_for_testing();
    UiFixture::TearDown();
  }

  // The batch through the surface's update handler, as the engine sends it.
  void apply(std::vector<vu::ViewUpdate> batch) { (void)surface::apply_view_updates(*surface, batch); }

  // The lines of the unsupported-command warnings logged.
  static std::vector<std::string> warnings(const qel_testing::CapturingLogger& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.lines) {
      if (line.find("is not supported") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
};

TEST_F(PlatformCommandTest, ExitAppClosesTheMainWindow) {
  apply({command(ViewCommandKind::ExitApp)});
  EXPECT_EQ(take_queued(hwnd, w::WM_CLOSE), 1);
}

// An app embedded in a host's window closes the host's top-level window,
// not the embedded one.
TEST_F(PlatformCommandTest, ExitAppOnAnEmbeddedWindowClosesItsTopLevelHost) {
  ASSERT_TRUE(w::register_class({u"PlatformCommandHost", 0, w::def_window_proc}));
  const w::Hwnd host =
      w::create_window({0, u"PlatformCommandHost", u"", w::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, {}}).value();
  const w::Hwnd middle =
      w::create_window({0, u"PlatformCommandHost", u"", w::WS_CHILD | w::WS_VISIBLE, 0, 0, 300, 200, host}).value();
  const w::Hwnd embedded =
      w::create_window({0, u"PlatformCommandHost", u"", w::WS_CHILD | w::WS_VISIBLE, 0, 0, 200, 100, middle}).value();
  surface->window_cell->set(embedded);
  apply({command(ViewCommandKind::ExitApp)});
  EXPECT_EQ(take_queued(host, w::WM_CLOSE), 1);
  EXPECT_EQ(take_queued(middle, w::WM_CLOSE), 0);
  EXPECT_EQ(take_queued(embedded, w::WM_CLOSE), 0);
  surface->window_cell->set(hwnd);
  (void)w::destroy_window(host);
}

TEST_F(PlatformCommandTest, ExitAppWithoutAWindowDoesNothing) {
  surface->window_cell->set({});
  qel_testing::CapturingLogger log;
  apply({command(ViewCommandKind::ExitApp)});
  surface->window_cell->set(hwnd);
  EXPECT_EQ(take_queued(hwnd, w::WM_CLOSE), 0);
  EXPECT_TRUE(warnings(log).empty());
}

TEST_F(PlatformCommandTest, AnUnsupportedCommandIsWarnedOncePerNameForTheProcess) {
  qel_testing::CapturingLogger log;
  apply({command(ViewCommandKind::HostCall), command(ViewCommandKind::HostCall), command(ViewCommandKind::Haptic)});
  // A global shortcut's registration (desktop form 16) is not served here.
  apply({command(ViewCommandKind::HostCall), desktop(16), desktop(16)});
  EXPECT_EQ(warnings(log),
            (std::vector<std::string>{
                "WARN qel_core::platform: windows: HostCall is not supported on this platform and is ignored",
                "WARN qel_core::platform: windows: Haptic is not supported on this platform and is ignored",
                "WARN qel_core::platform: windows: Desktop(RegisterGlobalShortcut is not supported on this platform and is "
                "ignored"}));
}

// Requests that mean nothing on a desktop, and desktop requests whose
// work is done elsewhere, end quietly.
TEST_F(PlatformCommandTest, RequestsWithoutMeaningHereEndQuietly) {
  qel_testing::CapturingLogger log;
  apply({command(ViewCommandKind::SetAppUrl), command(ViewCommandKind::PushAppUrl),
         command(ViewCommandKind::StatusBar), command(ViewCommandKind::SetStatusBar),
         command(ViewCommandKind::CancelPress), command(ViewCommandKind::Tokens),
         vu::Command{vu::kRootNode, vu::ViewCommand{3, {}}},  // a layout animation
         desktop(msg::kOpenWindowForm), desktop(msg::kSetQuitModeForm), desktop(10)});
  EXPECT_TRUE(warnings(log).empty());
  EXPECT_EQ(take_queued(hwnd, w::WM_CLOSE), 0);
}

// An embedded app leaves its window's desktop requests to its host.
TEST_F(PlatformCommandTest, AnEmbeddedWindowDropsTheDesktopRequests) {
  ASSERT_TRUE(w::register_class({u"PlatformCommandParent", 0, w::def_window_proc}));
  const w::Hwnd host =
      w::create_window({0, u"PlatformCommandParent", u"", w::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, {}}).value();
  const w::Hwnd embedded =
      w::create_window({0, u"PlatformCommandParent", u"", w::WS_CHILD, 0, 0, 200, 100, host}).value();
  surface->window_cell->set(embedded);
  qel_testing::CapturingLogger log;
  apply({desktop(msg::kSetTrayForm)});
  surface->window_cell->set(hwnd);
  EXPECT_TRUE(warnings(log).empty());
  (void)w::destroy_window(host);
}

TEST_F(PlatformCommandTest, PerfMonitorSwitchesTheFrameStatistics) {
  const auto perf = [](std::uint32_t on) {
    return command(ViewCommandKind::PerfMonitor,
                   vu::ViewCommand::Boxed(std::make_shared<const msg::ViewOperand>(msg::ViewOperand{on})));
  };
  apply({perf(1)});
  EXPECT_TRUE(*surface->frame_stats.borrow());
  apply({perf(0)});
  EXPECT_FALSE(*surface->frame_stats.borrow());
}

}  // namespace
}  // namespace qel_platform_windows::system
