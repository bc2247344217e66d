/*
 * Lays partial attribute requests over a full record and brings a Win32 window in line with it.
 * For a live window set_attributes merges the request with the window's record, then
 * apply_attributes compares old and new values and runs its numbered steps, several of which are
 * skipped when nothing they depend on changed. The record in WindowData takes the new values only
 * after those steps, so code called from them sees the old ones unless the record is swapped for
 * the call. Taskbar state is kept in WindowData too, because the shell can make a button later and
 * reapply_taskbar_state must then send it again.
 */
#include "qel_platform_windows/shell/attributes.h"
#include "qel_platform_windows/shell/pass_through.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "os/tray/taskbar.h"
#include "os/tray/tray_values.h"
#include "os/utf.h"
#include "os/window/appearance.h"
#include "os/window/links.h"
#include "os/window/menu.h"
#include "os/window/menu_values.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/chrome/frame.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/window/non_client.h"
#include "qel_platform_windows/window_state/placement.h"
#include "qel_platform_windows/window_state/state.h"
#include "qel_util/log.h"

namespace qel_platform_windows::shell {

namespace {

namespace w = os::window;
namespace style = qel_core::style;
namespace taskbar = os::tray::taskbar;

// The style bits the attributes own; the others stay as they are.
constexpr uint32_t kOwnedStyle = w::WS_POPUP | w::WS_CAPTION | w::WS_SYSMENU | w::WS_THICKFRAME | w::WS_MINIMIZEBOX |
                                 w::WS_MAXIMIZEBOX;
// WS_EX_TOPMOST is not in this mask: apply_level changes it through set_window_pos, and
// apply_styles carries it over as it finds it.
constexpr uint32_t kOwnedExStyle = w::WS_EX_NOACTIVATE | w::WS_EX_LAYERED | w::WS_EX_APPWINDOW |
                                   w::WS_EX_TOOLWINDOW | w::WS_EX_TRANSPARENT | w::WS_EX_DLGMODALFRAME;
// The DPI of 100% scaling on Windows. Size limits are given in units of this DPI and multiplied by
// window DPI / 96 before use.
constexpr uint32_t kAttributesBaseDpi = 96;

// Pointer events keywords.
constexpr uint8_t kPointerEventsAuto = 0;
constexpr uint8_t kPointerEventsNone = 1;
// Also the upper bound merge_attributes tests against, so a new keyword above it has to move that
// check.
constexpr uint8_t kPointerEventsBoxNone = 2;

// The lists run in the order of the WindowKind values: Normal, Dialog, Panel, Popup, Overlay. A
// Popup has index 3, so it comes out frameless, not resizable, closing on blur and at level
// Floating.
ResolvedAttributes defaults_for(WindowKind kind) {
  const auto index = static_cast<size_t>(kind);
  // The index is used without a range check, so a new kind needs an entry in each list below and
  // in kLevels.
  const auto pick = [index](std::initializer_list<bool> per_kind) { return std::data(per_kind)[index]; };
  // Fields not assigned below, such as the size limits, backdrop and progress, keep the initial
  // values of ResolvedAttributes.
  ResolvedAttributes r;
  r.frameless = pick({false, false, false, true, true});
  r.resizable = pick({true, true, true, false, false});
  r.movable = r.closable = r.focusable = r.shadow = pick({true, true, true, true, false});
  r.minimizable = r.maximizable = r.taskbar = pick({true, false, false, false, false});
  r.activate = pick({true, true, false, true, false});
  r.close_on_press = true;
  r.close_on_escape = pick({false, true, false, true, false});
  r.close_on_blur = pick({false, false, false, true, false});
  constexpr WindowLevel kLevels[] = {WindowLevel::Normal, WindowLevel::Normal, WindowLevel::Floating,
                                     WindowLevel::Floating, WindowLevel::AboveDock};
  r.level = kLevels[index];
  r.transparent = kind == WindowKind::Overlay;
  r.ignore_pointer = kind == WindowKind::Overlay;
  return r;
}

// A flag byte has three meanings: 0 is false, 1 is true, and any other value means the request
// does not give the flag, so the field keeps what it had.
void take_flag(bool& field, uint8_t given) {
  if (given == 0 || given == 1) field = given == 1;
}

// These kinds get WS_EX_TOOLWINDOW, which keeps a window out of the taskbar unless window_styles
// replaces it with WS_EX_APPWINDOW.
bool is_tool_kind(WindowKind kind) {
  return kind == WindowKind::Panel || kind == WindowKind::Popup || kind == WindowKind::Overlay;
}

// Windows has a single topmost band, so Floating and AboveDock end up in the same one.
bool is_topmost_level(WindowLevel level) { return level == WindowLevel::Floating || level == WindowLevel::AboveDock; }

// Step 2: the styles; true when either changed.
void apply_styles(w::Hwnd hwnd, app_window::WindowData& data, const ResolvedAttributes& next) {
  // The owner is read from the live window because an owned window gets no taskbar button by
  // default; window_styles then needs WS_EX_APPWINDOW to give it one.
  const bool has_owner = static_cast<bool>(w::get_window(hwnd, w::GW_OWNER));
  const WindowStyles bits = window_styles(next, data.window_kind, has_owner);
  const auto style = static_cast<uint32_t>(w::get_window_long(hwnd, w::GWL_STYLE));
  const auto ex_style = static_cast<uint32_t>(w::get_window_long(hwnd, w::GWL_EXSTYLE));
  // Clearing the owned bits first lets a flag be turned off, while bits outside the mask survive.
  // A visible WS_OVERLAPPEDWINDOW made not resizable keeps WS_VISIBLE and loses WS_THICKFRAME and
  // WS_MAXIMIZEBOX.
  uint32_t new_style = (style & ~kOwnedStyle) | bits.style;
  uint32_t new_ex = (ex_style & ~kOwnedExStyle) | bits.ex_style;
  // Box-none click-through toggles WS_EX_TRANSPARENT itself as the pointer
  // moves.
  if (next.box_none) new_ex |= ex_style & w::WS_EX_TRANSPARENT;
  if (data.full_screen) {
    // The frame comes back when the window leaves full screen.
    data.full_screen->style_bits = bits.style;
    // Only the frame bits wait for the end of full screen; a changed extended style is still
    // written below.
    new_style = style;
  }
  // Leaving here avoids SWP_FRAMECHANGED, which makes the system compute the frame again even when
  // the bits are equal.
  if (new_style == style && new_ex == ex_style) return;
  std::optional<w::Rect> client;
  // A visible window keeps its outer rectangle instead, and its client area takes up the
  // difference. The size has to be read before the styles change.
  if (!w::is_window_visible(hwnd) && !w::is_zoomed(hwnd) && !w::is_iconic(hwnd)) {
    const w::Rect c = w::get_client_rect(hwnd);
    client = w::Rect{0, 0, std::max(c.width(), 1), std::max(c.height(), 1)};
  }
  (void)w::set_window_long(hwnd, w::GWL_STYLE, new_style);
  (void)w::set_window_long(hwnd, w::GWL_EXSTYLE, new_ex);
  // A window that has just become layered is not drawn until its layer attributes are set, so it
  // gets full opacity (255) here. This is done on the change alone, which leaves the attributes of
  // an already layered window untouched.
  if ((new_ex & w::WS_EX_LAYERED) != 0 && (ex_style & w::WS_EX_LAYERED) == 0) {
    (void)w::set_layered_window_attributes(hwnd, 0, 255, w::LWA_ALPHA);
  }
  (void)w::set_window_pos(hwnd, {}, 0, 0, 0, 0,
                          w::SWP_FRAMECHANGED | w::SWP_NOACTIVATE | w::SWP_NOZORDER | w::SWP_NOMOVE | w::SWP_NOSIZE);
  // The thickness is measured after SWP_FRAMECHANGED, so it is that of the new frame. With insets
  // of 8 on the left and right, a client 800 wide needs a window 816 wide.
  if (client) {
    // A hidden window keeps its client size across the new frame.
    const window_state::FrameInsets t = window::non_client_thickness(hwnd);
    const int32_t width = std::max(client->width() + t.left + t.right, 0);
    const int32_t height = std::max(client->height() + t.top + t.bottom, 0);
    (void)w::set_window_pos(hwnd, {}, 0, 0, width, height, w::SWP_NOACTIVATE | w::SWP_NOZORDER | w::SWP_NOMOVE);
  }
}

// Step 5: the client size within the limits, for a restored window.
void apply_size_limits(w::Hwnd hwnd, const app_window::WindowData& data, const ResolvedAttributes& next) {
  // In these states the size is not the restored one. The limits still reach the record through
  // the caller.
  if (w::is_zoomed(hwnd) || w::is_iconic(hwnd) || data.full_screen) return;
  // At 144 DPI the scale is 1.5, so a minimum width of 200 becomes 300 pixels.
  const double scale = window_state::window_dpi(hwnd) / static_cast<double>(kAttributesBaseDpi);
  const w::Rect client = w::get_client_rect(hwnd);
  int32_t width = client.width();
  int32_t height = client.height();
  if (next.min_size) {
    width = std::max(width, screens::round_to_i32(next.min_size->width * scale));
    height = std::max(height, screens::round_to_i32(next.min_size->height * scale));
  }
  // The maximum is applied after the minimum and wins a conflict: with a minimum of 600 and a
  // maximum of 500 the width is 500. A maximum that rounds to 0 counts as 1 pixel.
  if (next.max_size) {
    width = std::min(width, std::max(1, screens::round_to_i32(next.max_size->width * scale)));
    height = std::min(height, std::max(1, screens::round_to_i32(next.max_size->height * scale)));
  }
  width = std::max(width, 1);
  height = std::max(height, 1);
  // A window already within its limits is not resized, so no size messages are sent for it.
  if (width != client.width() || height != client.height()) window_state::set_content_size(hwnd, width, height);
}

// Step 6: the stacking level, and whether the system made it so.
void apply_level(w::Hwnd hwnd, WindowLevel level) {
  // Changing the level must not move, resize or activate the window.
  constexpr uint32_t kFlags = w::SWP_NOMOVE | w::SWP_NOSIZE | w::SWP_NOACTIVATE;
  switch (level) {
    // The first call raises the window among its present neighbours, the second puts it into the
    // topmost band.
    case WindowLevel::Floating:
    case WindowLevel::AboveDock:
      (void)w::set_window_pos(hwnd, w::kHwndTop, 0, 0, 0, 0, kFlags);
      (void)w::set_window_pos(hwnd, w::kHwndTopmost, 0, 0, 0, 0, kFlags);
      break;
    case WindowLevel::Normal: (void)w::set_window_pos(hwnd, w::kHwndNoTopmost, 0, 0, 0, 0, kFlags); break;
    // Placing a topmost window at the bottom also takes its topmost status away, so no separate
    // kHwndNoTopmost call is needed.
    case WindowLevel::DesktopIcon: (void)w::set_window_pos(hwnd, w::kHwndBottom, 0, 0, 0, 0, kFlags); break;
  }
  // The results of the calls above are dropped; reading the style bit back tells whether the level
  // was taken. A mismatch is logged and not retried.
  const bool topmost = (w::get_window_long(hwnd, w::GWL_EXSTYLE) & w::WS_EX_TOPMOST) != 0;
  if (topmost != is_topmost_level(level)) {
    QEL_WARN(kLogTarget, fmt::runtime(kLevelDidNotTake), level_name(level), topmost);
  }
}

void warn_taskbar(const os::Error& error) {
  QEL_WARN(kLogTarget, fmt::runtime(kTaskbarFailed), os::system_message(error.hr));
}

}  // namespace

ResolvedAttributes resolve_attributes(const style::WindowAttributes& attributes, WindowKind kind) {
  ResolvedAttributes resolved = defaults_for(kind);
  merge_attributes(resolved, attributes);
  return resolved;
}

void merge_attributes(ResolvedAttributes& r, const style::WindowAttributes& a) {
  if (a.title_bar) r.title_bar = *a.title_bar;
  take_flag(r.frameless, a.frame);
  // The outer optional says whether the request names the field, the inner one whether it has a
  // value. A given but empty size therefore clears the limit, while an absent one leaves it.
  if (a.min_size) r.min_size = *a.min_size;
  if (a.max_size) r.max_size = *a.max_size;
  if (a.aspect_ratio) r.aspect_ratio = *a.aspect_ratio;
  take_flag(r.resizable, a.resizable);
  take_flag(r.movable, a.movable);
  take_flag(r.minimizable, a.minimizable);
  take_flag(r.maximizable, a.maximizable);
  take_flag(r.closable, a.closable);
  take_flag(r.focusable, a.focusable);
  take_flag(r.activate, a.activate);
  take_flag(r.close_on_press, a.close_on_press);
  take_flag(r.close_on_escape, a.close_on_escape);
  take_flag(r.close_on_blur, a.close_on_blur);
  // Takes DesktopIcon as the highest level; a larger byte, such as 9, leaves the level as it was.
  if (a.level <= static_cast<uint8_t>(WindowLevel::DesktopIcon)) r.level = static_cast<WindowLevel>(a.level);
  take_flag(r.taskbar, a.taskbar);
  // Both flags are written together, so a given keyword never leaves the two set at once: 2 sets
  // box_none and clears ignore_pointer, 0 clears both. A byte above 2 touches neither.
  if (a.pointer_events <= kPointerEventsBoxNone) {
    r.ignore_pointer = a.pointer_events == kPointerEventsNone;
    r.box_none = a.pointer_events == kPointerEventsBoxNone;
  }
  take_flag(r.transparent, a.transparent);
  if (a.backdrop <= static_cast<uint8_t>(WindowBackdrop::Hud)) r.backdrop = static_cast<WindowBackdrop>(a.backdrop);
  take_flag(r.shadow, a.shadow);
  if (a.progress) r.progress = *a.progress;
}

WindowStyles window_styles(const ResolvedAttributes& a, WindowKind kind, bool has_owner) {
  WindowStyles s;
  if (a.resizable) {
    s.style |= w::WS_THICKFRAME;
    // Nested on purpose: a record can hold maximizable = true while the window has no maximize
    // box, and the box returns once resizable is set again.
    if (a.maximizable) s.style |= w::WS_MAXIMIZEBOX;
  }
  if (a.minimizable) s.style |= w::WS_MINIMIZEBOX;
  // WS_SYSMENU stays in both forms, so a frameless window also has a system menu whose close item
  // can be enabled or grayed. A resizable frameless window keeps WS_THICKFRAME from above.
  s.style |= a.frameless || a.transparent ? w::WS_POPUP | w::WS_SYSMENU : w::WS_CAPTION | w::WS_SYSMENU;
  if (is_tool_kind(kind)) s.ex_style |= w::WS_EX_TOOLWINDOW;
  if (kind == WindowKind::Dialog && !a.frameless) s.ex_style |= w::WS_EX_DLGMODALFRAME;
  if (!a.focusable) s.ex_style |= w::WS_EX_NOACTIVATE;
  // Layered together with transparent lets mouse input fall through to the windows below.
  // ignore_pointer wins if box_none is set as well.
  if (a.ignore_pointer) {
    s.ex_style |= w::WS_EX_LAYERED | w::WS_EX_TRANSPARENT;
  } else if (a.box_none) {
    s.ex_style |= w::WS_EX_LAYERED;
  }
  // This has to follow the tool-window step, because it takes that bit out again. A plain window
  // without an owner gets its button from the shell and needs no extra bit.
  if (a.taskbar && (has_owner || (s.ex_style & w::WS_EX_TOOLWINDOW) != 0)) {
    s.ex_style = (s.ex_style & ~w::WS_EX_TOOLWINDOW) | w::WS_EX_APPWINDOW;
  }
  return s;
}

std::string_view level_name(WindowLevel level) {
  switch (level) {
    case WindowLevel::Normal: return "Normal";
    case WindowLevel::Floating: return "Floating";
    case WindowLevel::AboveDock: return "AboveDock";
    case WindowLevel::DesktopIcon: return "DesktopIcon";
  }
  // Reached when the value matches none of the cases above.
  return "Normal";
}

// `previous` has to describe what the window has now, since steps are skipped on the strength of
// it. Styles and frame come before the size limits because the client size depends on the frame.
// `next` is not stored here; that is left to the caller.
void apply_attributes(surface::Surface& surface, w::Hwnd hwnd, const ResolvedAttributes* previous,
                      const ResolvedAttributes& next) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (!data) return;
  const ResolvedAttributes* old = previous;
  // 1. What makes the frame be computed again.
  const bool frame_changed = old == nullptr || !(old->title_bar == next.title_bar) ||
                             old->frameless != next.frameless || old->resizable != next.resizable ||
                             old->minimizable != next.minimizable || old->maximizable != next.maximizable;
  // 2. Styles.
  apply_styles(hwnd, *data, next);
  // 3. The click-through list of box-none windows.
  if (next.box_none && (old == nullptr || !old->box_none)) {
    // Registration needs a counted reference, looked up by the surface's key; when none is found
    // the window is not registered. A main window is entered under id 1, others under their own
    // window_id.
    if (surface::SurfaceRef held = surface::surface_for_window(surface.key)) {
      register_pass_through(held, hwnd, data->kind == app_window::WindowKind::Main ? 1 : data->window_id);
    }
  } else if (!next.box_none && old != nullptr && old->box_none) {
    unregister_pass_through(hwnd);
  }
  // 4. The frame, with the menu bar it carries and the title-bar metrics
  // the script lays its own title bar out with.
  if (frame_changed) {
    (void)w::set_window_pos(hwnd, {}, 0, 0, 0, 0,
                            w::SWP_FRAMECHANGED | w::SWP_NOACTIVATE | w::SWP_NOZORDER | w::SWP_NOMOVE | w::SWP_NOSIZE);
    // Both read the window's record, which takes `next` only once every
    // step applied: they see it now.
    const ResolvedAttributes applied = std::exchange(data->attributes, next);
    menu::install_menu_bar(surface, hwnd);
    app_window::report_title_bar_metrics(surface, hwnd);
    // The old record goes back in, so until the caller stores `next` the record again shows the
    // values from before the request.
    data->attributes = applied;
    (void)w::invalidate_rect(hwnd, nullptr, false);
    surface::request_redraw_all(surface);
  }
  // 5. Size limits.
  const bool limits_changed = old == nullptr ? next.min_size || next.max_size
                                             : old->min_size != next.min_size || old->max_size != next.max_size;
  // Clearing a limit also counts as a change, but then there is nothing to enforce and the window
  // keeps its size.
  if (limits_changed) apply_size_limits(hwnd, *data, next);
  // 6. Level: a new window starts at Normal.
  if (old == nullptr ? next.level != WindowLevel::Normal : old->level != next.level) apply_level(hwnd, next.level);
  // 7. The taskbar button.
  if (old == nullptr || old->taskbar != next.taskbar) {
    // Recorded for hidden windows too: they have no button yet, and reapply_taskbar_state reads
    // this flag when the shell makes one.
    data->taskbar_button_removed = !next.taskbar;
    if (w::is_window_visible(hwnd)) set_taskbar_button(hwnd, next.taskbar);
  }
  // 8. The compositor's frame.
  const uint32_t build = chrome::os_build();
  // Effective values are compared, not requested ones, so a backdrop this build cannot show causes
  // no compositor calls.
  const WindowBackdrop backdrop = chrome::effective_backdrop(next.backdrop, build);
  const bool no_frame = next.frameless || next.transparent;
  // A new framed window without a backdrop already has the system's default frame, so only the
  // dark or light shade is set for it.
  if (old == nullptr) {
    if (backdrop != WindowBackdrop::None || no_frame) chrome::apply_frame(hwnd, next);
    chrome::set_dark_frame(surface.dark != 0, hwnd);
  } else {
    const bool backdrop_changed = chrome::effective_backdrop(old->backdrop, build) != backdrop;
    // Frameless and transparent count as one condition: going from one to the other leaves the
    // compositor's frame alone.
    if (backdrop_changed || old->shadow != next.shadow || (old->frameless || old->transparent) != no_frame) {
      chrome::apply_frame(hwnd, next);
    }
    if (backdrop_changed) surface::request_redraw_all(surface);
  }
  // 9. Progress.
  if (old == nullptr ? next.progress.has_value() : old->progress != next.progress) {
    set_taskbar_progress(hwnd, next.progress);
  }
  // 10. The close item, and the caption buttons that show it.
  if (const w::Hmenu menu = w::menu::get_system_menu(hwnd, false)) {
    (void)w::menu::enable_menu_item(menu, w::SC_CLOSE,
                              w::menu::MF_BYCOMMAND | (next.closable ? w::menu::MF_ENABLED : w::menu::MF_GRAYED | w::menu::MF_DISABLED));
  }
  // The menu item above is set on each call, but the caption buttons are repainted only when a
  // flag they show has changed.
  if (old == nullptr || old->closable != next.closable || old->minimizable != next.minimizable) {
    (void)w::invalidate_rect(hwnd, nullptr, false);
  }
}

