// The dialogs the runner draws inside its windows, as the window shell
// keeps them: the UI thread's list of open dialogs, their fades in and
// out, and the answer that goes to the engine once a dialog is finished.
//
// A dialog is entered with the window it shows in and the request id the
// script knows it by; its drawn content (when it has one) is attached to
// that window's root view. It fades in over 0.167 s (at once with reduced
// motion). Finishing it with a button index (-1: dismissed) answers once:
// a closure on the thread's dispatcher window starts the fade-out and sends
// `onDialog` {id, index} to node 1. The fade-out runs 0.12 s from the
// opacity the dialog has at that moment, then the dialog leaves the list
// and its root view; a fade-in still running stops as soon as the dialog
// is closing, so the later fade-out wins. With reduced motion a closing
// dialog is removed at once.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/window/types.h"
#include "qel_platform_windows/view/view.h"
#include "qel_util/rc.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::dialogs {

inline constexpr double kOpenSeconds = 0.167;
inline constexpr double kCloseSeconds = 0.12;
// A fade at or past this share of its duration has ended.
inline constexpr double kFadeDone = 0.99999997;

struct Dialog {
  std::uint64_t surface_key = 0;
  // The window it shows in (1 the main window) and that window's handle.
  std::uint32_t window_id = 1;
  os::window::Hwnd hwnd{};
  // The thread's serial of the dialog, naming it in the list and in
  // posted closures.
  std::uint64_t key = 0;
  // The script's request id, echoed in the answer.
  std::uint32_t dialog_id = 0;
  bool answered = false;
  // 1 fully shown, 0 gone.
  float opacity = 1;
  bool closing = false;
  // What draws the dialog over the window's root view (none: nothing).
  qel_util::Rc<view::Host> content;
};

// One running fade of a dialog's opacity.
struct Fade {
  std::uint64_t key = 0;
  // Taken on the first step.
  std::optional<double> start;
  double duration = 0;
  float from = 0;
  float to = 0;
  bool remove_when_done = false;
};

// Enters a dialog for the surface's window `window_id` with the script's
// request id, attaches its content to that window's root view (covering
// it) and starts its fade-in. Answers the dialog's key.
std::uint64_t open(surface::Surface& surface, std::uint32_t window_id, std::uint32_t dialog_id,
                   qel_util::Rc<view::Host> content = {});

// The open dialog with that key, or none.
const Dialog* find(std::uint64_t key);
// The thread's open dialogs, oldest first.
const std::vector<Dialog>& open_dialogs();

// The dialog was answered with a button index (-1: dismissed without a
// choice): the first call marks it closing and posts the answer to the
// surface's dispatcher window; later calls do nothing. When the post fails,
// or the dialog has no window handle or the thread no dispatcher, the
// dialog closes and answers -1 at once.
// `value` is the text of the dialog's input field, when it has one and a
// button was chosen; it goes with the answer as its field "value".
void finish(surface::Surface& surface, std::uint64_t key, std::int32_t index,
            std::optional<std::string> value = std::nullopt);
// Starts the dialog's close and sends `onDialog` {id, index} to node 1.
void answer(surface::Surface& surface, std::uint64_t key, std::uint32_t dialog_id, std::int32_t index,
            std::optional<std::string> value = std::nullopt);

// The window `window_id` of the surface closes: each of its dialogs not
// answered yet answers -1 (dismissed) once, and every dialog of the window
// leaves the list and its root view now, while the window still exists.
// Answered at once rather than posted: a closure posted from here could
// outlive the window it would close the dialog in.
void dismiss_window_dialogs(surface::Surface& surface, std::uint32_t window_id);

// Marks the dialog closing and fades it out (removes it at once with
// reduced motion).
void close_with_fade(surface::Surface& surface, std::uint64_t key);
// Starts a fade of the dialog's opacity from its current value to
// `target` over `seconds` on the surface's frame ticks.
void start_fade(surface::Surface& surface, std::uint64_t key, float target, double seconds, bool remove_when_done);
// One tick of a fade at `now` (seconds on the surface's clock): answers
// whether it keeps running.
bool fade_step(Fade& fade, surface::Surface& surface, double now);
// Takes the dialog out of the list and its content off its window's root
// view.
void remove(surface::Surface& surface, std::uint64_t key);

// Forgets every dialog of this thread (tests).
void reset_for_testing();

}  // namespace qel_platform_windows::dialogs
