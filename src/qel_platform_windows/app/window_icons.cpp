#include "qel_platform_windows/app/window_icons.h"

#include "os/window/icon.h"
#include "os/window/metrics.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"

namespace qel_platform_windows::app {
namespace w = os::window;

namespace {

constexpr uint32_t kExecutableIcon = 1;

w::Hicon load(const std::optional<std::filesystem::path>& file, int cx_metric, int cy_metric) {
  if (file) {
    if (auto icon = w::icon::load_icon_file(file->string(), w::get_system_metrics(cx_metric),
                                            w::get_system_metrics(cy_metric))) {
      return *icon;
    }
  }
  return w::icon::executable_icon(kExecutableIcon);
}

}  // namespace

WindowIcons::~WindowIcons() {
  // The executable's shared icon is not destroyed (destroy_icon refuses it).
  if (big) (void)w::icon::destroy_icon(big);
  if (small && small != big) (void)w::icon::destroy_icon(small);
}

std::shared_ptr<WindowIcons> set_window_icons(w::Hwnd hwnd, const std::optional<std::filesystem::path>& file) {
  auto icons = std::make_shared<WindowIcons>();
  icons->big = load(file, w::SM_CXICON, w::SM_CYICON);
  icons->small = load(file, w::SM_CXSMICON, w::SM_CYSMICON);
  (void)w::send_message(hwnd, w::WM_SETICON, w::ICON_BIG, static_cast<w::LParam>(icons->big.value));
  (void)w::send_message(hwnd, w::WM_SETICON, w::ICON_SMALL, static_cast<w::LParam>(icons->small.value));
  return icons;
}

}  // namespace qel_platform_windows::app
