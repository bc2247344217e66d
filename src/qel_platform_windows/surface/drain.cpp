#include "qel_platform_windows/surface/drain.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>
#include <utility>

#include "os/accessibility/accessibility.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/input/cursor.h"
#include "qel_platform_windows/input/forget_subtree.h"
#include "qel_platform_windows/input/hover.h"
#include "qel_platform_windows/keyboard/focus.h"
#include "qel_platform_windows/surface/automation_events.h"
#include "qel_platform_windows/input/release.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/file_drop/file_drop.h"
#include "qel_platform_windows/menu/menus.h"
#include "qel_platform_windows/mount/apply.h"
#include "qel_platform_windows/mount/view_animations.h"
#include "qel_platform_windows/navigation/surface_link.h"
#include "qel_platform_windows/notifications/toasts.h"
#include "qel_platform_windows/popup/overlay_windows.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/shell/attributes.h"
#include "qel_platform_windows/shell/pass_through.h"
#include "qel_platform_windows/surface/frame_stats.h"
#include "qel_platform_windows/surface/frame_updates.h"
#include "qel_platform_windows/surface/platform_services.h"
#include "qel_util/heap_growth.h"
#include "qel_platform_windows/decor/shader_picture.h"
#include "qel_platform_windows/shader/shader.h"
#include "qel_platform_windows/surface/resize_wait.h"
#include "qel_platform_windows/surface/shader_device.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_platform_windows/window_state/placement.h"
#include "qel_util/log.h"

