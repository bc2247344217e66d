/*
 * Starts detached threads and carries their answers back to the UI thread. A route holds only a
 * window handle and a key, so a worker can outlive the surface that asked. Start failures and
 * failed system calls are turned into text for the caller.
 */
#include "qel_platform_windows/system/workers.h"

#include <system_error>
#include <thread>
#include <utility>

#include "os/env/env.h"
#include "os/utf.h"
#include "qel_core/records/node_id.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::system {

AnswerRoute route_to(const surface::Surface& surface) { return {window::dispatcher_window(), surface.key}; }

bool send_answer(const AnswerRoute& route, qel_core::records::EventKind kind, qel_core::records::EventPayload payload) {
  // Mutable, so that the payload can be moved on to the engine; the closure is good for one run.
  auto deliver = [key = route.surface_key, kind, payload = std::move(payload)]() mutable {
    if (surface::SurfaceRef surface = surface::surface_for_window(key)) {
      surface::send_engine_event(*surface, qel_core::records::kRootNode, kind, std::move(payload));
    }
  };
  return run_loop::post_to(route.dispatcher, std::move(deliver)).has_value();
}

std::optional<std::string> start_worker(std::string_view name, os::testing::FaultPoint fault,
                                        std::function<void()> body) {
  // Checked before the thread exists, so an armed fault returns its text and `body` never runs.
  if (std::optional<uint32_t> code = os::testing::take_fault(fault, name)) {
    return os::system_message(os::Win32Error{*code});
  }
  try {
    // The name is copied because the caller's view may end before the thread reads it.
    std::thread([name = std::string(name), body = std::move(body)] {
      os::env::name_thread(name);
      body();
    }).detach();
    return std::nullopt;
  } catch (const std::system_error& error) {
    return std::string(error.what());
  }
}

std::string failure_text(const os::Error& error) {
  std::string text = error.description.empty() ? os::system_message(error.hr) : os::utf8_lossy(error.description);
  // "Denied.\r\n" becomes "Denied."; text of white space alone ends up empty.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

}  // namespace qel_platform_windows::system
