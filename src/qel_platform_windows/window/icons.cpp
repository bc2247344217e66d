#include "qel_platform_windows/window/icons.h"

#include <vector>

#include "os/status.h"
#include "os/window/icon.h"
#include "os/window/metrics.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_util/log.h"

namespace qel_platform_windows::window {

namespace w = os::window;

namespace {

constexpr uint32_t kExecutableIcon = 1;
constexpr uint32_t kDefaultDpi = 96;

struct CachedIcon {
  std::filesystem::path path;
  int32_t size = 0;
  w::Hicon icon{};
};

// Never emptied: the icons live as long as the thread's windows may.
std::vector<CachedIcon>& icon_cache() {
  thread_local std::vector<CachedIcon> cache;
  return cache;
}

w::Hicon cached_or_loaded(const std::filesystem::path& path, int32_t size) {
  std::vector<CachedIcon>& cache = icon_cache();
  // Paths compare component by component.
  for (const CachedIcon& entry : cache) {
    if (entry.size == size && entry.path == path) return entry.icon;
  }
  const auto loaded = w::icon::load_icon_file(path.string(), size, size);
  if (!loaded) {
    QEL_WARN(kIconLogTarget, fmt::runtime(kIconFailed), path.string(),
             os::system_message(os::hresult_from_win32(loaded.error().code)));
    return {};
  }
  cache.push_back({path, size, *loaded});
  return *loaded;
}

}  // namespace

IconsSet set_icons(w::Hwnd hwnd, const std::optional<std::filesystem::path>& icon_path) {
  IconsSet set;
  if (!icon_path) return set;
  if (w::icon::executable_icon(kExecutableIcon)) return set;
  uint32_t dpi = w::get_dpi_for_window(hwnd);
  if (dpi == 0) dpi = kDefaultDpi;
  const struct {
    int metric;
    w::WParam kind;
    bool IconsSet::*given;
  } sizes[] = {{w::SM_CXICON, w::ICON_BIG, &IconsSet::big}, {w::SM_CXSMICON, w::ICON_SMALL, &IconsSet::small}};
  for (const auto& s : sizes) {
    const w::Hicon icon = cached_or_loaded(*icon_path, w::get_system_metrics_for_dpi(s.metric, dpi));
    if (!icon) continue;
    (void)w::send_message(hwnd, w::WM_SETICON, s.kind, static_cast<w::LParam>(icon.value));
    set.*s.given = true;
  }
  return set;
}

std::size_t cached_icon_count() { return icon_cache().size(); }

}  // namespace qel_platform_windows::window
