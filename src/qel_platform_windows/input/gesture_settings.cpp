/*
 * Keeps gesture settings by node id, but answers only for the very view an entry was stored with,
 * so a new view under an old id reads as unset.
 */
#include "qel_platform_windows/input/gesture_settings.h"

#include <iterator>

namespace qel_platform_windows::input {

void set_gesture_settings(GestureSettingsMap& map, view::View& view, const GestureSettings& settings) {
  if (!settings.any()) {
    map.erase(view.node_id);
    return;
  }
  // Entries hold references to their views, so without this sweep departed views would be kept
  // alive here.
  std::erase_if(map, [](const auto& entry) { return !entry.second.view || !view::root_has_host(*entry.second.view); });
  map.insert_or_assign(view.node_id, GestureSettingsEntry{view.node_id, view::ViewRef(&view), settings});
}

GestureSettings gesture_settings_of(const GestureSettingsMap& map, const view::View& view) {
  const auto it = map.find(view.node_id);
  if (it == map.end() || it->second.view.get() != &view) return {};
  return it->second.settings;
}

}  // namespace qel_platform_windows::input
