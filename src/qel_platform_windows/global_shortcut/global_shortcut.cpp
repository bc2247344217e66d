#include "qel_platform_windows/global_shortcut/global_shortcut.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "os/hotkey/hotkey.h"
#include "os/hotkey/hotkey_values.h"
#include "os/status.h"
#include "os/window/keyboard.h"
#include "os/window/links.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/keyboard/virtual_key.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::global_shortcut {

namespace {

namespace records = qel_core::records;
using qel_core::input::KeyKind;
using qel_core::input::ShortcutKey;

// The codes searched for a key: every virtual key but 0 and 0xFE/0xFF.
constexpr uint32_t kLastSearchedCode = 253;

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

void answer(surface::Surface& surface, uint32_t shortcut_id, bool registered) {
  surface::send_engine_event(surface, records::kRootNode, records::EventKind::Menu,
                             records::FieldList{{{std::string(kIdField), static_cast<double>(shortcut_id)},
                                                 {std::string(kRegisteredField), registered}}});
}

// The first code of the table whose key `matches`.
template <class Matches>
std::optional<uint32_t> search_table(Matches matches) {
  for (uint32_t vk = 1; vk <= kLastSearchedCode; ++vk) {
    if (const std::optional<ShortcutKey> key = keyboard::key_of_virtual_key(vk); key && matches(*key)) return vk;
  }
  return std::nullopt;
}

bool is_ascii_alphanumeric(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool try_register(surface::Surface& surface, uint32_t shortcut_id, const qel_core::input::Keystroke& keystroke) {
  const std::optional<uint32_t> vk = virtual_key_for(keystroke.key);
  if (!vk) {
    QEL_WARN(kLogTarget, fmt::runtime(kNoKeyFor), key_text(keystroke.key));
    return false;
  }
  const os::window::Hwnd main = surface.window_cell->get();
  const os::window::Hwnd root = main ? os::window::get_ancestor(main, os::window::GA_ROOT) : os::window::Hwnd{};
  if (!root) return false;
  const std::optional<uint32_t> hot_key_id = take_hot_key_id();
  if (!hot_key_id) return false;
  const os::Result<void> done =
      os::hotkey::register_hot_key(root, static_cast<int>(*hot_key_id), hot_key_modifiers(keystroke), *vk);
  if (!done) {
    QEL_INFO(kLogTarget, fmt::runtime(kRefused), os::system_message(done.error()));
    return false;
  }
  registrations().borrow_mut()->push_back({surface::surface_for_window(surface.key), root, shortcut_id, *hot_key_id});
  return true;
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

std::optional<uint32_t> virtual_key_for(const ShortcutKey& key) {
  switch (key.kind) {
    case KeyKind::None: return std::nullopt;
    case KeyKind::Function: return search_table([&](const ShortcutKey& k) { return k == key; });
    case KeyKind::Char: break;
    default: return search_table([&](const ShortcutKey& k) { return k.kind == key.kind; });
  }
  const char32_t c = key.ch;
  // Letters and digits are their own virtual keys, whatever the layout.
  if (is_ascii_alphanumeric(c)) return static_cast<uint32_t>(c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
  if (c <= 0xFFFF) {
    // The key that types it, when it needs no shift state (the high byte).
    const auto scan = static_cast<uint16_t>(os::window::vk_key_scan(static_cast<char16_t>(c)));
    if (scan <= 0xFF) return scan;
  }
  return search_table([&](const ShortcutKey& k) { return k == key; });
}

uint32_t hot_key_modifiers(const qel_core::input::Keystroke& keystroke) {
  uint32_t modifiers = os::hotkey::MOD_NOREPEAT;
  if (keystroke.alt) modifiers |= os::hotkey::MOD_ALT;
  if (keystroke.ctrl) modifiers |= os::hotkey::MOD_CONTROL;
  if (keystroke.shift) modifiers |= os::hotkey::MOD_SHIFT;
  if (keystroke.meta) modifiers |= os::hotkey::MOD_WIN;
  return modifiers;
}

std::string key_text(const ShortcutKey& key) {
  switch (key.kind) {
    case KeyKind::Char:
      if (key.ch == U' ') return "Space";
      {
        std::string utf8;
        qel_util::utf::append_utf8(utf8, key.ch);
        return fmt::format("Char('{}')", utf8);
      }
    case KeyKind::Enter: return "Enter";
    case KeyKind::Escape: return "Escape";
    case KeyKind::Tab: return "Tab";
    case KeyKind::Backspace: return "Backspace";
    case KeyKind::Delete: return "Delete";
    case KeyKind::Insert: return "Insert";
    case KeyKind::ArrowUp: return "Up";
    case KeyKind::ArrowDown: return "Down";
    case KeyKind::ArrowLeft: return "Left";
    case KeyKind::ArrowRight: return "Right";
    case KeyKind::Home: return "Home";
    case KeyKind::End: return "End";
    case KeyKind::PageUp: return "PageUp";
    case KeyKind::PageDown: return "PageDown";
    case KeyKind::Function: return fmt::format("F({})", key.number);
    case KeyKind::None: break;
  }
  return "None";
}

void register_shortcut(surface::Surface& surface, uint32_t shortcut_id, const qel_core::input::Keystroke& keystroke) {
  // Registering an id again replaces its shortcut.
  unregister(surface, shortcut_id);
  answer(surface, shortcut_id, try_register(surface, shortcut_id, keystroke));
}

void refuse(surface::Surface& surface, uint32_t shortcut_id) { answer(surface, shortcut_id, false); }

void unregister(const surface::Surface& surface, uint32_t shortcut_id) {
  remove_where([&](const ShortcutRegistration& r) {
    return r.shortcut_id == shortcut_id && r.surface.lock().get() == &surface;
  });
}

void unregister_window(os::window::Hwnd window) {
  remove_where([window](const ShortcutRegistration& r) { return r.window == window; });
}

void on_hot_key(os::window::Hwnd window, uint32_t hot_key_id) {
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
  surface::send_engine_event(*target, records::kRootNode, records::EventKind::Menu,
                             records::FieldList{{{std::string(kIdField), static_cast<double>(shortcut_id)}}});
}

}  // namespace qel_platform_windows::global_shortcut
