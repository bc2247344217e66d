/*
 * Lets the application finish its work before a session end or an app menu quit goes through. The
 * state lives in the surface's session_end record: it goes from idle to asked or holding and back,
 * and a generation counts each recorded ask or hold. Work that runs later, such as the time-out,
 * carries the generation it was started for and leaves a newer request alone. The time-out and the
 * commands end a request through end_hold, where ending an idle surface changes nothing.
 */
#include "qel_platform_windows/quit_request/quit_request.h"

#include "os/session/session.h"
#include "os/session/session_values.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/surface/deferred_callbacks.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_util/log.h"

namespace qel_platform_windows::quit_request {

namespace {

using surface::SessionEnd;

// Does nothing when the cell has no window handle.
void remove_block_reason(surface::Surface& surface) {
  if (const os::window::Hwnd hwnd = surface.window_cell->get()) (void)os::session::shutdown_block_reason_destroy(hwnd);
}

}  // namespace

bool hold_applies(const surface::Surface& surface, os::window::LParam flags) {
  // Either bit alone rules a hold out, whatever the application chose.
  constexpr uint64_t kNoHold = os::session::ENDSESSION_CRITICAL | os::session::ENDSESSION_CLOSEAPP;
  const SessionEnd& record = surface.session_end;
  return (static_cast<uint64_t>(flags) & kNoHold) == 0 && record.app_decides_quit && record.hold_request[0] == 1 &&
         record.run_loop_ready;
}

void begin_hold(surface::Surface& surface) {
  const os::window::Hwnd hwnd = surface.window_cell->get();
  if (auto shown = os::session::shutdown_block_reason_create(hwnd, kBlockReason); !shown) {
    const os::HResult hr = os::hresult_from_win32(shown.error().code);
    QEL_WARN(kLogTarget, kNoBlockReason, os::system_message(hr));
  }
  // The closure keeps the key and the generation instead of a reference, and looks the surface up
  // again when it fires 110000 ms later.
  auto started = timer::start(kHoldSeconds * 1000,
                              [key = surface.key, generation = surface.session_end.hold_generation] {
                                hold_timed_out(key, generation);
                              });
  // Without a timer the hold lasts until it is ended otherwise.
  if (!started) QEL_WARN(timer::kInputLogTarget, "{}", timer::kSetTimerFailed);
}

void hold_timed_out(uint64_t key, uint64_t generation) {
  bool was_active = false;
  {
    surface::SurfaceRef surface = surface::surface_for_window(key);
    // end_hold does not change the generation, so this catches only a newer request: if hold 1
    // ended and hold 2 began, the first timer sees 2 and returns. A hold that ended without a
    // successor gets past this line, and its idle state then keeps the warning away.
    if (!surface || surface->session_end.hold_generation != generation) return;
    was_active = end_hold(*surface) != SessionEnd::kIdle;
  }
  if (was_active) QEL_WARN(kLogTarget, kHoldTimedOut, kHoldSeconds);
}

uint8_t end_hold(surface::Surface& surface) {
  // The state is idle before the block reason is removed, so a repeated call sees idle and removes
  // nothing.
  const uint8_t old = std::exchange(surface.session_end.hold_state, SessionEnd::kIdle);
  if ((old & 1) != 0) remove_block_reason(surface);
  return old;
}

void hold_session_end(surface::Surface& surface) {
  SessionEnd& record = surface.session_end;
  if (record.hold_state == SessionEnd::kHolding) return;
  // Read before the state is overwritten: only an idle surface still has to send the event.
  const bool ask = record.hold_state == SessionEnd::kIdle;
  record.hold_state = SessionEnd::kHolding;
  // Counted before begin_hold, whose timer captures the number. The step from asked to holding
  // counts too, so an end posted for the ask leaves the hold alone.
  ++record.hold_generation;
  begin_hold(surface);
  if (ask) {
    app_window::send_window_event(surface, qel_core::records::kRootNode,
                                  qel_core::records::WindowEvent::kSessionEnding, 0);
  }
}

bool ask_for_quit(surface::Surface& surface) {
  SessionEnd& record = surface.session_end;
  if (!record.app_decides_quit) return false;
  // With `system`, the run's own surface keeps one request pending until
  // the application answers it; without, every choice asks again.
  if (record.hold_request[0] == 1 && record.run_loop_ready) {
    // True although no event is sent: the caller must not quit while an answer is due.
    if (record.hold_state != SessionEnd::kIdle) return true;
    record.hold_state = SessionEnd::kAsked;
    ++record.hold_generation;
  }
  app_window::send_window_event(surface, qel_core::records::kRootNode, qel_core::records::WindowEvent::kSessionEnding,
                                0);
  return true;
}

bool handle_quit_request_command(surface::Surface& surface, const qel_core::messages::WindowCommand& request) {
  namespace op = qel_core::messages;
  SessionEnd& record = surface.session_end;
  switch (request.form) {
    case op::kSetQuitOnRequestForm:
      record.app_decides_quit = !request.quit_on_request;
      // The request is served inside the surface's update handling: the
      // ask or hold it settles ends once that is over, and only if no newer
      // one has begun by then.
      if (request.quit_on_request && record.hold_state != SessionEnd::kIdle) {
        (void)surface::post_release_session_end_block(surface, record.hold_generation);
      }
      return true;
    case op::kSetQuitRequestOptionsForm:
      record.hold_request = {static_cast<uint8_t>(request.quit_options.system),
                             static_cast<uint8_t>(request.quit_options.main_window_close)};
      (void)end_hold(surface);
      return true;
    case op::kCancelQuitRequestForm: (void)end_hold(surface); return true;
    default: return false;
  }
}

}  // namespace qel_platform_windows::quit_request
