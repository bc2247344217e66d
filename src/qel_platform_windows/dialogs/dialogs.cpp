/*
 * Keeps the current thread's dialogs in a list and takes each from opening to removal. open adds
 * an entry and fades it in; finish accepts one answer and posts it; answer starts the fade-out and
 * tells the script. The fades run as frame callbacks on the surface, and the last step of a
 * fade-out removes the entry and detaches its content. Deferred work holds keys instead of
 * pointers and looks surface and dialog up again, since either may be gone by then.
 */
#include "qel_platform_windows/dialogs/dialogs.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::dialogs {

namespace {

namespace records = qel_core::records;

// The serial only counts up while dialogs come and go, so the key of a removed dialog is not
// handed out again, and 0 is never a key.
struct ThreadDialogs {
  std::vector<Dialog> list;
  std::uint64_t last_serial = 0;
};

ThreadDialogs& thread_dialogs() {
  thread_local ThreadDialogs dialogs;
  return dialogs;
}

// Searched from the newest entry backwards.
Dialog* find_mut(std::uint64_t key) {
  // The pointer returned leads into the vector, so opening or removing a dialog invalidates it.
  std::vector<Dialog>& list = thread_dialogs().list;
  const auto it = std::find_if(list.rbegin(), list.rend(), [key](const Dialog& d) { return d.key == key; });
  return it == list.rend() ? nullptr : &*it;
}

void repaint_window_of(surface::Surface& surface, std::uint32_t window_id) {
  if (const view::ViewRef root = app_window::window_by_id(surface, window_id)) view::mark_dirty(*root);
}

// The ease-out curve of the fades.
float eased(const Fade& fade, double t) {
  // Fast at first, then slowing: halfway through, share is 0.75, so a fade from 0 to 1 stands at
  // 0.75.
  const double share = 1.0 - (1.0 - t) * (1.0 - t);
  return static_cast<float>(fade.from + (fade.to - fade.from) * share);
}

// `onDialog` {id, index, value (the input field's text, when given)} to
// node 1.
void send_answer(surface::Surface& surface, std::uint32_t dialog_id, std::int32_t index,
                 std::optional<std::string> value = std::nullopt) {
  records::FieldList fields{{{"id", static_cast<double>(dialog_id)}, {"index", static_cast<double>(index)}}};
  if (value) fields.fields.push_back({"value", std::move(*value)});
  surface::send_engine_event(surface, records::kRootNode, records::EventKind::Dialog, std::move(fields));
}

}  // namespace

std::uint64_t open(surface::Surface& surface, std::uint32_t window_id, std::uint32_t dialog_id,
                   qel_util::Rc<view::Host> content) {
  ThreadDialogs& dialogs = thread_dialogs();
  const bool at_once = surface.environment.reduce_motion;
  Dialog dialog{.surface_key = surface.key,
                .window_id = window_id,
                .key = ++dialogs.last_serial,
                .dialog_id = dialog_id,
                .opacity = at_once ? 1.0f : 0.0f,
                .content = content};
  // The root node's window comes from the surface itself, others from their record. Without a
  // record the handle stays unset, and finish then answers at once as dismissed.
  if (window_id == records::kRootNode) {
    dialog.hwnd = surface.window_cell->get();
  } else if (const auto record = app_window::window_record_by_id(surface, window_id)) {
    dialog.hwnd = record->hwnd;
  }
  // Copied out because the dialog is moved into the list on the next line.
  const std::uint64_t key = dialog.key;
  dialogs.list.push_back(std::move(dialog));
  if (const view::ViewRef root = app_window::window_by_id(surface, window_id); root && content) {
    const auto [width, height] = app_window::window_root_size(surface, *root);
    view::attach_host(*root, content, view::RectF{0, 0, width, height});
  }
  if (!at_once) start_fade(surface, key, 1.0f, kOpenSeconds, false);
  return key;
}

const Dialog* find(std::uint64_t key) { return find_mut(key); }

const std::vector<Dialog>& open_dialogs() { return thread_dialogs().list; }

void finish(surface::Surface& surface, std::uint64_t key, std::int32_t index, std::optional<std::string> value) {
  Dialog* dialog = find_mut(key);
  // Only the first answer counts; a second click, or one after the window's dialogs were
  // dismissed, ends here.
  if (dialog == nullptr || dialog->answered) return;
  // Set before posting, so that another finish is refused while the answer is still waiting. The
  // closing flag stops a fade-in that is still running.
  dialog->answered = true;
  dialog->closing = true;
  // The answer runs from the thread's dispatcher window, after whatever
  // input handling finished the dialog: it finds its surface again by key.
  const os::window::Hwnd target = surface.dispatcher ? surface.dispatcher : window::dispatcher_window();
  // Taken by value for the closure, which may run after the entry has moved or gone.
  const std::uint64_t surface_key = dialog->surface_key;
  const std::uint32_t dialog_id = dialog->dialog_id;
  if (target && dialog->hwnd) {
    const auto posted = run_loop::post_to(target, [surface_key, key, dialog_id, index, value] {
      if (const surface::SurfaceRef s = surface::surface_for_window(surface_key)) {
        answer(*s, key, dialog_id, index, value);
      }
    });
    if (posted) return;
  }
  // Without a window to answer from, the script still hears that the
  // dialog ended: dismissed, at once.
  answer(surface, key, dialog_id, -1);
}

