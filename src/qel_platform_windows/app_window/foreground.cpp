/*
 * Holds one window handle per thread: a note overwrites it and a hand-over consumes it, so both
 * have to run on the same thread to see each other's work.
 */
#include "qel_platform_windows/app_window/foreground.h"

#include <utility>

#include "os/window/input.h"
#include "os/window/window.h"

namespace qel_platform_windows::app_window {

namespace w = os::window;

namespace {

thread_local w::Hwnd t_foreground{};

}  // namespace

void note_foreground(w::Hwnd hwnd) { t_foreground = hwnd; }

w::Hwnd foreground_record() { return t_foreground; }

void hand_over_foreground(surface::Surface& surface, w::Hwnd hwnd) {
  if (!hwnd || t_foreground != hwnd) return;
  // Cleared ahead of the main window checks, so the record is dropped even when nothing can take
  // over.
  t_foreground = w::Hwnd{};
  const w::Hwnd main = surface.window_cell->get();
  if (!main || main == hwnd || !w::is_window(main) || !w::is_window_visible(main)) return;
  (void)w::set_foreground_window(main);
}

}  // namespace qel_platform_windows::app_window
