// The menu store: menus, their items, item bitmaps.
#include "os/window/menu.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "os/window/menu_store.h"

namespace os::window {
namespace detail {

MenuStore& menu_store() {
  static MenuStore* const s = new MenuStore();
  return *s;
}

MenuRecord* find_menu_locked(MenuStore& s, Hmenu menu) { return s.menus.find(menu.value); }

void destroy_menu_locked(MenuStore& s, Hmenu menu) {
  std::unique_ptr<MenuRecord> record = s.menus.remove(menu.value);
  if (!record) return;
  if (record->system) {
    auto it = s.system_menus.find(record->window.value);
    if (it != s.system_menus.end() && it->second == menu) s.system_menus.erase(it);
  }
  for (const MenuItemRecord& item : record->items) {
    const MenuRecord* sub = find_menu_locked(s, item.submenu);
    if (sub != nullptr && sub->parent == menu) destroy_menu_locked(s, item.submenu);
  }
}

bool menu_can_choose_locked(MenuStore& s, Hmenu menu, uint32_t id) {
  const MenuRecord* m = find_menu_locked(s, menu);
  if (m == nullptr || id == 0) return false;
  for (const MenuItemRecord& item : m->items) {
    if (item.type == menu::MFT_SEPARATOR || (item.state & (menu::MF_GRAYED | menu::MF_DISABLED)) != 0) continue;
    if (item.submenu ? menu_can_choose_locked(s, item.submenu, id) : item.id == id) return true;
  }
  return false;
}

bool in_system_menu_locked(MenuStore& s, Hmenu menu) {
  for (const MenuRecord* m = find_menu_locked(s, menu); m != nullptr; m = find_menu_locked(s, m->parent)) {
    if (m->system) return true;
  }
  return false;
}

std::optional<uint32_t> menu_handle_fault(os::testing::FaultPoint point, uint64_t value) {
  if (!os::testing::any_armed()) return std::nullopt;
  char buffer[24];
  const auto end = fmt::format_to_n(buffer, sizeof buffer, "0x{:x}", value);
  return os::testing::take_fault(point, std::string_view(buffer, end.size));
}

uint32_t menu_label_width_units(std::u16string_view text) {
  uint32_t units = 0;
  for (size_t i = 0; i < text.size() && text[i] != u'\t'; ++i) {
    if (text[i] != u'&') {
      ++units;
    } else if (i + 1 < text.size() && text[i + 1] == u'&') {
      ++units;
      ++i;
    }
  }
  return units;
}

std::optional<char16_t> menu_label_mnemonic(std::u16string_view text) {
  for (size_t i = 0; i + 1 < text.size() && text[i] != u'\t'; ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return fold_mnemonic(text[i + 1]);
  }
  return std::nullopt;
}

char16_t fold_mnemonic(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

void menu_window_destroyed(Hwnd hwnd, Hmenu bar) {
  MenuStore& s = menu_store();
  std::lock_guard lock(s.mutex);
  s.bar_pictures.erase(hwnd.value);
  if (const MenuRecord* m = find_menu_locked(s, bar); m != nullptr && m->window == hwnd) destroy_menu_locked(s, bar);
  auto it = s.system_menus.find(hwnd.value);
  if (it != s.system_menus.end()) destroy_menu_locked(s, it->second);
}

}  // namespace detail

namespace menu {

using detail::find_menu_locked;
using detail::MenuItemRecord;
using detail::MenuRecord;
using detail::MenuStore;

namespace {

constexpr uint32_t kItemStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;
constexpr uint32_t kEnableBits = MF_GRAYED | MF_DISABLED;

std::unexpected<Win32Error> menu_error(uint32_t code) { return std::unexpected(Win32Error{code}); }

// The first string or submenu item with this id, depth first; nullptr for none.
MenuItemRecord* item_by_command_locked(MenuStore& s, MenuRecord& m, uint32_t id) {
  for (MenuItemRecord& item : m.items) {
    if (item.type != MFT_SEPARATOR && item.id == id) return &item;
    if (MenuRecord* sub = find_menu_locked(s, item.submenu)) {
      if (MenuItemRecord* found = item_by_command_locked(s, *sub, id)) return found;
    }
  }
  return nullptr;
}

MenuItemRecord* item_locked(MenuStore& s, MenuRecord& m, uint32_t item, bool by_position) {
  if (by_position) return item < m.items.size() ? &m.items[item] : nullptr;
  return item_by_command_locked(s, m, item);
}

// Menus from this one up to its tree's root.
uint32_t depth_locked(MenuStore& s, Hmenu menu) {
  uint32_t depth = 0;
  for (const MenuRecord* m = find_menu_locked(s, menu); m != nullptr; m = find_menu_locked(s, m->parent)) ++depth;
  return depth;
}

// Menus on the longest path down from this one.
uint32_t height_locked(MenuStore& s, const MenuRecord& m) {
  uint32_t below = 0;
  for (const MenuItemRecord& item : m.items) {
    const MenuRecord* sub = find_menu_locked(s, item.submenu);
    if (sub != nullptr) below = std::max(below, height_locked(s, *sub));
  }
  return below + 1;
}

bool is_ancestor_locked(MenuStore& s, Hmenu candidate, Hmenu menu) {
  for (Hmenu h = menu; h;) {
    if (h == candidate) return true;
    const MenuRecord* m = find_menu_locked(s, h);
    if (m == nullptr) break;
    h = m->parent;
  }
  return false;
}

Result<Hmenu> make_menu(bool popup) {
  if (os::testing::any_armed()) {
    if (auto code = os::testing::take_fault(kFaultCreateMenu, popup ? "popup" : "menu")) return menu_error(*code);
  }
  auto record = std::make_unique<MenuRecord>();
  record->popup = popup;
  MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  return Hmenu{s.menus.insert(std::move(record))};
}

}  // namespace

MenuBitmap::MenuBitmap(uint32_t width, uint32_t height, std::span<const uint8_t> pixels)
    : width_(width), height_(height), pixels_(pixels.begin(), pixels.end()) {}

Result<Ref<MenuBitmap>> create_menu_bitmap(uint32_t width, uint32_t height, std::span<const uint8_t> bgra) {
  if (width == 0 || height == 0 || width > kMaxMenuBitmapSize || height > kMaxMenuBitmapSize ||
      bgra.size() != static_cast<size_t>(width) * height * 4) {
    return menu_error(ERROR_INVALID_PARAMETER);
  }
  return Ref<MenuBitmap>::adopt(new MenuBitmap(width, height, bgra));
}

Result<Hmenu> create_menu() { return make_menu(false); }
Result<Hmenu> create_popup_menu() { return make_menu(true); }

Result<void> destroy_menu(Hmenu menu) {
  MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  if (find_menu_locked(s, menu) == nullptr) return menu_error(ERROR_INVALID_MENU_HANDLE);
  detail::destroy_menu_locked(s, menu);
  return {};
}

bool is_menu(Hmenu menu) {
  MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  return find_menu_locked(s, menu) != nullptr;
}

Result<void> append_menu(Hmenu menu, uint32_t flags, uint64_t id_or_submenu, std::u16string_view text) {
  if (auto code = detail::menu_handle_fault(kFaultAppendMenu, menu.value)) return menu_error(*code);
  MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  MenuRecord* m = find_menu_locked(s, menu);
  if (m == nullptr) return menu_error(ERROR_INVALID_MENU_HANDLE);
  MenuItemRecord item;
  item.state = flags & kItemStateBits;
  if ((flags & MF_SEPARATOR) != 0) {
    item.type = MFT_SEPARATOR;
  } else if ((flags & MF_POPUP) != 0) {
    const Hmenu submenu{id_or_submenu};
    MenuRecord* sub = find_menu_locked(s, submenu);
    if (sub == nullptr) return menu_error(ERROR_INVALID_MENU_HANDLE);
    // Menus stay trees: a submenu has one parent and no window, and is
    // neither the menu nor above it.
    if (sub->parent || sub->window || sub->system || is_ancestor_locked(s, submenu, menu) ||
        depth_locked(s, menu) + height_locked(s, *sub) > kMaxMenuDepth) {
      return menu_error(ERROR_INVALID_PARAMETER);
    }
    sub->parent = menu;
    item.submenu = submenu;
    item.text = std::u16string(text);
  } else {
    item.id = static_cast<uint32_t>(id_or_submenu);
    item.text = std::u16string(text);
  }
  m->items.push_back(std::move(item));
  return {};
}

Result<uint32_t> get_menu_item_count(Hmenu menu) {
  MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  const MenuRecord* m = find_menu_locked(s, menu);
  if (m == nullptr) return menu_error(ERROR_INVALID_MENU_HANDLE);
  return static_cast<uint32_t>(m->items.size());
}

Result<uint32_t> enable_menu_item(Hmenu menu, uint32_t item, uint32_t flags) {
  MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  MenuRecord* m = find_menu_locked(s, menu);
  if (m == nullptr) return menu_error(ERROR_INVALID_MENU_HANDLE);
  MenuItemRecord* it = item_locked(s, *m, item, (flags & MF_BYPOSITION) != 0);
  if (it == nullptr) return menu_error(ERROR_MENU_ITEM_NOT_FOUND);
  const uint32_t previous = it->state & kEnableBits;
  it->state = (it->state & ~kEnableBits) | (flags & kEnableBits);
  return previous;
}

Result<MenuItemInfo> get_menu_item_info(Hmenu menu, uint32_t item, bool by_position, std::span<char16_t> text) {
  MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  MenuRecord* m = find_menu_locked(s, menu);
  if (m == nullptr) return menu_error(ERROR_INVALID_MENU_HANDLE);
  const MenuItemRecord* it = item_locked(s, *m, item, by_position);
  if (it == nullptr) return menu_error(ERROR_MENU_ITEM_NOT_FOUND);
  MenuItemInfo info;
  info.mask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP | MIIM_FTYPE;
  info.type = it->type;
  info.state = it->state;
  info.id = it->id;
  info.submenu = it->submenu;
  info.bitmap = it->bitmap;
  info.text_length = static_cast<uint32_t>(it->text.size());
  if (!text.empty()) {
    const size_t copied = std::min(it->text.size(), text.size() - 1);
    std::copy_n(it->text.begin(), copied, text.begin());
    text[copied] = u'\0';
    info.text = std::u16string_view(text.data(), copied);
  }
  return info;
}

Result<void> set_menu_item_info(Hmenu menu, uint32_t item, bool by_position, const MenuItemInfo& info) {
  constexpr uint32_t kSettable = MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_BITMAP | MIIM_FTYPE;
  if ((info.mask & ~kSettable) != 0) return menu_error(ERROR_INVALID_PARAMETER);
  MenuStore& s = detail::menu_store();
  std::lock_guard lock(s.mutex);
  MenuRecord* m = find_menu_locked(s, menu);
  if (m == nullptr) return menu_error(ERROR_INVALID_MENU_HANDLE);
  MenuItemRecord* it = item_locked(s, *m, item, by_position);
  if (it == nullptr) return menu_error(ERROR_MENU_ITEM_NOT_FOUND);
  if ((info.mask & MIIM_STATE) != 0) it->state = info.state & kItemStateBits;
  if ((info.mask & MIIM_ID) != 0) it->id = info.id;
  if ((info.mask & MIIM_STRING) != 0) it->text = std::u16string(info.text);
  if ((info.mask & MIIM_BITMAP) != 0) it->bitmap = info.bitmap;
  if ((info.mask & MIIM_FTYPE) != 0) it->type = (info.type & MFT_SEPARATOR) != 0 ? MFT_SEPARATOR : MFT_STRING;
  return {};
}

}  // namespace menu

}  // namespace os::window
