#include "qel_platform_windows/global_shortcut/global_shortcut.h"

#include <algorithm>
#include <functional>

#include "os/hotkey/hotkey.h"
#include "qel_util/log.h"

namespace qel_platform_windows::global_shortcut {

namespace {

constexpr uint16_t kFirstKeypadKey = 0x60;  // VK_NUMPAD0
constexpr uint16_t kLastKeypadKey = 0x6F;   // VK_DIVIDE

// Takes out the registrations `removed` names, keeping the others in order,
// and unregisters them once the list is back in its cell.
void remove_where(const std::function<bool(const ShortcutRegistration&)>& removed) {
  std::vector<ShortcutRegistration> all = registrations().take();
  std::vector<ShortcutRegistration> gone;
  std::vector<ShortcutRegistration> kept;
  kept.reserve(all.size());
  for (ShortcutRegistration& r : all) (removed(r) ? gone : kept).push_back(std::move(r));
  registrations().replace(std::move(kept));
  for (ShortcutRegistration& r : gone) {
    (void)os::hotkey::unregister_hot_key(r.window, static_cast<int>(r.hot_key_id));
    r.surface.reset();
  }
}

}  // namespace

Registrations& registrations() {
  thread_local Registrations list;
  return list;
}

uint32_t& next_hot_key_id_cell() {
  thread_local uint32_t next = 1;
  return next;
}

std::optional<uint32_t> take_hot_key_id() {
  uint32_t& next = next_hot_key_id_cell();
  auto list = registrations().borrow();
  for (uint32_t tried = 0; tried < kLastHotKeyId; ++tried) {
    const uint32_t id = next;
    next = id < kLastHotKeyId ? id + 1 : 1;
    const bool used = std::any_of(list->begin(), list->end(),
                                  [id](const ShortcutRegistration& r) { return r.hot_key_id == id; });
    if (!used) return id;
  }
  QEL_WARN(kLogTarget, "{}", kNoHotKeyIdLeft);
  return std::nullopt;
}

void unregister(const surface::Surface& surface, uint32_t shortcut_id) {
  remove_where([&](const ShortcutRegistration& r) {
    return r.shortcut_id == shortcut_id && r.surface.lock().get() == &surface;
  });
}

void unregister_for_window(os::window::Hwnd window) {
  remove_where([window](const ShortcutRegistration& r) { return r.window == window; });
}

void fired(os::window::Hwnd window, uint32_t hot_key_id) {
  surface::SurfaceRef target;
  uint32_t shortcut_id = 0;
  {
    auto list = registrations().borrow();
    auto it = std::find_if(list->begin(), list->end(), [&](const ShortcutRegistration& r) {
      return r.window == window && r.hot_key_id == hot_key_id;
    });
    if (it == list->end()) return;
    target = it->surface.lock();
    shortcut_id = it->shortcut_id;
  }
  if (!target) return;
  namespace records = qel_core::records;
  surface::send_engine_event(*target, records::kRootNode, records::EventKind::Menu,
                             records::FieldList{{{std::string(kIdField), static_cast<double>(shortcut_id)}}});
}

qel_core::input::ShortcutKey key_for_virtual_key(uint16_t vk) {
  // The keypad's digits and operators name no shortcut key of their own.
  if (vk >= kFirstKeypadKey && vk <= kLastKeypadKey) return {};
  return qel_core::input::key_from_virtual_key(vk);
}

}  // namespace qel_platform_windows::global_shortcut
