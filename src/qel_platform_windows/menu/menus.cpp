#include "qel_platform_windows/menu/menus.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "os/window/input.h"
#include "os/window/menu.h"
#include "os/window/menu_values.h"
#include "os/window/metrics.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/records/node_id.h"
#include "qel_core/style/window_attributes.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/chrome/menu_commands.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/context_menu.h"
#include "qel_platform_windows/text_input/paste.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/window_state/full_screen.h"
#include "qel_platform_windows/window_state/state.h"
#include "qel_util/log.h"

namespace qel_platform_windows::menu {

namespace w = os::window;
namespace wm = os::window::menu;
namespace records = qel_core::records;
namespace messages = qel_core::messages;
namespace services = qel_core::services;

namespace {

constexpr std::string_view kMenuIdField = "id";
constexpr std::string_view kMenuClosedField = "closed";

const qel_core::i18n::RoleLabelOverrides kNoOverrides;

// Whether the window shows the application menu as its bar now.
bool shows_menu_bar(const app_window::WindowData& data, w::Hwnd hwnd) {
  if (data.kind == app_window::WindowKind::Main) {
    if (window_state::is_child_window(hwnd)) return false;
  } else if (data.window_kind != shell::WindowKind::Normal) {
    return false;
  }
  const shell::ResolvedAttributes& a = data.attributes;
  return !a.frameless && !a.transparent && a.title_bar.style == qel_core::style::kTitleBarDefault &&
         !data.full_screen;
}

void post_show(w::Hwnd hwnd) { (void)w::post_message(hwnd, window::MSG_SHOW_CONTEXT_MENU, 0, 0); }

std::uint32_t small_icon_size(w::Hwnd hwnd) {
  std::uint32_t dpi = w::get_dpi_for_window(hwnd);
  if (dpi == 0) dpi = 96;
  return static_cast<std::uint32_t>(std::max(w::get_system_metrics_for_dpi(w::SM_CXSMICON, dpi), 1));
}

void collect_icon_sources(const MenuItems& items, std::vector<std::string>& out) {
  for (const services::MenuItem& item : items) {
    if (const auto* entry = std::get_if<services::Entry>(&item.item)) {
      if (entry->icon && !entry->icon->empty()) out.push_back(*entry->icon);
    } else if (const auto* submenu = std::get_if<services::Submenu>(&item.item)) {
      if (submenu->icon && !submenu->icon->empty()) out.push_back(*submenu->icon);
      collect_icon_sources(submenu->items, out);
    }
  }
}

// Starts one icon load; a loader that answers at once has run `done`.
IconLoad start_icon_load(surface::Surface& surface, const std::string& source, std::uint32_t side,
                         view::IconDone done) {
  if (!surface.image_loads) {
    done(std::string("no image loader"));
    return nullptr;
  }
  return surface.image_loads->load_icon(source, side, std::move(done));
}

}  // namespace

std::vector<IconLoad> load_menu_icons(surface::Surface& surface, w::Hwnd hwnd, std::vector<PendingIcon> icons) {
  std::vector<IconLoad> loads;
  if (icons.empty()) return loads;
  const std::uint32_t side = small_icon_size(hwnd);
  const bool dark = surface.dark != 0;
  for (PendingIcon& icon : icons) {
    const std::string source = icon.source;
    auto done = [icon = std::move(icon), side, dark](std::variant<view::IconImage, std::string> result) {
      if (const auto* error = std::get_if<std::string>(&result)) {
        QEL_WARN(kMenuLogTarget, fmt::runtime(kIconFailed), icon.source, *error);
        return;
      }
      if (!wm::is_menu(icon.menu)) return;
      const auto& image = std::get<view::IconImage>(result);
      const std::vector<std::uint8_t> pixels = icon_pixels(image.bgra, image.width, image.height, side,
                                                           icon.template_icon, icon.enabled,
                                                           template_colour(dark, icon.enabled));
      auto bitmap = wm::create_menu_bitmap(side, side, pixels);
      if (!bitmap) {
        QEL_WARN(kMenuLogTarget, fmt::runtime(kIconNoBitmap), icon.source);
        return;
      }
      wm::MenuItemInfo info;
      info.mask = wm::MIIM_BITMAP;
      info.bitmap = std::move(*bitmap);
      (void)wm::set_menu_item_info(icon.menu, icon.position, true, info);
    };
    if (IconLoad load = start_icon_load(surface, source, side, std::move(done))) loads.push_back(std::move(load));
  }
  return loads;
}

w::Point client_point_on_screen(w::Hwnd hwnd, const std::array<float, 2>& at) {
  std::uint32_t dpi = w::get_dpi_for_window(hwnd);
  if (dpi == 0) dpi = 96;
  const double scale = dpi / 96.0;
  const auto pixel = [scale](float v) -> std::int32_t {
    const double p = std::round(static_cast<double>(v) * scale);
    if (std::isnan(p)) return 0;
    return static_cast<std::int32_t>(std::clamp(p, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
  };
  return w::client_to_screen(hwnd, {pixel(at[0]), pixel(at[1])});
}

MenuState& menu_state(surface::Surface& surface) {
  if (!surface.menus) surface.menus = std::make_shared<MenuState>();
  return *surface.menus;
}

const qel_core::i18n::RoleLabelOverrides& role_labels(surface::Surface& surface) {
  const MenuState& st = menu_state(surface);
  return st.labels ? st.labels->roles : kNoOverrides;
}

void rebuild_app_menu(surface::Surface& surface) {
  MenuState& st = menu_state(surface);
  st.effective = assemble_app_menu(st.app_menu, st.labels.get());
}

void refresh_menu_bars(surface::Surface& surface) {
  std::vector<w::Hwnd> windows;
  if (const w::Hwnd main = surface.window_cell->get()) windows.push_back(main);
  for (const auto& window : *surface.app_windows.borrow()) {
    if (window && window->hwnd) windows.push_back(window->hwnd);
  }
  for (const w::Hwnd hwnd : windows) install_menu_bar(surface, hwnd);
}

void install_menu_bar(surface::Surface& surface, w::Hwnd hwnd) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (!data) return;
  MenuState& st = menu_state(surface);
  const SharedMenu menu = st.effective;
  const bool wanted = menu && shows_menu_bar(*data, hwnd) && (!st.bar_auto_hide || st.bar_revealed);
  const bool secondary_hidden = data->kind != app_window::WindowKind::Main && !w::is_window_visible(hwnd);

  std::optional<MenuBar> previous;
  if (auto it = std::ranges::find(st.bars, hwnd, &MenuBar::hwnd); it != st.bars.end()) {
    previous = std::move(*it);
    st.bars.erase(it);
  }
  std::optional<MenuBar> next;
  std::vector<PendingIcon> icons;
  if (wanted) {
    if (auto made = wm::create_menu()) {
      next = MenuBar{hwnd, *made, {}, {}};
      build_menu(*made, *menu, role_labels(surface), next->commands, &icons, false);
      QEL_DEBUG(kMenuLogTarget, "the menu bar of window {:#x}: {}", hwnd.value, menu_text(*made));
    }
  }
  set_menu_theme(surface.dark != 0);
  // A window that neither had nor gets a bar keeps its frame as it is.
  if (!previous && !next) return;

  const w::Rect client_before = w::get_client_rect(hwnd);
  (void)wm::set_menu(hwnd, next ? next->menu : os::Hmenu{});
  if (previous) (void)wm::destroy_menu(previous->menu);
  (void)wm::draw_menu_bar(hwnd);
  if (next) {
    next->icon_loads = load_menu_icons(surface, hwnd, std::move(icons));
    menu_state(surface).bars.push_back(std::move(*next));
  }

  // A hidden further window keeps its content size when a bar comes or
  // goes: the frame grows or shrinks by what the client area lost.
  if (secondary_hidden) {
    const w::Rect client_after = w::get_client_rect(hwnd);
    const std::int32_t lost = client_before.height() - client_after.height();
    if (lost != 0) {
      const w::Rect outer = w::get_window_rect(hwnd);
      (void)w::set_window_pos(hwnd, w::Hwnd{}, 0, 0, std::max(outer.width(), 1), std::max(outer.height() + lost, 1),
                              w::SWP_NOACTIVATE | w::SWP_NOZORDER | w::SWP_NOMOVE);
    }
  }
}

void remove_menu_bar(surface::Surface& surface, w::Hwnd hwnd) {
  if (!surface.menus) return;
  std::vector<MenuBar>& bars = surface.menus->bars;
  auto it = std::ranges::find(bars, hwnd, &MenuBar::hwnd);
  if (it == bars.end()) return;
  const os::Hmenu menu = it->menu;
  bars.erase(it);
  (void)wm::destroy_menu(menu);
}

std::vector<w::Hwnd> menu_bar_windows(surface::Surface& surface) {
  std::vector<w::Hwnd> out;
  if (surface.menus) {
    for (const MenuBar& bar : surface.menus->bars) out.push_back(bar.hwnd);
  }
  return out;
}

void send_item_event(std::uint32_t id, surface::Surface& surface) {
  if (id == 0) return;
  surface::send_engine_event(surface, records::kRootNode, records::EventKind::Menu,
                             records::FieldList{{{std::string(kMenuIdField), static_cast<double>(id)}}});
}

PopupCallback item_action(std::uint32_t id) {
  return [id](surface::Surface& surface, std::uint32_t) {
    chrome::perform_menu_item(surface, surface.window_cell->get(), id, services::kNoMenuRole);
  };
}

void note_key_down(surface::Surface& surface, bool alt) { menu_state(surface).lone_alt = alt; }

bool toggle_auto_hidden_bar(surface::Surface& surface) {
  MenuState& st = menu_state(surface);
  if (!std::exchange(st.lone_alt, false) || !st.bar_auto_hide || !st.effective) return false;
  st.bar_revealed = !st.bar_revealed;
  refresh_menu_bars(surface);
  return true;
}

bool handle_desktop_request(surface::Surface& surface, w::Hwnd hwnd, const messages::WindowCommand& request) {
  MenuState& st = menu_state(surface);
  switch (request.form) {
    case messages::kSetMenuForm:
      st.app_menu = request.menu;
      rebuild_app_menu(surface);
      refresh_menu_bars(surface);
      return true;
    case messages::kMenuStringsForm:
      st.labels = request.menu_strings;
      rebuild_app_menu(surface);
      refresh_menu_bars(surface);
      return true;
    case messages::kSetMenuBarForm:
      st.bar_auto_hide = request.mode == 1;
      st.bar_revealed = false;
      refresh_menu_bars(surface);
      return true;
    case messages::kPopupMenuForm: {
      if (!request.menu || !hwnd) return true;
      PendingPopup pending{.items = request.menu, .report_close = true};
      if (request.frame.x && request.frame.y) pending.position = std::array{*request.frame.x, *request.frame.y};
      queue_popup(surface, hwnd, std::move(pending));
      return true;
    }
    case messages::kClosePopupMenuForm: close_popup_menu(surface); return true;
    default: return false;
  }
}

std::optional<qel_core::input::Keystroke> role_shortcut(std::uint8_t role) {
  using qel_core::input::Keystroke;
  using qel_core::input::ShortcutKey;
  const auto ctrl = [](char32_t c) { return Keystroke{.key = ShortcutKey::character(c), .ctrl = true}; };
  switch (role) {
    case kRoleQuit: return Keystroke{.key = ShortcutKey::function(4), .alt = true};
    case kRoleUndo: return ctrl(U'z');
    case kRoleRedo: return ctrl(U'y');
    case kRoleCut: return ctrl(U'x');
    case kRoleCopy: return ctrl(U'c');
    case kRolePaste: return ctrl(U'v');
    case kRoleSelectAll: return ctrl(U'a');
    case kRoleToggleFullScreen: return Keystroke{.key = ShortcutKey::function(11)};
    case kRoleClose: return ctrl(U'w');
    default: return std::nullopt;
  }
}

void request_popup(surface::Surface& surface, std::vector<PopupRequestItem> items,
                   std::optional<std::array<float, 2>> position, bool right_align, bool report_close,
                   bool edit_menu) {
  PendingPopup pending{.position = position, .right_align = right_align, .report_close = report_close,
                       .edit_menu = edit_menu};
  services::MenuItems model;
  for (PopupRequestItem& item : items) {
    if (item.separator) {
      model.push_back({services::Separator{}});
      continue;
    }
    pending.callbacks.push_back(std::move(item.action));
    model.push_back({services::Entry{
        .title = item.label.empty() ? nullptr : std::make_shared<const std::string>(std::move(item.label)),
        .role = item.role,
        .command = static_cast<std::uint32_t>(pending.callbacks.size()),
        .enabled = item.enabled,
        .shortcut = role_shortcut(item.role)}});
  }
  pending.items = std::make_shared<const services::MenuItems>(std::move(model));
  if (const w::Hwnd main = surface.window_cell->get()) queue_popup(surface, main, std::move(pending));
}

void run_edit_action(surface::Surface& surface, view::View& view, std::uint8_t action) {
  if (action >= kEditActionNames.size()) return;
  if (action == 2 && view.text_field) {
    text_input::paste_into_field(surface, view);
    return;
  }
  surface::send_engine_event(surface, view.node_id, records::EventKind::EditAction,
                             records::FieldList{{{"action", std::string(kEditActionNames[action])}}});
}

namespace {

// Ends the edit menu being tracked (a failure is of no consequence).
void end_tracked_edit_menu(surface::Surface& surface) {
  if (surface.menus && surface.menus->edit_menu_open) (void)wm::end_menu();
}

}  // namespace

void close_edit_menu(surface::Surface& surface) {
  if (!surface.menus) return;
  MenuState& st = *surface.menus;
  if (st.pending && st.pending->edit_menu) {
    st.pending.reset();
    st.popup_icon_loads.clear();
    return;
  }
  end_tracked_edit_menu(surface);
}

view::View* text_field_for_edit_menu(view::View* view) {
  return view != nullptr && view->kind == view::ViewKind::Input && view->text_field ? view : nullptr;
}

void serve_edit_menu_requests(surface::Surface& surface) {
  const auto requests = std::exchange(surface.window_tables.borrow_mut()->edit_menu_requests, {});
  for (const mount::WindowTables::EditMenuRequest& request : requests) {
    if (request.view) {
      show_edit_menu(surface, *request.view, request.x, request.y, request.actions);
    } else {
      close_edit_menu(surface);
    }
  }
}

void show_edit_menu(surface::Surface& surface, view::View& view, float x, float y,
                    std::span<const std::uint8_t> actions) {
  end_tracked_edit_menu(surface);
  std::vector<PopupRequestItem> items;
  const view::ViewRef held(&view);
  for (std::uint8_t code = 0; code < kEditActionNames.size(); ++code) {
    if (std::ranges::find(actions, code) == actions.end()) continue;
    items.push_back({.role = static_cast<std::uint8_t>(kRoleCut + code),
                     .action = [held, code](surface::Surface& s, std::uint32_t) { run_edit_action(s, *held, code); }});
  }
  if (items.empty()) return;
  // A view of a further window: its point over the main window's client
  // area, through the screen.
  std::array<float, 2> at{x, y};
  const w::Hwnd main = surface.window_cell->get();
  const w::Hwnd own = app_window::hwnd_for_view(surface, view);
  if (main && own && own != main) {
    std::uint32_t dpi = w::get_dpi_for_window(main);
    if (dpi == 0) dpi = 96;
    const double scale = dpi / 96.0;
    const w::Point screen = w::client_to_screen(
        own, {static_cast<std::int32_t>(std::round(x * scale)), static_cast<std::int32_t>(std::round(y * scale))});
    const w::Point client = w::screen_to_client(main, screen);
    at = {static_cast<float>(client.x / scale), static_cast<float>(client.y / scale)};
  }
  request_popup(surface, std::move(items), at, false, false, true);
}

void queue_popup(surface::Surface& surface, w::Hwnd hwnd, PendingPopup pending) {
  std::vector<std::string> sources;
  if (pending.items) collect_icon_sources(*pending.items, sources);
  MenuState& st = menu_state(surface);
  st.pending = std::move(pending);
  if (sources.empty()) {
    post_show(hwnd);
    return;
  }
  // The menu shows once every icon is in the cache, or after 100 ms; the
  // show handler takes the request, so the later post finds nothing.
  const std::uint32_t side = small_icon_size(hwnd);
  auto waiting = std::make_shared<std::size_t>(sources.size());
  std::vector<IconLoad> loads;
  for (const std::string& source : sources) {
    auto done = [waiting, hwnd](std::variant<view::IconImage, std::string>) {
      if (--*waiting == 0) post_show(hwnd);
    };
    if (IconLoad load = start_icon_load(surface, source, side, std::move(done))) loads.push_back(std::move(load));
  }
  menu_state(surface).popup_icon_loads = std::move(loads);
  if (*waiting == 0) return;
  if (!timer::start(kIconWaitMs, [hwnd] { post_show(hwnd); })) {
    QEL_WARN(kImageLogTarget, fmt::runtime(kTimerFailed));
  }
}

void show_pending_popup(surface::Surface& surface, w::Hwnd hwnd) {
  std::optional<PendingPopup> taken = std::exchange(menu_state(surface).pending, std::nullopt);
  if (!taken || !taken->items) return;
  PendingPopup request = std::move(*taken);
  auto made = wm::create_popup_menu();
  if (!made) return;
  CommandTable commands;
  std::vector<PendingIcon> icons;
  build_menu(*made, *request.items, role_labels(surface), commands, &icons, true);
  // The warmed icons complete at once and draw before the menu shows.
  const std::vector<IconLoad> icon_loads = load_menu_icons(surface, hwnd, std::move(icons));
  menu_state(surface).popup_icon_loads.clear();
  const w::Point at = request.position ? client_point_on_screen(hwnd, *request.position) : w::get_cursor_pos();
  (void)w::set_foreground_window(hwnd);
  {
    MenuState& st = menu_state(surface);
    st.popup_open = true;
    st.edit_menu_open = request.edit_menu;
  }
  const std::uint32_t flags =
      wm::TPM_RETURNCMD | wm::TPM_RIGHTBUTTON | (request.right_align ? wm::TPM_RIGHTALIGN : 0u);
  const auto chosen = wm::track_popup_menu(*made, flags, at.x, at.y, hwnd);
  {
    MenuState& st = menu_state(surface);
    st.popup_open = false;
    st.edit_menu_open = false;
  }
  (void)wm::destroy_menu(*made);
  if (chosen) {
    if (const std::optional<MenuCommand> command = commands.lookup(*chosen)) {
      const std::uint32_t n = command->command;
      if (n >= 1 && n <= request.callbacks.size()) {
        if (request.callbacks[n - 1]) request.callbacks[n - 1](surface, n);
      } else {
        chrome::perform_menu_item(surface, hwnd, n, command->role);
      }
    }
  }
  if (request.report_close && !std::exchange(menu_state(surface).closed_by_request, false)) {
    surface::send_engine_event(surface, records::kRootNode, records::EventKind::Menu,
                               records::FieldList{{{std::string(kMenuIdField), 0.0}, {std::string(kMenuClosedField), true}}});
  }
}

void close_popup_menu(surface::Surface& surface) {
  MenuState& st = menu_state(surface);
  if (st.pending) {
    st.pending.reset();
    st.popup_icon_loads.clear();
    return;
  }
  if (st.popup_open) {
    st.closed_by_request = true;
    (void)wm::end_menu();
  }
}

}  // namespace qel_platform_windows::menu
