// The short-lived worker threads of the system requests (file requests and
// dialogs on "qel-paths", pickers on "qel-picker", URL opening on
// "qel-open-url"): each serves one request and ends after its answer left.
//
// A worker never touches UI-thread state. Its answer travels as a closure
// posted to the dispatcher window of the UI thread that started it, with
// the key of the surface that asked; when the closure runs, the surface is
// looked up again and the answer goes to its engine as an element event on
// node 1. A surface released meanwhile, an engine gone or a post that fails
// drops the answer (nothing waits for it any more).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/types.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::system {

// Where a worker's answer goes: the dispatcher window of the asking UI
// thread and the asking surface's key.
struct AnswerRoute {
  os::window::Hwnd dispatcher{};
  std::uint64_t surface_key = 0;
};

// The route back to `surface` from a worker started on the UI thread now.
AnswerRoute route_to(const surface::Surface& surface);

// Any thread: posts the answer on its way; false when the post failed and
// the answer was dropped.
bool send_answer(const AnswerRoute& route, qel_core::records::EventKind kind, qel_core::records::EventPayload payload);

// Starts a detached thread named `name` running `body`; the start error's
// text when it could not start. Armed, `fault` (subject: the name) makes
// the start fail with that Win32 code.
std::optional<std::string> start_worker(std::string_view name, os::testing::FaultPoint fault,
                                        std::function<void()> body);

inline constexpr os::testing::FaultPoint kFaultWorkerStart{"qel_platform_windows::system::start_worker"};

// The message of a failed system call: the description it attached, else
// the system's text for its code, trailing white space removed.
std::string failure_text(const os::Error& error);

}  // namespace qel_platform_windows::system
