#include "qel_platform_windows/popup/overlay_drawing.h"
#include "qel_platform_windows/app_window/app_windows.h"

#include "qel_platform_windows/app/run_state.h"
#include "qel_platform_windows/native/host.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "os/window/appearance.h"
#include "os/window/input.h"
#include "os/window/links.h"
#include "os/window/queue.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/records/element_event.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/composition.h"
#include "qel_platform_windows/app_window/repaint.h"
#include "qel_platform_windows/app_window/window_commands.h"
#include "qel_platform_windows/app_window/window_helpers.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/dialogs/dialogs.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/navigation/navigation.h"
#include "qel_platform_windows/app_window/foreground.h"
#include "qel_platform_windows/quit_request/quit_request.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/screens/screens.h"
#include "qel_platform_windows/shell/attributes.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/window/icons.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/window/non_client.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_platform_windows/window_state/placement.h"
#include "qel_platform_windows/window_state/state.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::app_window {

namespace w = os::window;
namespace messages = qel_core::messages;

namespace {

bool is_top_level(w::Hwnd hwnd) {
  return hwnd && (static_cast<uint32_t>(w::get_window_long(hwnd, w::GWL_STYLE)) & w::WS_CHILD) == 0;
}

// The owner window of `parent`: 1 is the main window (unless it is a child
// window), another id a window of the list; none for an id no window has.
std::optional<w::Hwnd> owner_of(surface::Surface& surface, std::optional<uint32_t> parent) {
  if (!parent) return std::nullopt;
  if (*parent == qel_core::records::kRootNode) {
    const w::Hwnd main = surface.window_cell->get();
    if (!is_top_level(main)) return std::nullopt;
    return main;
  }
  if (AppWindowRef owner = window_record_by_id(surface, *parent)) return owner->hwnd;
  return std::nullopt;
}

std::u16string title_of(surface::Surface& surface, const qel_core::style::WindowAttributes* attributes) {
  if (attributes != nullptr && attributes->title) return qel_util::utf::utf8_to_utf16_lossy(*attributes->title);
  const w::Hwnd main = surface.window_cell->get();
  std::u16string title = main ? w::get_window_text(main) : std::u16string();
  // As a 256-unit buffer holds it.
  if (title.size() > 255) title.resize(255);
  return title;
}

// Centred over the owner's visible frame, on the owner's screen; on the
// window's screen when the owner's frame or screen cannot be found.
void center_over_owner(w::Hwnd hwnd, w::Hwnd owner, float width, float height,
                       std::optional<screens::DisplayId> display) {
  std::optional<screens::LogicalRect> area;
  if (const std::optional<w::Rect> visible = window_state::visible_bounds(owner)) {
    screens::CacheRef cache;
    if (const screens::ScreenEntry* screen = screens::for_window(cache.entries(), owner, *visible)) {
      area = screens::to_logical(*screen, *visible);
    }
  }
  window_state::place_on_screen(hwnd, width, height, std::nullopt, area, area ? std::nullopt : display);
}

void place_initially(w::Hwnd hwnd, const messages::OpenWindowRecord& open, std::optional<w::Hwnd> owner) {
  const messages::WindowOptions& options = open.options;
  if (open.placement) {
    const messages::WindowPlacementRecord& p = *open.placement;
    window_state::apply_placement(hwnd, {{p.x, p.y, p.width, p.height}, static_cast<window_state::WindowMode>(p.mode)});
    return;
  }
  if (options.default_mode) window_state::set_mode(hwnd, static_cast<window_state::WindowMode>(*options.default_mode));
  float width = kDefaultWidth;
  float height = kDefaultHeight;
  if (options.default_size && options.default_size->width >= 1 && options.default_size->height >= 1) {
    width = options.default_size->width;
    height = options.default_size->height;
  }
  using Kind = messages::WindowPosition::Kind;
  const bool dialog = options.kind == static_cast<uint8_t>(shell::WindowKind::Dialog);
  const std::optional<Kind> position =
      options.default_position ? std::optional(options.default_position->kind) : std::nullopt;
  if (position == Kind::At) {
    window_state::place_on_screen(hwnd, width, height,
                                  window_state::LogicalPoint{options.default_position->x, options.default_position->y},
                                  std::nullopt, options.display);
  } else if ((position == Kind::ParentCenter || (!position && dialog)) && owner) {
    center_over_owner(hwnd, *owner, width, height, options.display);
  } else if (position || options.display) {
    window_state::place_on_screen(hwnd, width, height, std::nullopt, std::nullopt, options.display);
  } else {
    window_state::set_logical_content_size(hwnd, width, height);
    window_state::ensure_on_screen(hwnd, width, height);
  }
}

// Once the engine has handled everything queued before the window opened,
// the window may show its first frame.
void arm_first_show(surface::Surface& surface, w::Hwnd hwnd) {
  {
    auto handle = surface.engine_handle.borrow();
    if (*handle) {
      (void)(*handle)->sender.send(messages::Settle{
          [hwnd](const messages::SettleReport&) { (void)w::post_message(hwnd, window::MSG_WINDOW_STATE, 0, 0); }});
    }
  }
  (void)w::set_timer(hwnd, kFirstShowTimer, kFirstShowMs, nullptr);
}

void open_window(surface::Surface& surface, uint32_t window_id, const view::ViewRef& view,
                 const messages::WindowCommand& request) {
  if (!view) {
    QEL_WARN(kLogTarget, fmt::runtime(kNoView), window_id);
    return;
  }
  if (window_record_by_id(surface, window_id)) return;
  // The element must still be mounted. Its view is not under its parent's:
  // a modal element's view is kept out of its parent's tree (it is shown
  // as a layer or, here, as a window).
  {
    const auto state = surface.mount_table.borrow();
    const auto it = state->views.find(window_id);
    if (it == state->views.end() || it->second != view) return;
  }
  if (view->parent() != nullptr) view::remove_from_parent(*view);
  const messages::OpenWindowRecord open = request.open ? *request.open : messages::OpenWindowRecord{};
  const messages::WindowOptions& options = open.options;
  const auto kind = static_cast<shell::WindowKind>(std::min<uint8_t>(options.kind, messages::kWindowKindCount - 1));

  const qel_core::style::WindowAttributes none;
  const qel_core::style::WindowAttributes& attributes = request.attributes ? *request.attributes : none;
  const std::u16string title = title_of(surface, request.attributes.get());
  const shell::ResolvedAttributes resolved = shell::resolve_attributes(attributes, kind);
  const std::optional<w::Hwnd> owner = owner_of(surface, open.parent);

  window::init_ui_thread();
  const shell::WindowStyles styles = shell::window_styles(resolved, kind, owner.has_value());
  auto data = std::make_shared<WindowData>();
  data->kind = WindowKind::Secondary;
  data->window_id = window_id;
  data->surface = surface::surface_for_window(surface.key);
  data->window_kind = kind;
  data->attributes = resolved;
  data->render = std::make_shared<render::WindowRender>();
  auto slot = std::make_unique<WindowDataRef>(data);
  auto created = w::create_window({.ex_style = styles.ex_style,
                                   .class_name = std::u16string(window::kAppWindowClass),
                                   .title = title,
                                   .style = styles.style,
                                   .x = w::CW_USEDEFAULT,
                                   .y = w::CW_USEDEFAULT,
                                   .width = w::CW_USEDEFAULT,
                                   .height = w::CW_USEDEFAULT,
                                   .parent = owner.value_or(w::Hwnd{}),
                                   .menu = {},
                                   .create_param = slot.get()});
  if (data->created) (void)slot.release();
  if (!created) {
    QEL_ERROR(kLogTarget, fmt::runtime(kCannotCreate), os::system_message(created.error()));
    return;
  }
  const w::Hwnd hwnd = *created;
  if ((styles.ex_style & w::WS_EX_LAYERED) != 0) (void)w::set_layered_window_attributes(hwnd, 0, 255, w::LWA_ALPHA);
  attach_composition(hwnd, resolved, *data->render);

  auto record = std::make_shared<AppWindow>();
  record->owner = owner;
  record->root_view = view;
  record->hwnd = hwnd;
  record->render = data->render;
  record->window_id = window_id;
  record->modal = owner.has_value() && options.modal;
  install_app_window_repaint_hook(*view, record);
  surface.app_windows.borrow_mut()->push_back(record);
  {
    auto tables = surface.window_tables.borrow_mut();
    if (!mount::is_window_root(*tables, window_id)) tables->window_roots.push_back(window_id);
    navigation::window_opened(*tables, *view);
  }

  shell::apply_attributes(surface, hwnd, nullptr, resolved);
  (void)window::set_icons(hwnd, surface.icon_path);
  place_initially(hwnd, open, owner);
  record->placed = true;
  menu::install_menu_bar(surface, hwnd);
  disable_modal_owner(surface, *record);
  const w::Rect client = w::get_client_rect(hwnd);
  apply_client_size(surface, *record, std::max(client.width(), 0), std::max(client.height(), 0));
  arm_first_show(surface, hwnd);
}

// A window whose element's view was released closes.
void close_released_windows(surface::Surface& surface) {
  std::vector<AppWindowRef> gone;
  {
    const auto state = surface.mount_table.borrow();
    auto windows = surface.app_windows.borrow_mut();
    for (auto it = windows->begin(); it != windows->end();) {
      if (!state->views.contains((*it)->window_id)) {
        gone.push_back(std::move(*it));
        it = windows->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const AppWindowRef& window : gone) close_window(surface, *window);
}

bool owner_kept_by_another(surface::Surface& surface, const AppWindow& window, w::Hwnd owner) {
  const auto windows = surface.app_windows.borrow();
  for (const AppWindowRef& other : *windows) {
    if (other.get() == &window || other->closed || other->hidden) continue;
    const WindowDataRef data = window_data_of(other->hwnd);
    if (data && data->disabled_owner == owner) return true;
  }
  return false;
}

}  // namespace

AppWindowRef window_record_by_id(surface::Surface& surface, uint32_t window_id) {
  const auto windows = surface.app_windows.borrow();
  for (const AppWindowRef& window : *windows) {
    if (window->window_id == window_id) return window;
  }
  return nullptr;
}

view::ViewRef window_by_id(surface::Surface& surface, uint32_t window_id) {
  if (window_id == qel_core::records::kRootNode) return surface.root_view;
  if (AppWindowRef window = window_record_by_id(surface, window_id)) return window->root_view;
  return {};
}

view::Vec2 window_root_size(surface::Surface& surface, const view::View& root) {
  if (root.frame.width > 0 && root.frame.height > 0) return {root.frame.width, root.frame.height};
  if (&root == surface.root_view.get()) {
    return {surface.environment.window_size.width, surface.environment.window_size.height};
  }
  const auto windows = surface.app_windows.borrow();
  for (const AppWindowRef& window : *windows) {
    if (window->root_view.get() != &root) continue;
    if (window->content_size) return {window->content_size->first, window->content_size->second};
    const float scale = window->scale > 0 ? window->scale : 1;
    return {static_cast<float>(window->client_width) / scale, static_cast<float>(window->client_height) / scale};
  }
  return {root.frame.width, root.frame.height};
}

std::optional<RootWindow> window_for_root(surface::Surface& surface, uint32_t root_id) {
  if (root_id == qel_core::records::kRootNode) {
    const w::Hwnd hwnd = surface.window_cell->get();
    if (!hwnd || !surface.root_view) return std::nullopt;
    return RootWindow{surface.root_view, hwnd, render::window_scale(hwnd)};
  }
  AppWindowRef window = window_record_by_id(surface, root_id);
  if (!window || window->closed || !window->hwnd || !window->root_view) return std::nullopt;
  return RootWindow{window->root_view, window->hwnd, render::window_scale(window->hwnd)};
}

w::Hwnd hwnd_for_view(surface::Surface& surface, view::View& v) {
  view::View* top = &v;
  while (top->parent() != nullptr) top = top->parent();
  if (top->node_id != qel_core::records::kRootNode) {
    if (AppWindowRef window = window_record_by_id(surface, top->node_id)) return window->hwnd;
  }
  return surface.window_cell->get();
}

std::optional<w::Hwnd> dialog_owner(surface::Surface& surface) {
  std::vector<w::Hwnd> further;
  {
    const auto windows = surface.app_windows.borrow();
    for (const AppWindowRef& window : *windows) {
      if (window->hwnd && !window->closed) further.push_back(window->hwnd);
    }
  }
  const w::Hwnd foreground = w::get_foreground_window();
  for (const w::Hwnd hwnd : further) {
    if (hwnd == foreground && w::is_window_visible(hwnd)) return hwnd;
  }
  if (const w::Hwnd main = surface.window_cell->get()) {
    w::Hwnd root = w::get_ancestor(main, w::GA_ROOT);
    if (!root) root = main;
    if (w::is_window_visible(root)) return root;
  }
  for (const w::Hwnd hwnd : further) {
    if (w::is_window_visible(hwnd)) return hwnd;
  }
  return std::nullopt;
}

void disable_modal_owner(surface::Surface& surface, AppWindow& window) {
  if (!window.modal || !window.owner) return;
  const WindowDataRef data = window_data_of(window.hwnd);
  if (!data) return;
  const w::Hwnd owner = *window.owner;
  if (owner_kept_by_another(surface, window, owner)) {
    data->disabled_owner = owner;
    return;
  }
  if (!w::is_window_enabled(owner)) return;
  const bool recorded = data->disabled_owner == owner;
  data->disabled_owner = owner;
  if (!recorded) (void)w::enable_window(owner, false);
}

void release_modal_owner(surface::Surface& surface, AppWindow& window) {
  const WindowDataRef data = window_data_of(window.hwnd);
  if (!data) return;
  const std::optional<w::Hwnd> owner = std::exchange(data->disabled_owner, std::nullopt);
  if (!owner) return;
  if (owner_kept_by_another(surface, window, *owner)) return;
  (void)w::enable_window(*owner, true);
}

void hide_window(surface::Surface& surface, uint32_t window_id, uint8_t reason) {
  AppWindowRef window = window_record_by_id(surface, window_id);
  if (!window || window->hidden) return;
  window->hidden = true;
  release_modal_owner(surface, *window);
  (void)w::show_window(window->hwnd, w::SW_HIDE);
  send_window_event(surface, window_id, qel_core::records::WindowEvent::kHidden, reason);
  release_owned_windows(surface, window->hwnd, true);
}

void release_owned_windows(surface::Surface& surface, w::Hwnd owner, bool hide) {
  // Taken out first: hiding changes what the list holds.
  std::vector<AppWindowRef> owned;
  {
    const auto windows = surface.app_windows.borrow();
    for (const AppWindowRef& window : *windows) {
      if (window->owner == owner) owned.push_back(window);
    }
  }
  for (const AppWindowRef& window : owned) {
    if (hide) {
      hide_window(surface, window->window_id, kHiddenWithOwner);
    } else {
      release_owned_windows(surface, window->hwnd, false);
    }
    window->owner.reset();
    if (w::is_window(window->hwnd)) (void)w::set_window_long(window->hwnd, w::GWLP_HWNDPARENT, 0);
  }
}

void close_window(surface::Surface& surface, AppWindow& window) {
  window.closed = true;
  release_modal_owner(surface, window);
  // Destroying an owner destroys the windows it owns: they are let go first.
  release_owned_windows(surface, window.hwnd, !window.hidden);
  (void)w::kill_timer(window.hwnd, kFirstShowTimer);
  (void)w::kill_timer(window.hwnd, kStateTimer);
  // Its dialogs are answered and gone before the window is.
  dialogs::dismiss_window_dialogs(surface, window.window_id);
  {
    auto tables = surface.window_tables.borrow_mut();
    std::erase(tables->window_roots, window.window_id);
    tables->focused_views.erase(window.window_id);
  }
  // The view tree no longer belongs to a window.
  if (window.root_view) view::set_repaint_hook(*window.root_view, {});
  if (window.render) {
    render::drop_target(*window.render);
    window.render->pending = {};
    window.render->hosts = {};
  }
  native::forget_window(surface, window.hwnd);
  if (w::is_window(window.hwnd)) (void)w::destroy_window(window.hwnd);
}

void close_all_windows(surface::Surface& surface) {
  std::vector<AppWindowRef> windows = std::exchange(*surface.app_windows.borrow_mut(), {});
  for (const AppWindowRef& window : windows) close_window(surface, *window);
}

void first_show(surface::Surface& surface, AppWindow& window) {
  (void)w::kill_timer(window.hwnd, kFirstShowTimer);
  if (window.first_show != kNotShown) return;
  if (window.closed) {
    window.first_show = kShown;
    return;
  }
  window.first_show = kShowing;
  if (!window.hidden) {
    // The first frame shows the latest content. The drain may close the
    // window, or close it and open another under the same id: the show
    // then ends with nothing shown.
    surface::drain_surface_events(surface);
    const AppWindowRef again = window_record_by_id(surface, window.window_id);
    if (window.closed || again.get() != &window || !w::is_window(window.hwnd)) {
      window.first_show = kShown;
      return;
    }
  }
  if (!window.hidden) {
    // Drawn before it shows, so that it never shows empty.
    render::render_window_frame(*window.render, window.hwnd, *window.root_view,
                                background_colour(surface, window.window_id), &surface.shader_views, surface.key);
    const WindowDataRef data = window_data_of(window.hwnd);
    const bool activate = window.focus_when_shown && data && data->attributes.focusable;
    (void)w::show_window(window.hwnd, activate ? w::SW_SHOW : w::SW_SHOWNOACTIVATE);
    apply_pending_mode(window.hwnd);
    if (activate && w::set_foreground_window(window.hwnd)) note_foreground(window.hwnd);
  }
  window.first_show = kShown;
  render_app_window(surface, window);
  // The first state after the first show is always sent.
  report_window_state(surface, window.window_id);
}

void apply_client_size(surface::Surface& surface, AppWindow& window, int32_t width, int32_t height) {
  if (!window.placed || !window.root_view) return;
  window.client_width = width;
  window.client_height = height;
  window.scale = window_state::window_dpi(window.hwnd) / 96.0f;
  // Minimised: the size is kept, the engine keeps the last one.
  if (width == 0 || height == 0) return;
  const std::pair<float, float> size{static_cast<float>(width) / window.scale,
                                     static_cast<float>(height) / window.scale};
  if (window.content_size == size) return;
  window.content_size = size;
  (void)report_window_metrics(surface, window.window_id, window.metrics, size.first, size.second, WindowInsets{});
}

void render_live_resize(surface::Surface& surface, uint32_t window_id, const w::Rect& rect, bool is_client_rect) {
  AppWindowRef window = window_record_by_id(surface, window_id);
  if (!window || window->first_show != kShown || w::is_zoomed(window->hwnd)) return;
  const WindowDataRef data = window_data_of(window->hwnd);
  if (!data || data->full_screen) return;
  w::Rect client = rect;
  if (!is_client_rect) {
    const window_state::FrameInsets t = window::non_client_thickness(window->hwnd);
    client = {rect.left + t.left, rect.top + t.top, rect.right - t.right, rect.bottom - t.bottom};
  }
  const int32_t width = std::max(client.right - client.left, 0);
  const int32_t height = std::max(client.bottom - client.top, 0);
  const bool grows = static_cast<uint32_t>(width) >= static_cast<uint32_t>(window->client_width) &&
                     static_cast<uint32_t>(height) >= static_cast<uint32_t>(window->client_height);
  const bool changed = width != window->client_width || height != window->client_height;
  if (!grows || !changed) return;
  window->live_resize_mark.reset();
  apply_client_size(surface, *window, width, height);
  render_app_window(surface, *window);
  const render::WindowTarget* target = window->render ? window->render->target.get() : nullptr;
  if (target && target->drawn && target->width == static_cast<uint32_t>(width) &&
      target->height == static_cast<uint32_t>(height)) {
    window->live_resize_mark = std::pair{width, height};
  }
}

void fill_resized_background(surface::Surface& surface, uint32_t window_id, w::Hwnd hwnd) {
  if (const uint32_t colour = background_colour(surface, window_id); colour != 0) fill_background(hwnd, colour);
}

void render_app_window(surface::Surface& surface, AppWindow& window) {
  if (!is_drawable(window.hwnd) || !window.root_view || surface.mount_table.is_borrowed()) return;
  const render::FrameReport report =
      render::render_window_frame(*window.render, window.hwnd, *window.root_view,
                                background_colour(surface, window.window_id), &surface.shader_views, surface.key);
  popup::draw_overlays(surface);
  if (report.presented && surface.frame_hook) surface.frame_hook();
}

void quit_now(surface::Surface& surface) {
  (void)quit_request::end_hold(surface);
  post_destroy_main(surface);
  w::post_quit_message(0);
}

void post_destroy_main(surface::Surface& surface) {
  if (const w::Hwnd main = surface.window_cell->get()) (void)w::post_message(main, window::MSG_DESTROY_WINDOW, 0, 0);
}

void handle_request(surface::Surface& surface, uint32_t window_id, const view::ViewRef& view,
                    const messages::WindowCommand& request) {
  if (window_id == qel_core::records::kRootNode) {
    if (menu::handle_desktop_request(surface, surface.window_cell->get(), request)) return;
    if (quit_request::handle_quit_request_command(surface, request)) return;
    if (request.form == messages::kQuitForm) {
      quit_now(surface);
    } else if (request.form == messages::kRestartForm) {
      // Outside an application run there is nothing to start again.
      if (app::request_restart()) quit_now(surface);
    } else if (request.form == messages::kWindowRequestForm && !apply_command(surface.window_cell->get(), request)) {
      post_destroy_main(surface);
    }
    return;
  }
  if (request.form == messages::kOpenWindowForm) {
    open_window(surface, window_id, view, request);
    return;
  }
  AppWindowRef window = window_record_by_id(surface, window_id);
  if (!window) {
    QEL_DEBUG(kLogTarget, fmt::runtime(kNoWindowFor), window_id);
    return;
  }
  switch (request.form) {
    case messages::kSetAttributesForm:
      if (request.attributes) shell::set_attributes(surface, window->hwnd, *request.attributes);
      return;
    case messages::kWindowRequestForm:
      switch (request.inner) {
        case messages::kShowWindow:
        case messages::kFocusWindow:
          window->hidden = false;
          window->closed = false;
          disable_modal_owner(surface, *window);
          if (window->first_show == kShown) {
            (void)apply_command(window->hwnd, request);
          } else if (request.inner == messages::kFocusWindow) {
            window->focus_when_shown = true;
          }
          return;
        case messages::kHideWindow:
          window->hidden = true;
          window->focus_when_shown = false;
          release_modal_owner(surface, *window);
          (void)w::show_window(window->hwnd, w::SW_HIDE);
          release_owned_windows(surface, window->hwnd, true);
          return;
        case messages::kCloseWindow: hide_window(surface, window_id, 0); return;
        default: (void)apply_command(window->hwnd, request); return;
      }
    case messages::kPopupMenuForm:
    case messages::kClosePopupMenuForm: (void)menu::handle_desktop_request(surface, window->hwnd, request); return;
    default:
      // The other forms are the main window's.
      return;
  }
}

void serve_window_requests(surface::Surface& surface) {
  std::vector<mount::WindowTables::WindowRequest> requests =
      std::exchange(surface.window_tables.borrow_mut()->window_requests, {});
  for (const auto& request : requests) {
    if (request.command) handle_request(surface, request.window, request.view, *request.command);
  }
  if (!surface.app_windows.borrow()->empty()) close_released_windows(surface);
}

}  // namespace qel_platform_windows::app_window
