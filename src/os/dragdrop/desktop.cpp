/*
 * Turns a finished desktop drop into clipboard-style entries and plays a short drag of them over
 * the window. Paths and the first text become separate entries of one data object.
 */
#include "os/dragdrop/desktop.h"

#include <optional>
#include <vector>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/file_list.h"
#include "os/dragdrop/detail.h"
#include "os/dragdrop/dragdrop_values.h"
#include "os/utf.h"
#include "qel_util/log.h"

namespace os::dragdrop {
namespace {

constexpr char kDesktopLogTarget[] = "os::dragdrop";

std::vector<Entry> desktop_entries(std::span<const std::string> paths, std::span<const std::string> texts) {
  std::vector<Entry> entries;
  std::vector<std::u16string> wide;
  for (const std::string& path : paths) {
    if (std::optional<std::u16string> p = utf16_strict(path)) {
      wide.push_back(std::move(*p));
    } else {
      // The round trip through UTF-16 replaces the invalid bytes, so the logged path is valid
      // UTF-8.
      QEL_WARN(kDesktopLogTarget, "a dropped path that is not UTF-8 was left out: {}", utf8_lossy(utf16_lossy(path)));
    }
  }
  if (!wide.empty()) entries.push_back(Entry{clipboard::CF_HDROP, clipboard::encode_file_list(wide)});
  if (!texts.empty()) {
    entries.push_back(Entry{clipboard::register_format(u"UniformResourceLocatorW"),
                            clipboard::unicode_text_bytes(utf16_lossy(texts.front()))});
  }
  return entries;
}

}  // namespace

void deliver_desktop_drop(window::Hwnd hwnd, window::Point screen, std::span<const std::string> paths,
                          std::span<const std::string> texts) {
  std::vector<Entry> entries = desktop_entries(paths, texts);
  if (entries.empty()) return;
  // Read once, so the target sees the same keys in all three calls.
  const uint32_t key_state = detail::key_state_now();
  detail::Drag drag(detail::make_data_object(std::move(entries)), DROPEFFECT_COPY);
  drag.over(hwnd, screen, key_state);
  // The first call enters the window's target; the second finds the same window and so sends
  // drag_over. Without it the target would get the drop straight after drag_enter.
  drag.over(hwnd, screen, key_state);
  drag.drop(hwnd, screen, key_state);
}

}  // namespace os::dragdrop
