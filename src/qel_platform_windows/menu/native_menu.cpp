/*
 * Turns a tree of menu items into native Windows popup menus and fills a command table that maps
 * each item's numeric id back to its command and role. A recursive builder appends items, hands
 * out ids and queues icons by menu and position, so the icon pixels can be made apart from the
 * menu walk. Label helpers supply the item text, escaped for Windows and followed by the shortcut.
 * The rest tints or fades icon bitmaps, reads a built menu back as one line of text, and switches
 * the menus between dark and light, remembering the last choice per thread.
 */
#include "qel_platform_windows/menu/native_menu.h"

#include <array>
#include <algorithm>
#include <bitset>
#include <cmath>
#include <mutex>

#include "os/icu/icu.h"
#include "os/window/dwm.h"
#include "os/window/menu.h"
#include "os/window/menu_values.h"
#include "os/window/metrics.h"
#include "qel_core/image/menu_icon.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::menu {

namespace wm = os::window::menu;
using qel_core::input::KeyKind;
namespace services = qel_core::services;

namespace {

std::string upper_case(char32_t ch) {
  // ASCII needs no case tables.
  if (ch < 0x80) return std::string(1, static_cast<char>(ch >= U'a' && ch <= U'z' ? ch - 0x20 : ch));
  std::string piece;
  qel_util::utf::append_utf8(piece, ch);
  // One character's upper case is at most three, of four bytes each.
  std::string out(16, '\0');
  // ICU functions return at once if the status passed in already holds a failure, so it must start
  // at zero.
  os::icu::ErrorCode status = os::icu::kZeroError;
  const int32_t n = os::icu::utf8_to_upper(out.data(), static_cast<int32_t>(out.size()), piece.data(),
                                           static_cast<int32_t>(piece.size()), &status);
  // On failure the key is shown as it was given rather than left blank.
  if (os::icu::failed(status)) return piece;
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string_view named_key(KeyKind kind) {
  switch (kind) {
    case KeyKind::Enter: return "Enter";
    case KeyKind::Escape: return "Esc";
    case KeyKind::Tab: return "Tab";
    case KeyKind::Backspace: return "Backspace";
    case KeyKind::Delete: return "Del";
    case KeyKind::Insert: return "Ins";
    case KeyKind::ArrowUp: return "Up";
    case KeyKind::ArrowDown: return "Down";
    case KeyKind::ArrowLeft: return "Left";
    case KeyKind::ArrowRight: return "Right";
    case KeyKind::Home: return "Home";
    case KeyKind::End: return "End";
    case KeyKind::PageUp: return "PgUp";
    case KeyKind::PageDown: return "PgDn";
    default: return {};
  }
}

// Windows reads a single ampersand in a menu string as the mark for an access key, so "Save &
// Exit" has to be stored as "Save && Exit" to show as written.
void append_doubling_ampersands(std::string& out, std::string_view text) {
  for (const char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
}

using messages_text = qel_core::messages::SharedText;

// COLOR_MENUTEXT and COLOR_GRAYTEXT.
constexpr int kColorMenuText = 7;
constexpr int kColorGrayText = 17;

// One build's walk: the table, the warning of a full table, the labels.
struct Builder {
  const qel_core::i18n::RoleLabelOverrides& roles;
  CommandTable& commands;
  // Null when the caller wants no icons; queue_icon then does nothing.
  std::vector<PendingIcon>* icons;
  bool full_warned = false;

  // Must run straight after the item is appended, before anything else joins the same menu: the
  // position is taken as the last one, so a count of 3 gives position 2.
  void queue_icon(os::Hmenu menu, const messages_text& source, bool template_icon, bool enabled) {
    if (icons == nullptr || !source || source->empty()) return;
    const auto count = wm::get_menu_item_count(menu);
    const std::uint32_t n = count ? *count : 0;
    icons->push_back({menu, n < 2 ? 0 : n - 1, *source, template_icon, enabled});
  }

  // False once the table is full (the item is left out).
  bool take_id() {
    // Reserves nothing itself; the caller pushes the entry. One Builder serves the whole recursive
    // walk, so the limit covers all submenus together and the warning comes once per build.
    if (commands.entries.size() < kMaxMenuCommands) return true;
    if (!full_warned) {
      full_warned = true;
      QEL_WARN(kMenuLogTarget, fmt::runtime(kTooManyItems), kMaxMenuCommands);
    }
    return false;
  }

  void build(os::Hmenu menu, const MenuItems& items, bool take_icons) {
    // True until an item follows the start or the last separator, which drops leading and repeated
    // separators. Items left out don't clear it: A, separator, left-out item, separator, B becomes
    // A, separator, B.
    bool at_start = true;
    for (const services::MenuItem& item : items) {
      if (std::holds_alternative<services::Separator>(item.item)) {
        if (!at_start) (void)wm::append_menu(menu, wm::MF_SEPARATOR, 0);
        at_start = true;
        continue;
      }
      if (const auto* entry = std::get_if<services::Entry>(&item.item)) {
        if (entry->role == kRoleHideOthers || entry->role == kRoleShowAll) {
          warn_role_left_out(entry->role);
          continue;
        }
        if (!take_id()) continue;
        commands.entries.push_back({entry->command, entry->role});
        // Taken after the push, so ids start at 1 and equal the entry's index plus one;
        // CommandTable::lookup relies on this.
        const std::uint32_t id = static_cast<std::uint32_t>(commands.entries.size());
        std::uint32_t flags = wm::MF_STRING;
        if (!entry->enabled) flags |= wm::MF_GRAYED;
        if (entry->checked == 1) flags |= wm::MF_CHECKED;
        (void)wm::append_menu(menu, flags, id, qel_util::utf::utf8_to_utf16_lossy(item_label(*entry, roles)));
        if (take_icons) queue_icon(menu, entry->icon, entry->template_icon, entry->enabled);
        at_start = false;
        continue;
      }
      const auto& submenu = std::get<services::Submenu>(item.item);
      auto made = wm::create_popup_menu();
      if (!made) continue;
      // The top-level icon choice doesn't reach down here: nested items queue their icons whenever
      // a list was given.
      build(*made, submenu.items, true);
      // With MF_POPUP the id argument carries the submenu's handle, so a submenu uses up no
      // command id. Once attached, it is destroyed along with its parent.
      const std::uint32_t flags = wm::MF_POPUP | (submenu.enabled ? 0u : wm::MF_GRAYED);
      const std::string label = submenu.title ? *submenu.title : std::string();
      if (!wm::append_menu(menu, flags, made->value, qel_util::utf::utf8_to_utf16_lossy(label))) {
        // Not attached, so nothing else would ever destroy it.
        (void)wm::destroy_menu(*made);
        continue;
      }
      if (take_icons) queue_icon(menu, submenu.icon, submenu.template_icon, submenu.enabled);
      at_start = false;
    }
  }
};

thread_local std::optional<bool> t_menu_theme;

}  // namespace

void warn_role_left_out(std::uint8_t role) {
  static std::mutex mutex;
  // One bit for each value a uint8_t can hold, so no role can be out of range. Each role is warned
  // of once per process, and the lock is released before logging.
  static std::bitset<256> warned;
  {
    std::lock_guard lock(mutex);
    if (warned.test(role)) return;
    warned.set(role);
  }
  QEL_WARN(kMenuLogTarget, fmt::runtime(kRoleLeftOut), role_name(role));
}

std::string_view role_name(std::uint8_t role) {
  return role < qel_core::messages::kMenuRoleNames.size() ? qel_core::messages::kMenuRoleNames[role] : std::string_view();
}

std::optional<MenuCommand> CommandTable::lookup(std::uint64_t id) const {
  // Zero is refused before the subtraction, which would otherwise wrap. Id 3 gives entries[2].
  if (id == 0 || id > entries.size()) return std::nullopt;
  return entries[id - 1];
}

// Modifiers come in a fixed order whatever the key: ctrl, shift and 's' give "Ctrl+Shift+S", and
// function key 5 alone gives "F5".
std::string shortcut_text(const qel_core::input::Keystroke& shortcut) {
  std::string out;
  if (shortcut.ctrl) out += "Ctrl+";
  if (shortcut.alt) out += "Alt+";
  if (shortcut.shift) out += "Shift+";
  if (shortcut.meta) out += "Win+";
  const qel_core::input::ShortcutKey& key = shortcut.key;
  if (key.kind == KeyKind::Function) {
    out += fmt::format("F{}", key.number);
  } else if (key.kind == KeyKind::Char) {
    out += key.ch == U' ' ? std::string("Space") : upper_case(key.ch);
  } else {
    out += named_key(key.kind);
  }
  return out;
}

std::string item_label(const services::Entry& entry, const qel_core::i18n::RoleLabelOverrides& roles) {
  std::string_view text = entry.title ? std::string_view(*entry.title) : std::string_view();
  // A missing or empty title falls back to the role's label, which then gets its ampersands
  // doubled like any other text.
  if (text.empty() && entry.role < qel_core::i18n::kMenuRoleCount) {
    text = qel_core::i18n::role_label(roles, static_cast<qel_core::i18n::MenuRole>(entry.role));
  }
  std::string label;
  append_doubling_ampersands(label, text);
  if (entry.shortcut) {
    // Windows sets the text after a tab in a column of its own, where shortcuts are expected.
    label += '\t';
    label += shortcut_text(*entry.shortcut);
  }
  return label;
}

void build_menu(os::Hmenu menu, const MenuItems& items, const qel_core::i18n::RoleLabelOverrides& roles,
                CommandTable& commands, std::vector<PendingIcon>* icons, bool top_level_icons) {
  Builder{roles, commands, icons}.build(menu, items, top_level_icons);
}

std::uint32_t template_colour(bool dark, bool enabled) {
  // Fixed colours for dark menus, because GetSysColor doesn't follow an app's dark mode.
  if (dark) return enabled ? 0xFFFFFFu : 0x808080u;
  return os::window::get_sys_color(enabled ? kColorMenuText : kColorGrayText);
}

std::vector<std::uint8_t> icon_pixels(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t side, bool template_icon, bool enabled,
                                      std::uint32_t colour) {
  // Scaled to fit the square by area averaging, its aspect ratio kept and
  // centred; the tint then works on the square's own pixels.
  std::vector<std::uint8_t> out = qel_core::image::fit_square(bgra, width, height, side);
  // A disabled template icon isn't faded below; its greyness comes from the colour passed in, as
  // template_colour picks it.
  if (!template_icon && enabled) return out;
  const auto channel = [](double value) {
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
  };
  // The colour's blue, green and red (0x00BBGGRR).
  const double tint[3] = {double((colour >> 16) & 0xFF), double((colour >> 8) & 0xFF), double(colour & 0xFF)};
  for (std::size_t at = 0; at + 4 <= out.size(); at += 4) {
    std::uint8_t* pixel = &out[at];
    if (template_icon) {
      const double alpha = pixel[3];
      // The source's own colours are dropped and only its alpha counts. The tint is multiplied by
      // that alpha: a tint channel of 128 at alpha 128 gives 64.
      for (int c = 0; c < 3; ++c) pixel[c] = channel(tint[c] / 255.0 * alpha);
    } else {
      // Alpha is scaled along with the colours, so premultiplied pixels stay valid: 200 becomes
      // 80, and alpha 255 becomes 102.
      for (int c = 0; c < 4; ++c) pixel[c] = channel(pixel[c] * 0.4);
    }
  }
  return out;
}

// Items are joined by a comma, or by a space before a submenu, whose content follows in brackets.
// "Cut" with Ctrl+X, a separator and a submenu "More" holding "A" read as Cut\tCtrl+X, - More(A).
// Items that can't be read are skipped, and ampersands stay as stored.
std::string menu_text(os::Hmenu menu) {
  std::string out;
  const auto count = wm::get_menu_item_count(menu);
  if (!count) return out;
  for (std::uint32_t i = 0; i < *count; ++i) {
    std::array<char16_t, 512> buffer{};
    auto info = wm::get_menu_item_info(menu, i, true, buffer);
    if (!info) continue;
    if (!out.empty()) out += info->submenu ? " " : ", ";
    if (info->type == wm::MFT_SEPARATOR) {
      out += '-';
      continue;
    }
    for (const char c : qel_util::utf::utf16_to_utf8_lossy(info->text)) {
      if (c == '\t') {
        out += "\\t";
      } else {
        out += c;
      }
    }
    if (info->submenu) out += "(" + menu_text(info->submenu) + ")";
  }
  return out;
}

void set_menu_theme(bool dark) {
  // An empty record equals neither value, so a thread's first call goes through. The choice is
  // recorded before the system is asked, so repeating the same value does nothing even if that
  // request failed.
  if (t_menu_theme == dark) return;
  t_menu_theme = dark;
  // The preferred app mode: 2 always dark, 3 always light.
  if (os::window::dwm::set_preferred_app_mode(dark ? 2 : 3)) (void)os::window::dwm::flush_menu_themes();
}

// Clears the calling thread's record only; the app mode itself stays as last set.
void reset_menu_theme_for_testing() { t_menu_theme.reset(); }

}  // namespace qel_platform_windows::menu