void set_attributes(surface::Surface& surface, w::Hwnd hwnd, const style::WindowAttributes& attributes) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (!data || window_state::is_child_window(hwnd)) return;
  // A copy, because apply_attributes swaps the record for a while; a pointer into it would then
  // show the new values as the previous ones.
  const ResolvedAttributes current = data->attributes;
  ResolvedAttributes merged = current;
  merge_attributes(merged, attributes);
  // Put back before applying, so that the other fields of the same request still take effect.
  if (merged.transparent != current.transparent) {
    QEL_WARN(kLogTarget, "{}", kTransparentIsFixed);
    merged.transparent = current.transparent;
  }
  // The title has no place in the merged record; it goes straight to the window and is not
  // compared with the old one.
  if (attributes.title) (void)w::set_window_text(hwnd, os::utf16_lossy(*attributes.title));
  apply_attributes(surface, hwnd, &current, merged);
  data->attributes = merged;
}

ProgressValues progress_values(const std::optional<style::TaskbarProgress>& progress) {
  if (!progress) return {os::tray::TBPF_NOPROGRESS, std::nullopt};
  ProgressValues v;
  // A NaN would pass through std::clamp unchanged and has no meaningful integer value, so a value
  // that is not finite counts as not given.
  if (progress->value && std::isfinite(*progress->value)) {
    // Out-of-range values are clamped and halves round away from zero: 1.5 gives 10000, and
    // 0.33335 gives about 3333.5, which is sent as 3334.
    v.completed = static_cast<uint64_t>(std::lround(std::clamp(*progress->value, 0.0f, 1.0f) * kProgressTotal));
  }
  switch (progress->state) {
    // Tests whether a value is there, not whether it is above zero: 0 stays a normal, empty bar.
    case style::ProgressState::Normal: v.state = v.completed ? os::tray::TBPF_NORMAL : os::tray::TBPF_INDETERMINATE; break;
    case style::ProgressState::Indeterminate:
      v.state = os::tray::TBPF_INDETERMINATE;
      // Sending a value would switch the bar back to a determinate display, so a value given with
      // this state is dropped.
      v.completed.reset();
      break;
    case style::ProgressState::Paused: v.state = os::tray::TBPF_PAUSED; break;
    case style::ProgressState::Error: v.state = os::tray::TBPF_ERROR; break;
  }
  return v;
}