namespace qel_platform_windows::surface {

namespace surface_event = qel_engine::surface_event;

namespace {

// Takes what is in the channel now into the surface's batch.
void collect(Surface& surface) {
  auto receiver = surface.event_receiver.borrow_mut();
  if (!*receiver) return;
  while (auto event = (*receiver)->try_recv()) surface.drain_batch.push_back(std::move(*event));
}

void clear_pending_post(Surface& surface) {
  if (const auto& flag = *surface.pending_post.borrow()) flag->store(false);
}

// The wait before a refused drain asks again. A refusal is met inside a
// nested message loop that holds the view tree; posting at once would hand
// that loop the same message back before any input, for as long as the
// tree stays in use.
constexpr uint32_t kRedrainDelayMs = 10;

// A drain refused with no drain running (the view tree was in use): the
// events that wait would otherwise wait for an unrelated send. Once the tree
// is free, MSG_SURFACE_EVENTS is posted again by the posting rule (none when
// a send posted one meanwhile); while it is still in use, the timer is set
// again.
void post_when_free(const Surface& surface) {
  const uint64_t key = surface.key;
  auto started = timer::start(kRedrainDelayMs, [key] {
    SurfaceRef again = surface_for_window(key);
    if (!again || !again->drain_again) return;
    if (again->draining) return;  // the running drain posts when it ends
    if (again->mount_table.is_borrowed()) {
      post_when_free(*again);
      return;
    }
    again->drain_again = false;
    if (const auto& flag = *again->pending_post.borrow()) post_surface_events(*again->window_cell, *flag);
  });
  if (!started) QEL_WARN(timer::kInputLogTarget, "{}", timer::kSetTimerFailed);
}

// Automation clients: whether one listens now and whether this batch
// changed what it sees. While none listens the change list is emptied, so
// that no view stays alive for nobody. When clients start or stop
// listening, the views' snapshots are taken or let go before the batch
// changes them.
void note_accessibility(Surface& surface, std::span<const qel_core::records::ViewUpdate> updates) {
  const bool listening = os::accessibility::clients_are_listening();
  bool relevant = false;
  if (listening) {
    relevant = std::ranges::any_of(updates, [](const auto& u) { return is_accessibility_relevant(u.tag()); });
  }
  bool was_listening = false;
  {
    auto tables = surface.window_tables.borrow_mut();
    was_listening = std::exchange(tables->accessibility_listening, listening);
    if (!listening) tables->accessibility_changes.clear();
  }
  if (listening != was_listening) {
    if (AutomationEvents* events = automation_events()) events->listening_changed(surface, listening);
  }
  if (listening) surface.accessibility_update_seen |= relevant;
}

// The views whose accessible properties may have changed go to the
// automation providers, sorted by identity without duplicates, while a
// client listens and when the batches since the last time changed
// something; without providers they are only released.
void raise_accessibility_events(Surface& surface) {
  std::vector<view::ViewRef> changed;
  {
    auto tables = surface.window_tables.borrow_mut();
    if (!tables->accessibility_listening) return;
    if (tables->accessibility_changes.empty() && !surface.accessibility_update_seen) return;
    changed = std::exchange(tables->accessibility_changes, {});
  }
  const bool relevant = std::exchange(surface.accessibility_update_seen, false);
  std::ranges::sort(changed, std::less<>{}, [](const view::ViewRef& v) { return v.get(); });
  const auto [first, last] = std::ranges::unique(changed, {}, [](const view::ViewRef& v) { return v.get(); });
  changed.erase(first, last);
  if (AutomationEvents* events = automation_events()) events->raise_view_changes(surface, changed, relevant);
}

// A focused text field whose view can no longer take the focus (hidden,
// disabled, sized to nothing) loses it.
void drop_unfocusable_field(Surface& surface) {
  const view::ViewRef field = surface.window_tables.borrow()->focused_field;
  if (field && !view::is_focusable(*field)) keyboard::blur_text_field(surface, *field);
}

// The requests the surface carries out itself (notifications), each once
// every other update of its event has been applied.
void apply_surface_requests(Surface& surface, std::span<const qel_core::records::ViewUpdate* const> deferred) {
  if (deferred.empty()) return;
  auto state = surface.mount_table.borrow_mut();
  auto tables = surface.window_tables.borrow_mut();
  for (const auto* update : deferred) mount::apply_update(*state, *tables, *update);
}

// The main window's attribute requests of the batch, now that the view
// tree is free again: applying them sends the window messages (a new
// frame, a new size) that reach the surface.
void apply_main_window_attributes(Surface& surface) {
  std::vector<std::shared_ptr<const qel_core::style::WindowAttributes>> requests =
      std::exchange(surface.window_tables.borrow_mut()->main_window_attributes, {});
  std::vector<mount::WindowTables::ContentSize> sizes =
      std::exchange(surface.window_tables.borrow_mut()->main_window_content_sizes, {});
  const os::window::Hwnd hwnd = surface.window_cell->get();
  if (!hwnd) return;
  for (const auto& attributes : requests) shell::set_attributes(surface, hwnd, *attributes);
  for (const auto& size : sizes) window_state::request_content_size(hwnd, size.width, size.height);
}

}  // namespace

bool is_surface_request(const qel_core::records::ViewUpdate& update) {
  const auto* command = update.get_if<qel_core::records::Command>();
  return command != nullptr && command->command.code == qel_core::messages::to_byte(
                                                             qel_core::messages::ViewCommandKind::Notification);
}

bool is_desktop_request(const qel_core::records::ViewUpdate& update) {
  const auto* command = update.get_if<qel_core::records::Command>();
  return command != nullptr &&
         command->command.code == qel_core::messages::to_byte(qel_core::messages::ViewCommandKind::Desktop);
}

bool is_accessibility_relevant(qel_core::records::ViewUpdateTag tag) {
  if (tag == qel_core::records::ViewUpdateTag::MountView) return true;
  const uint8_t t = static_cast<uint8_t>(tag);
  const uint32_t k = t < 2 ? 12 : t - 2u;
  return k < 7 && ((114u >> k) & 1u) != 0;
}

namespace {

// The kinds that only the views read: the animation graph, the surface's
// and platform services' requests, the shader code, the native hosts and
// the sticky lists below take none of them. Each view of a page gets them.
bool for_views_only(const qel_core::records::ViewUpdate& update) {
  namespace rec = qel_core::records;
  return update.get_if<rec::SetFrame>() || update.get_if<rec::SetPaint>() || update.get_if<rec::InsertView>() ||
         update.get_if<rec::SetTransform>();
}

}  // namespace

namespace {

// apply_view_updates over a list that is applied once (`Taken`, the list
// the engine handed over): each update's paint record moves to its view.
template <bool Taken>
bool apply_updates(Surface& surface,
                   std::span<std::conditional_t<Taken, qel_core::records::ViewUpdate, const qel_core::records::ViewUpdate>>
                       updates) {
  using qel_core::records::ViewUpdateTag;
  note_accessibility(surface, updates);
  std::vector<const qel_core::records::ViewUpdate*> surface_requests;
  std::vector<const qel_core::records::ViewUpdate*> platform_services;
  {
    auto state = surface.mount_table.borrow_mut();
    auto tables = surface.window_tables.borrow_mut();
    tables->navigation.reduce_motion = surface.environment.reduce_motion;
    tables->reduce_motion = surface.environment.reduce_motion;
    tables->shader_device = settled_shader_device(surface);
    const auto& safe_area = surface.environment.safe_area;
    tables->navigation.safe_area = {safe_area.top, safe_area.right, safe_area.bottom, safe_area.left};
    for (auto& held : updates) {
      const qel_core::records::ViewUpdate& update = held;
      if (for_views_only(update)) {
        if constexpr (Taken) {
          mount::take_update(*state, *tables, held);
        } else {
          mount::apply_update(*state, *tables, update);
        }
        continue;
      }
      // Each update goes to the animation graph first, then to the views.
      graph::apply_update(*surface.graph.borrow_mut(), update);
      const ViewUpdateTag tag = update.tag();
      // The animation graph's own updates change no view.
      if (tag == ViewUpdateTag::SetAnimationBindings || tag == ViewUpdateTag::AnimationGraph35) continue;
      if (is_surface_request(update)) {
        surface_requests.push_back(&update);
        continue;
      }
      if (is_platform_service(update)) {
        platform_services.push_back(&update);
        continue;
      }
      // A desktop request acts on the views as they show now: their bound
      // values are written first.
      if (is_desktop_request(update)) step_view_animations(*surface.graph.borrow_mut(), state->views);
      // A transition shader captures the children it shows before the
      // batch's later updates change them; a view that leaves its node
      // gives its shader up.
      if (const auto* capture = update.get_if<qel_core::records::CaptureChildren>()) {
        if (auto it = state->views.find(capture->node); it != state->views.end()) {
          const view::ViewRef target = it->second;
          decor::layer::shader_children_picture(surface, *target);
        }
      } else if (const auto* release = update.get_if<qel_core::records::ReleaseView>()) {
        if (auto it = state->views.find(release->node); it != state->views.end()) {
          const view::ViewRef target = it->second;
          shader::clear_view_shader(surface, *target);
        }
      }
      if constexpr (Taken) {
        mount::take_update(*state, *tables, held);
      } else {
        mount::apply_update(*state, *tables, update);
      }
      // Native views get their hosts, components, props and commands.
      if (native::is_native_update(update)) {
        const auto found = state->views.find(qel_core::records::view_update_node(update));
        native::apply_native_update(surface, found != state->views.end() ? found->second.get() : nullptr, update);
      }
      // Shader records go to the shader code, which keeps window-wide ones
      // on the root view; the first record asks for the shader device.
      if (const auto* shader = update.get_if<qel_core::records::SetShader>()) {
        if (auto it = state->views.find(shader->node); it != state->views.end()) {
          const view::ViewRef target = it->second;
          shader::apply_shader(surface, *target, shader->shader);
        } else if (shader->shader) {
          (void)shader_device(surface);
        }
      }
      // A page's transition shader asks for the shader device, which its
      // page changes are drawn with once it is ready.
      if (const auto* options = update.get_if<qel_core::records::SetSharedTransition>();
          options != nullptr && options->options && options->options->transition.shader) {
        (void)shader_device(surface);
      }
      // A new sticky list places its views at once (the view table is in
      // use: they are found in the scroll view's subtree).
      if (const auto* sticky = update.get_if<qel_core::records::SetStickyList>()) {
        if (auto it = state->views.find(sticky->node); it != state->views.end()) {
          scroll::apply_sticky_offsets(surface, *it->second);
        }
      }
    }
    mount::finish_batch(*state);
  }
  // What mounting left for the surface: the text-focus moves, then the
  // input state of the views that left and the presses on spans that
  // stopped listening end before anything else looks at the pointers.
  text_input::serve_focus_changes(surface);
  text_input::start_auto_focus_retries(surface);
  input::forget_left_views(surface);
  const std::vector<view::ViewRef> retexted = std::exchange(surface.window_tables.borrow_mut()->retexted, {});
  for (const view::ViewRef& v : retexted) input::refresh_text_regions(surface, *v);
  selectable_view::refresh_selection_after_batch(surface.key);
  // Stacks reconciled, layers presented and back requests resolved; view
  // animations started; the windows' own requests, the scroll requests and
  // the keyboard focus the script asked for.
  navigation::after_batch(surface);
  mount::run_view_animations(surface);
  apply_main_window_attributes(surface);
  scroll::apply_batch_work(surface);
  keyboard::serve_focus_requests(surface);
  app_window::serve_window_requests(surface);
  menu::serve_edit_menu_requests(surface);
  // Overlays that came, went or moved to another window, and pass-through
  // windows whose views changed under a still cursor.
  popup::sync_overlay_windows(surface);
  shell::raise_pass_through_generation();
  shell::update_pass_through();
  // A view that listens for drops makes the window take them.
  file_drop::register_windows(surface);
  raise_accessibility_events(surface);
  // A view's cursor changed: the window under the pointer sets it again.
  input::refresh_cursor(surface);
  // What lies under a still mouse changed: it hovers there anew.
  input::refresh_hover(surface);
  // Focus that the batch made stale: a field or a view that can no longer
  // take it loses it.
  drop_unfocusable_field(surface);
  keyboard::drop_unfocusable_views(surface);
  serve_platform_services(surface, platform_services);
  apply_surface_requests(surface, surface_requests);
  notifications::serve_requests(surface);
  return true;
}

}  // namespace

bool apply_view_updates(Surface& surface, std::span<const qel_core::records::ViewUpdate> updates) {
  return apply_updates<false>(surface, updates);
}

bool take_view_updates(Surface& surface, std::vector<qel_core::records::ViewUpdate>& updates) {
  const bool frame = apply_updates<true>(surface, updates);
  // A start's list holds tens of thousands of updates, allocated on the
  // engine's heap: its pages go back before the frame is drawn.
  qel_util::heap_growth::release_storage(updates);
  return frame;
}

void run_timer_work(Surface& surface) {
  if (surface.timer_busy) return;
  surface.timer_busy = true;
  drain_surface_events(surface);
  surface.timer_busy = false;
}

bool apply_surface_event(Surface& surface, surface_event::SurfaceEvent event) {
  return std::visit(
      [&](auto& payload) -> bool {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, surface_event::ViewUpdates>) {
          return take_view_updates(surface, payload.updates);
        } else if constexpr (std::is_same_v<T, surface_event::ErrorText>) {
          // The engine logged the error where it arose (under "js" for a
          // script's); logging it again here would show every error twice.
          if (surface.error_hook) surface.error_hook(payload.text);
          return false;
        } else if constexpr (std::is_same_v<T, surface_event::RequestFrame>) {
          surface.frame_requested = true;
          return false;
        } else if constexpr (std::is_same_v<T, surface_event::Notify>) {
          if (surface.notify_hook) surface.notify_hook();
          return false;
        } else if constexpr (std::is_same_v<T, surface_event::ResizeDone>) {
          surface.waiting_for_resized_frame = false;
          return payload.window == qel_core::records::kRootNode &&
                 release_first_frame(surface, payload.width, payload.height);
        } else {
          static_assert(std::is_same_v<T, surface_event::RunOnUi>);
          CurrentSurfaceScope scope(&surface);
          auto callable = std::move(payload.callable);
          if (callable) callable();
          return false;
        }
      },
      event.payload);
}

