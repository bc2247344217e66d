// Holding the session's end while the application finishes.
//
// When Windows ends the session and the application decides about quitting
// itself, the main window answers that the end is held, shows the block
// reason "Finishing before it quits" and asks the application (the window
// event "session ending"). The application has 110 s to answer; a one-shot
// thread timer then cancels the hold with a warning. The timer captures the
// surface's key and the hold's generation, so a hold that ended early, or
// a newer one, is left alone when it fires.
//
// Every way a hold or an ask ends (the time-out, the application's quit,
// cancel and option requests, the surface reset) takes the same steps:
// remember the state, set it idle, remove the block reason when bit 0 of
// the old state was set.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/window/types.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::quit_request {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::quit_request";
inline constexpr std::u16string_view kBlockReason = u"Finishing before it quits";
inline constexpr const char* kNoBlockReason = "cannot give the reason the app holds the session's end: {}";
inline constexpr const char* kHoldTimedOut = "the app did not answer the session's end in {} s: cancelled";
inline constexpr uint32_t kHoldSeconds = 110;

// Whether a WM_QUERYENDSESSION with these flags is held: neither
// ENDSESSION_CRITICAL nor ENDSESSION_CLOSEAPP, and the application decides,
// asked for holds and its run loop is ready.
bool hold_applies(const surface::Surface& surface, os::window::LParam flags);

// Shows the block reason on the main window and starts the 110 s time-out;
// the caller has set the state to holding and counted the generation.
void begin_hold(surface::Surface& surface);

// The time-out's body.
void hold_timed_out(uint64_t key, uint64_t generation);

// Ends any ask or hold; answers the state it had.
uint8_t end_hold(surface::Surface& surface);

// The main window's WM_QUERYENDSESSION when a hold applies: an idle surface
// starts holding and asks the application, an asked one starts holding
// without asking again, a holding one starts nothing.
void hold_session_end(surface::Surface& surface);

// The app menu's quit role while the application decides about quitting
// itself (the last SetQuitOnRequest false): the engine hears window event
// 5 on node 1. With `system` on and the run loop ready, only an idle
// surface is asked (it then counts as asked until the request ends); an
// asked or holding one is not asked again. Without `system` every choice
// asks. False when the application does not decide: the caller quits.
bool ask_for_quit(surface::Surface& surface);

// The quit-request commands for node 1: SetQuitOnRequest stores whether
// requests are held (the negation of its flag) and, when they no longer
// are, posts the end of a pending request (surface/deferred_callbacks.h),
// which leaves a newer one alone; SetQuitRequestOptions stores `system` and
// `main_window_close` and ends a pending request; CancelQuitRequest ends
// it. The application keeps running. False for any other command.
bool handle_quit_request_command(surface::Surface& surface, const qel_core::messages::WindowCommand& request);

}  // namespace qel_platform_windows::quit_request