void set_taskbar_button(w::Hwnd hwnd, bool shown) {
  if (!app_window::window_data_of(hwnd)) return;
  auto list = taskbar::create();
  if (!list) return warn_taskbar(list.error());
  // The taskbar interface requires its init call before any other, and a new object is created for
  // each request.
  if (auto r = (*list)->init(); !r) return warn_taskbar(r.error());
  if (auto r = shown ? (*list)->add_tab(hwnd) : (*list)->delete_tab(hwnd); !r) warn_taskbar(r.error());
}

void set_taskbar_progress(w::Hwnd hwnd, const std::optional<style::TaskbarProgress>& progress) {
  if (!app_window::window_data_of(hwnd)) return;
  const ProgressValues v = progress_values(progress);
  const auto failed = [](const os::Error& e) { QEL_DEBUG(kLogTarget, fmt::runtime(kProgressFailed), os::system_message(e.hr)); };
  auto list = taskbar::create();
  if (!list) return failed(list.error());
  if (auto r = (*list)->init(); !r) return failed(r.error());
  // Without a value only the state is sent, which is how TBPF_NOPROGRESS clears the bar.
  if (v.completed) {
    if (auto r = (*list)->set_progress_value(hwnd, *v.completed, kProgressTotal); !r) return failed(r.error());
  }
  // The state comes last because setting a value can itself change the state shown. If sending the
  // value failed, this is not reached.
  if (auto r = (*list)->set_progress_state(hwnd, v.state); !r) failed(r.error());
}

void reapply_taskbar_state(w::Hwnd hwnd) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (!data) return;
  // Only the removal is repeated: a button that should be shown is made by the shell itself, so
  // there is no add_tab here.
  if (data->taskbar_button_removed) set_taskbar_button(hwnd, false);
  if (data->attributes.progress) set_taskbar_progress(hwnd, data->attributes.progress);
}

}  // namespace qel_platform_windows::shell