void drain_surface_events(Surface& surface) {
  if (surface.draining || surface.mount_table.is_borrowed()) {
    const bool first = !surface.drain_again;
    surface.drain_again = true;
    clear_pending_post(surface);
    // Without a drain running, nothing would turn the mark into a drain.
    if (!surface.draining && first) post_when_free(surface);
    return;
  }
  // Answers whose post to this thread failed (an image, an encoded canvas)
  // are completed here, before the new events.
  (void)run_loop::run_kept_closures(window::dispatcher_window());
  surface.draining = true;
  clear_pending_post(surface);
  poll_shader_device(surface);
  const auto started = std::chrono::steady_clock::now();

  collect(surface);
  std::vector<surface_event::SurfaceEvent> batch = std::exchange(surface.drain_batch, {});
  bool frame_update = false;
  for (auto& event : batch) frame_update |= apply_surface_event(surface, std::move(event));
  batch.clear();
  // The room goes back for the next drain, unless a nested drain left one.
  if (surface.drain_batch.empty()) surface.drain_batch = std::move(batch);
  if (frame_update) run_frame_updates(surface);
  ensure_ticker(surface);
  if (*surface.frame_stats.borrow()) {
    const std::chrono::nanoseconds took = std::chrono::steady_clock::now() - started;
    surface.frame_series.borrow_mut()->drain.push_back(took);
    QEL_TRACE(kFpsLogTarget, "drain {:.1f} us", static_cast<double>(took.count()) / 1000.0);
  }

  const bool again = std::exchange(surface.drain_again, false);
  surface.draining = false;
  if (again) {
    if (const auto& flag = *surface.pending_post.borrow()) post_surface_events(*surface.window_cell, *flag);
  }
}

}  // namespace qel_platform_windows::surface
