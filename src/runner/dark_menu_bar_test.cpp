// A dark application's menu bar through the runner, in this process
// (headless, ended by the close switch): the manifest asks for the dark
// appearance and the script sets an application menu. The headless frame
// holds only the client area, so what the window shell drew on the frame is
// read from the drawing the OS layer records for the window's DC, as the
// main window's close arrives: the bar filled with the dark colour and each
// top-level item (the runner's Edit menu among the script's) filled and
// lettered white on it.
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/window/appearance.h"
#include "os/window/hooks.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/chrome/non_client.h"
#include "runner/testing/in_process.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace w = os::window;
namespace chrome = qel_platform_windows::chrome;

constexpr std::string_view kScript = R"(
import { mount } from "qel";
import { Menu } from "qel/desktop";
import { element, prop } from "qel:rt";

Menu.setApplicationMenu([
  { label: "&File", submenu: [{ label: "New", shortcut: "ctrl+n", onSelect: () => {} }] },
  { label: "&Help", submenu: [{ label: "About", onSelect: () => {} }] },
]);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#1e293b" });
  return page;
});
)";

struct FrameDrawing {
  std::vector<w::testing::FrameFillRecord> fills;
  std::vector<w::testing::FrameTextRecord> texts;
};

std::mutex seen_mutex;
std::optional<FrameDrawing> seen;

w::LResult watch_close(int code, w::WParam wparam, w::LParam lparam) {
  if (const w::Msg* msg = testing_support::main_window_close(code, wparam, lparam)) {
    FrameDrawing drawing;
    for (const auto& fill : w::testing::frame_fill_records())
      if (fill.hwnd == msg->hwnd) drawing.fills.push_back(fill);
    for (const auto& text : w::testing::frame_text_records())
      if (text.hwnd == msg->hwnd) drawing.texts.push_back(text);
    std::lock_guard lock(seen_mutex);
    seen = std::move(drawing);
  }
  return w::call_next_hook(code, wparam, lparam);
}

TEST(DarkMenuBarRun, TheBarAndEachOfItsItemsAreDrawnDarkWithWhiteLabels) {
  qel_engine::testing::TempDir scratch;
  testing_support::TestApp app(kScript, "Menus", 300, 200, R"(, "appearance": "dark")");
  ASSERT_TRUE(app.compiled());
  // The close comes after the page's first frame and a still stretch after
  // it (the page draws once), by when the bar was painted for the dark
  // appearance.
  ASSERT_EQ(testing_support::run_in_process(app.dir(), scratch.path(), watch_close, {{"QEL_STILL_FRAME_MS", "300"}}, 2),
            0);
  std::lock_guard lock(seen_mutex);
  ASSERT_TRUE(seen) << "the main window's close was not seen";

  // The labels of the last paint of the bar, in the bar's order.
  std::vector<std::u16string> labels;
  for (const auto& text : seen->texts) {
    if (text.text == u"&File") labels.clear();
    labels.push_back(text.text);
    EXPECT_EQ(text.color, chrome::kDarkMenuTextColor) << "an enabled item of an active window is lettered white";
    EXPECT_TRUE((text.format & w::DT_SINGLELINE) != 0 && (text.format & w::DT_CENTER) != 0);
  }
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"&File", u"Edit", u"&Help"}));
  // Each label sits in a rectangle filled with the bar's colour first.
  for (const auto& text : seen->texts) {
    const bool filled = std::ranges::any_of(seen->fills, [&](const w::testing::FrameFillRecord& fill) {
      return fill.rect == text.rect && fill.color == chrome::kDarkMenuBarColor;
    });
    EXPECT_TRUE(filled) << "no dark fill under an item";
  }
  // The bar itself is filled wider than any one item.
  const bool bar = std::ranges::any_of(seen->fills, [&](const w::testing::FrameFillRecord& fill) {
    return fill.color == chrome::kDarkMenuBarColor &&
           std::ranges::all_of(seen->texts, [&](const auto& text) { return fill.rect.width() > text.rect.width(); });
  });
  EXPECT_TRUE(bar);
}

}  // namespace
}  // namespace runner
