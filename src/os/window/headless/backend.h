// The headless display backend: windows exist only in the window system's
// tables; a blocked queue sleeps on the installed clock source, so a
// ManualClock drives timers deterministically.
//
// While the compositor writes frames (QEL_OS_FRAMES_DIR names a folder,
// os/gfx/presentation.h), the menus' pictures (os/window/menu_drawing.h)
// are written beside them: each popup menu that a tracking loop opens as
// "menu-<k>.png" (k counting the menus opened from 1), and a window's menu
// bar, each time a paint changes its pixels, as "menu-bar-<n>-<k>.png" (n
// numbering the windows in the order of their bar's first picture, k that
// window's pictures from 1). The person's answer to a popup menu still
// comes from the scripted responder.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "os/window/backend.h"

namespace os::window::headless {

inline constexpr std::string_view kName = "headless";

class HeadlessBackend final : public Backend {
 public:
  std::string_view name() const override { return kName; }
  void wait(clock::Instant deadline, clock::WakeToken& token) override;
  void menu_bar_painted(Hwnd hwnd) override;
  bool open_menu(std::vector<MenuItemView> items, Point at, Hwnd owner, bool bar_item) override;
  // A window's last bar picture goes with it.
  void window_destroyed(Hwnd hwnd) override;

  // The windows whose last bar picture is kept.
  size_t bars_kept_for_testing();

 private:
  struct BarFiles {
    uint32_t number = 0;
    uint32_t written = 0;
    std::vector<uint8_t> last;  // the pixels of the last picture written
  };
  std::mutex mutex_;
  uint32_t menus_written_ = 0;                       // guarded by mutex_
  uint32_t bars_numbered_ = 0;                       // guarded by mutex_
  std::unordered_map<uint64_t, BarFiles> bars_;      // guarded by mutex_, by window handle
};

}  // namespace os::window::headless
