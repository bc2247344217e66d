// `WindowRef`: the script's handle on one window of the application.
//
// A `WindowRef` is a plain object with `id`, `main` (the id is exactly
// "main"), `parent` (the parent's `WindowRef` or null) and fifteen methods,
// each a native function of its own that carries the window number, so a
// method taken off its object works the same. The methods turn calls into
// desktop requests for the window number (`state` and `titleBar` read the
// window table's signals); `on` subscribes to the window's events. After
// its window is gone a `WindowRef` still answers: commands do nothing,
// `state` is null, `titleBar` zeros.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_core/messages/op_record.h"
#include "quickjs.h"

namespace qel_js::inline ui::window_ref {

inline constexpr std::string_view kBadEvent =
    R"(WindowRef.on: the event is "closePress", "close", "focusChange", "modeChange", "boundsChange" or "displayChange")";
inline constexpr std::string_view kBadListener = "WindowRef.on: the listener is a function";
inline constexpr std::string_view kBadBounds = "WindowRef.setBounds: takes { origin?, size?, animated? }";
inline constexpr std::string_view kNoPlacementBounds = "WindowRef.setPlacement: `bounds` is missing";

// A new `WindowRef`; `parent` is a `WindowRef` or null. Null/exception on
// failure (the exception pending).
JSValue make_ref(JSContext* ctx, std::string_view id, uint32_t number, JSValueConst parent);

// The desktop condition: the platform is macOS, Windows or Linux and its
// form factor is not a terminal.
bool desktop_available(JSContext* ctx);

// Whether requests for the window number go anywhere: the main window when
// the platform has no desktop windows of the app's own, or a window the
// table holds.
bool is_live(JSContext* ctx, uint32_t number);

// Queues the desktop request for the window number; false with the
// exception pending when the batch is full.
bool queue_desktop_request(JSContext* ctx, uint32_t number, qel_core::messages::WindowCommand request);

// A window request (the inner byte of a `Request` and its operands in
// `command`) for a live window; nothing for another. False with the
// exception pending when it could not be queued.
bool send_command(JSContext* ctx, uint32_t number, qel_core::messages::WindowCommand command);

}  // namespace qel_js::ui::window_ref