void answer(surface::Surface& surface, std::uint64_t key, std::uint32_t dialog_id, std::int32_t index,
            std::optional<std::string> value) {
  // The dialog may have been removed while its answer was waiting. Closing then does nothing, and
  // the event still goes out because dialog_id was passed in rather than looked up.
  close_with_fade(surface, key);
  send_answer(surface, dialog_id, index, std::move(value));
}

void dismiss_window_dialogs(surface::Surface& surface, std::uint32_t window_id) {
  // Collected first: removing changes the list.
  struct Gone {
    std::uint64_t key;
    std::uint32_t dialog_id;
    bool answered;
  };
  std::vector<Gone> gone;
  for (Dialog& dialog : thread_dialogs().list) {
    if (dialog.surface_key != surface.key || dialog.window_id != window_id) continue;
    // The exchange notes whether an answer was already given and marks the dialog as answered in
    // one step. One that finish has already handled gets no second event from here.
    gone.push_back({dialog.key, dialog.dialog_id, std::exchange(dialog.answered, true)});
    dialog.closing = true;
  }
  for (const Gone& dialog : gone) {
    remove(surface, dialog.key);
    if (!dialog.answered) {
      send_answer(surface, dialog.dialog_id, -1);
    }
  }
}

void close_with_fade(surface::Surface& surface, std::uint64_t key) {
  Dialog* dialog = find_mut(key);
  if (dialog == nullptr) return;
  dialog->closing = true;
  if (surface.environment.reduce_motion) {
    remove(surface, key);
    return;
  }
  start_fade(surface, key, 0.0f, kCloseSeconds, true);
}

void start_fade(surface::Surface& surface, std::uint64_t key, float target, double seconds, bool remove_when_done) {
  const Dialog* dialog = find_mut(key);
  if (dialog == nullptr) return;
  // Starts from the present opacity, so a dialog closed while its fade-in is at 0.4 fades from 0.4
  // to 0 without a jump.
  Fade fade{.key = key, .duration = seconds, .from = dialog->opacity, .to = target,
            .remove_when_done = remove_when_done};
  const std::uint64_t surface_key = surface.key;
  // The closure owns its copy of the fade and is mutable, so the start time set by the first step
  // is still there on later frames.
  surface.frame_callbacks.borrow_mut()->push_back(surface::FrameCallback{
      [surface_key, fade](double now) mutable -> surface::FrameAnswer {
        const surface::SurfaceRef s = surface::surface_for_window(surface_key);
        if (!s || !fade_step(fade, *s, now)) return {};
        return {2, now};
      },
      1, surface::surface_now(surface)});
  surface::ensure_ticker(surface);
}

bool fade_step(Fade& fade, surface::Surface& surface, double now) {
  Dialog* dialog = find_mut(fade.key);
  if (dialog == nullptr) return false;
  // A fade that leaves the dialog in place (the fade-in) gives way to the
  // fade-out as soon as the dialog is closing, before it writes again.
  if (!fade.remove_when_done && dialog->closing) return false;
  // Time counts from the first step, not from the request, so a late first frame skips none of the
  // fade. With start 10.0 and duration 0.2, a frame at 10.1 gives t = 0.5; a duration of zero goes
  // straight to 1.
  if (!fade.start) fade.start = now;
  const double t = fade.duration > 0 ? std::clamp((now - *fade.start) / fade.duration, 0.0, 1.0) : 1.0;
  dialog->opacity = eased(fade, t);
  const std::uint32_t window_id = dialog->window_id;
  repaint_window_of(surface, window_id);
  if (t < kFadeDone) return true;
  // This erases the entry that `dialog` points to, so it must not be used afterwards.
  if (fade.remove_when_done) remove(surface, fade.key);
  return false;
}

void remove(surface::Surface& surface, std::uint64_t key) {
  std::vector<Dialog>& list = thread_dialogs().list;
  const auto it = std::find_if(list.begin(), list.end(), [key](const Dialog& d) { return d.key == key; });
  if (it == list.end()) return;
  // Moved out before the erase, so that the window id and content are still at hand for detaching.
  // If the window is already gone, dropping the entry is all that is done.
  Dialog dialog = std::move(*it);
  list.erase(it);
  const view::ViewRef root = app_window::window_by_id(surface, dialog.window_id);
  if (!root || !dialog.content) return;
  view::detach_host(*root, *dialog.content);
}

// The serial restarts as well, so keys begin at 1 again.
void reset_for_testing() { thread_dialogs() = {}; }

}  // namespace qel_platform_windows::dialogs
