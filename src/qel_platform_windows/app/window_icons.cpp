#include "qel_platform_windows/app/window_icons.h"

#include "os/window/icon.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/window/icons.h"

namespace qel_platform_windows::app {
namespace w = os::window;

namespace {

constexpr uint32_t kExecutableIcon = 1;

}  // namespace

WindowIcons::~WindowIcons() {
  // The executable's shared icon is not destroyed (destroy_icon refuses it).
  if (big) (void)w::icon::destroy_icon(big);
  if (small && small != big) (void)w::icon::destroy_icon(small);
}

std::shared_ptr<WindowIcons> set_window_icons(w::Hwnd hwnd, const std::optional<std::filesystem::path>& file) {
  auto icons = std::make_shared<WindowIcons>();
  // The file's icons are the thread's (window::set_icons); a size the file
  // does not give falls back to the executable's icon.
  const window::IconsSet set = window::set_icons(hwnd, file);
  const w::Hicon fallback = w::icon::executable_icon(kExecutableIcon);
  if (!set.big) (void)w::send_message(hwnd, w::WM_SETICON, w::ICON_BIG, static_cast<w::LParam>(fallback.value));
  if (!set.small) (void)w::send_message(hwnd, w::WM_SETICON, w::ICON_SMALL, static_cast<w::LParam>(fallback.value));
  return icons;
}

}  // namespace qel_platform_windows::app
