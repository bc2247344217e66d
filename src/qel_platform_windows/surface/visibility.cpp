/*
 * Keeps a surface's environment record, lifecycle, render target, ticker and caret timer in step
 * with what its window and the session show. Resizes and cloak events end in
 * `publish_window_metrics`, which works out the lifecycle, stores the record and sends it if it
 * changed, and then lets `update_visibility` take up or give back resources. Redraw requests
 * gather in the render state's pending damage and ask for one paint at a time. The session
 * conditions and the cloak hook are kept per thread, so this code runs on the thread that owns the
 * windows.
 */
#include "qel_platform_windows/surface/visibility.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <utility>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/env/process_figures.h"
#include "os/window/dwm.h"
#include "os/window/monitors.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/caret_timer.h"
#include "qel_platform_windows/surface/resize_wait.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/window_state/state.h"
#include "qel_util/log.h"

namespace qel_platform_windows::surface {

namespace {

namespace ambient = qel_core::ambient;

// Null for a window without window data, so callers test the result before using it.
std::shared_ptr<render::WindowRender> render_of(os::window::Hwnd hwnd) {
  app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  return data ? data->render : nullptr;
}

// One invalidation per paint: the flag stays set until the window paints.
void request_paint(render::WindowRender& render, os::window::Hwnd hwnd) {
  if (std::exchange(render.invalidated, true)) return;
  os::window::invalidate_rect(hwnd, nullptr, false);
}

void release_target(render::WindowRender& render) {
  // The frame being drawn still uses the target, so the release is only noted here and left for
  // the end of that frame.
  if (render.rendering) {
    render.release_pending = true;
    return;
  }
  render::drop_target(render);
  // The picture goes with the target, so the next paint has to cover the whole window whatever
  // damage was noted before.
  mark_full_redraw(render.pending);
  // Left set, this flag would make `request_paint` return early when the window shows again, and
  // no paint would be asked for.
  render.invalidated = false;
  render.render_again = false;
}

// The list is borrowed just long enough to copy the handles.
bool shows_overlay_window(Surface& surface, os::window::Hwnd hwnd) {
  std::vector<os::window::Hwnd> windows;
  {
    auto overlays = surface.overlay_windows.borrow();
    windows.reserve(overlays->size());
    for (const popup::PopupWindowRef& entry : *overlays) windows.push_back(entry->window);
  }
  return std::find(windows.begin(), windows.end(), hwnd) != windows.end();
}

// Gives the thread's graphics caches and memory back once no window of it
// can be seen, once per hidden period.
void trim_thread() {
  for (const SurfaceRef& s : live_surfaces()) {
    const os::window::Hwnd h = s->window_cell->get();
    if (is_showing(h)) return;
    // A window still drawing uses the device. Returning before the flag is set lets a later call
    // do the trim.
    if (auto r = render_of(h); r && r->rendering) return;
  }
  if (gfx::device_trimmed()) return;
  gfx::set_device_trimmed(true);
  if (gfx::DeviceRef device = gfx::current_device()) {
    // The target is unbound and the state cleared and flushed before the trim, since whatever
    // stays bound to the context stays alive and its memory could not be given back.
    device->context->set_target(nullptr);
    device->d3d_device->clear_state_and_flush();
    device->d3d_device->trim();
  }
  // Outside the message loop the device alone is trimmed. The flag is already set by then, so the
  // heap and working set are left alone for the rest of this hidden period too.
  if (!run_loop::message_loop_running()) return;
  (void)os::env::compact_heap();
  if (!os::env::trim_working_set()) QEL_DEBUG(kAppLogTarget, kWorkingSetNotEmptied, "the system refused");
}

}  // namespace

ThreadConditions& thread_conditions() {
  thread_local ThreadConditions conditions;
  return conditions;
}

bool is_showing(os::window::Hwnd hwnd) {
  return hwnd && os::window::is_window_visible(hwnd) && !os::window::is_iconic(hwnd);
}

bool is_on_screen(os::window::Hwnd hwnd) {
  if (!is_showing(hwnd)) return false;
  auto cloak = os::window::dwm::get_cloaked(hwnd);
  // A cloak state that cannot be read counts as not cloaked. A window cloaked by its own
  // application lacks the shell's bit and stays on screen.
  return !cloak || (*cloak & os::window::dwm::DWM_CLOAKED_SHELL) == 0;
}

std::uint8_t lifecycle_state(Surface& surface, std::uint8_t previous) {
  const os::window::Hwnd hwnd = surface.window_cell->get();
  // Without a window there is nothing to judge by, so the last lifecycle stands.
  if (!hwnd) return previous;
  const ThreadConditions& c = thread_conditions();
  // These come before activation: with the session locked the result is 2 even while
  // `application_active` is true.
  if (!is_on_screen(hwnd) || c.session_locked || c.session_disconnected || c.display_off || c.session_ending) {
    return 2;
  }
  if (c.application_active) return *c.application_active ? 0 : 1;
  // Reached only until the first activation report: an active window of this thread then stands
  // for the application being in front.
  const os::window::Hwnd front = os::window::get_active_window();
  return front && os::window::get_window_thread_id(front) != 0 ? 0 : 1;
}

void remember_display(ambient::RecentDisplays& recent, uint64_t display) {
  ambient::RecentDisplays next;
  // The new list starts with `display` and takes over the others in order, skipping its old entry.
  // With 9 8 7 6 5 4 3 2 stored, 5 gives 5 9 8 7 6 4 3 2, while a new 10 gives 10 9 8 7 6 5 4 3
  // and the oldest, 2, drops out.
  next.ids[next.count++] = display;
  for (uint8_t i = 0; i < recent.count && next.count < next.ids.size(); ++i) {
    if (recent.ids[i] != display) next.ids[next.count++] = recent.ids[i];
  }
  recent = next;
}

std::optional<ambient::WindowState> window_state_record(os::window::Hwnd hwnd,
                                                       const std::optional<ambient::WindowState>& previous) {
  const std::optional<window_state::WindowState> read = window_state::read(hwnd);
  if (!read) return previous;
  ambient::WindowState record;
  record.display = read->display;
  record.bounds = read->bounds;
  record.content_bounds = read->content_bounds;
  const ambient::Rect& restore = read->placement.bounds;
  record.placement = {restore.x, restore.y, restore.width, restore.height};
  record.mode = static_cast<uint8_t>(read->mode);
  record.scale_factor = read->scale;
  record.minimized = read->minimized;
  record.visible = read->visible;
  record.focused = read->focused;
  // Changed once the placement or the mode differs from the one reported
  // before; it stays changed.
  record.placement_changed =
      previous && (previous->placement_changed || previous->placement != record.placement || previous->mode != record.mode);
  return record;
}

void commit_environment(Surface& surface, ambient::AmbientEnvironment environment) {
  if (const os::window::Hwnd hwnd = surface.window_cell->get()) {
    // The stored record is the one compared with, not the caller's copy, so the changed flag
    // builds on what was last committed.
    environment.window = window_state_record(hwnd, surface.environment.window);
    if (const std::optional<uint64_t> display = window_state::display_of(hwnd)) {
      environment.display = display;
      remember_display(environment.recent_displays, *display);
    }
    const float scale = render::window_scale(hwnd);
    // A scale of zero or one that is not finite leaves the pixel ratio as the caller passed it.
    if (scale > 0 && std::isfinite(scale)) environment.pixel_ratio = scale;
  }
  // Compared before the assignment below, which would make the two equal and nothing would be
  // sent.
  const bool changed = !(environment == surface.environment);
  surface.environment = environment;
  if (!changed) return;
  auto handle = surface.engine_handle.borrow();
  if (*handle) {
    (void)(*handle)->sender.send(
        qel_core::messages::EnvironmentProvider{std::make_shared<const ambient::AmbientEnvironment>(environment)});
  }
}

void publish_window_metrics(Surface& surface) {
  // Works on a copy, so that `commit_environment` can still compare it with the stored record.
  ambient::AmbientEnvironment copy = surface.environment;
  copy.lifecycle = static_cast<ambient::Lifecycle>(lifecycle_state(surface, static_cast<std::uint8_t>(copy.lifecycle)));
  commit_environment(surface, std::move(copy));
  // A surface that its key no longer finds has its record updated, but its resources are left
  // alone.
  if (surface_for_window(surface.key)) update_visibility(surface);
}

void update_visibility(Surface& surface) {
  const os::window::Hwnd hwnd = surface.window_cell->get();
  if (auto render = render_of(hwnd)) {
    const bool showing = is_showing(hwnd);
    // A window that shows but has no target gets one by painting. While a frame is being drawn
    // nothing needs asking for.
    if (showing && !render->target && !render->rendering) {
      request_paint(*render, hwnd);
    } else if (!showing && (render->target || render->rendering)) {
      release_target(*render);
    }
  }
  update_caret_blink_timer();
  if (can_tick(surface)) {
    ensure_ticker(surface);
  } else {
    if (const auto& shared = surface.ticker.shared()) {
      // Both flags at 0 are the parked state. Deadlines of frame callbacks are then served by the
      // wake timer.
      shared->pending.store(0);
      shared->active.store(0);
    }
    schedule_wake_timer(surface);
  }
  // Comes last, when this window has already let go of its target; if that release had to wait for
  // a frame, `trim_thread` sees the drawing and stops.
  trim_thread();
}

void on_main_window_resized(Surface& surface, os::window::Hwnd hwnd) {
  // Checked before the sizes are stored, so a minimised window keeps its last pixel size and
  // layout size.
  if (os::window::is_iconic(hwnd)) {
    publish_window_metrics(surface);
    return;
  }
  const os::window::Rect client = os::window::get_client_rect(hwnd);
  const std::uint32_t dpi = os::window::get_dpi_for_window(hwnd);
  surface.main_pixel_width = std::max(client.width(), 0);
  surface.main_pixel_height = std::max(client.height(), 0);
  // An empty client area has no layout to give.
  if (surface.main_pixel_width == 0 || surface.main_pixel_height == 0) return;
  // Unknown DPI counts as 96. At 192 DPI the scale is 2, so 1400 by 1000 pixels are sent as 700 by
  // 500.
  const float scale = static_cast<float>(dpi == 0 ? 96 : dpi) / 96.0f;
  const float previous = std::exchange(surface.main_scale, scale);
  const qel_core::ambient::Size size{static_cast<float>(surface.main_pixel_width) / scale,
                                     static_cast<float>(surface.main_pixel_height) / scale};
  // A new scale is sent even when the size in DIPs stays: the engine's
  // pixels changed.
  const bool same = std::fabs(previous - scale) <= kScaleEpsilon && surface.environment.window_size.width == size.width &&
                    surface.environment.window_size.height == size.height;
  if (!same) {
    const qel_core::ambient::Size before = std::exchange(surface.environment.window_size, size);
    bool sent = false;
    {
      auto handle = surface.engine_handle.borrow();
      if (*handle) sent = (*handle)->sender.send(qel_core::messages::RootSize{{size.width, size.height}}).has_value();
    }
    // Holding the first frame makes sense only if the engine got the size; otherwise no frame at
    // that size would follow.
    if (auto render = render_of(hwnd); sent && render && !render->page_drawn) {
      hold_first_frame_for_size(surface, size.width, size.height);
    }
    // While the engine lays the page out at the new size, the memory of the
    // back buffer its frame draws into is made resident here, off that
    // frame's path, holding the background that covered the window so far
    // (a page filling the window mostly still does at the new size): that
    // frame's painter then leaves out a fill of it. The start's first
    // sizing has no page to draw yet.
    if (surface.root_view && !surface.root_view->children().empty()) {
      std::optional<std::uint32_t> fill;
      // Asked with the old size and the old scale, because the views are still laid out for them.
      // Without an opaque cover the memory is prepared with no fill colour.
      if (auto cover = render::opaque_cover_colour(*surface.root_view, {0, 0, before.width, before.height}, previous)) {
        fill = render::opaque_pixel_of(*cover);
      }
      os::draw::prepare_pixel_memory(static_cast<std::uint32_t>(surface.main_pixel_width),
                                     static_cast<std::uint32_t>(surface.main_pixel_height), fill);
    }
    // The frame at the new size is drawn whole, so the views the resize's
    // updates move need not each queue their own repaint as they apply.
    if (auto render = render_of(hwnd)) mark_full_redraw(render->pending);
    // Has to follow the send above, since it waits for the engine's answer to that size; the
    // redraw after it then shows the new layout.
    drain_until_frame(surface, qel_core::records::kRootNode, size.width, size.height);
    request_redraw_all(surface);
  }
  publish_window_metrics(surface);
}

void cloak_event_hook(os::window::Hwineventhook, std::uint32_t, os::window::Hwnd hwnd, std::int32_t id_object,
                      std::int32_t id_child, std::uint32_t, std::uint32_t) {
  if (id_object != os::window::OBJID_WINDOW || id_child != os::window::CHILDID_SELF || !hwnd) return;
  // App windows are top-level: each is its own root. A surface also
  // answers for the popup windows of its overlays.
  for (const SurfaceRef& s : live_surfaces()) {
    if (s->window_cell->get() == hwnd || shows_overlay_window(*s, hwnd)) publish_window_metrics(*s);
  }
}

namespace {
// Per thread, because Windows lets only the thread that set an event hook remove it.
thread_local std::optional<os::window::Hwineventhook> t_cloak_hook;
}  // namespace

void install_cloak_hook() {
  if (t_cloak_hook) return;
  // The two cloak events are neighbours, so the range holds just these. Being out of context, they
  // arrive through this thread's message queue. The zeros ask for all processes and threads, so
  // the hook also sees foreign windows, which match no surface.
  auto hook = os::window::set_win_event_hook(os::window::EVENT_OBJECT_CLOAKED, os::window::EVENT_OBJECT_UNCLOAKED,
                                             cloak_event_hook, 0, 0, os::window::WINEVENT_OUTOFCONTEXT);
  // After a failure the slot stays empty and the next call tries again.
  if (hook) t_cloak_hook = *hook;
}

void remove_cloak_hook() {
  if (const auto hook = std::exchange(t_cloak_hook, std::nullopt)) (void)os::window::unhook_win_event(*hook);
}

bool cloak_hook_installed() { return t_cloak_hook.has_value(); }

void request_redraw(Surface& surface) {
  const os::window::Hwnd hwnd = surface.window_cell->get();
  auto render = render_of(hwnd);
  if (render) mark_full_redraw(render->pending);
  // Moves on even when there is no render state or the window is hidden.
  surface.redraw_stamp = view::next_change_stamp();
  if (!render) return;
  if (render->rendering) {
    render->render_again = true;
    return;
  }
  // A hidden window keeps its full damage; `update_visibility` asks for the paint once it shows
  // again.
  if (is_showing(hwnd)) request_paint(*render, hwnd);
}

void request_redraw_all(Surface& surface) { request_redraw(surface); }

}  // namespace qel_platform_windows::surface
