#include "qel_core/events/quit_requests.h"

#include <memory>
#include <string_view>
#include <utility>

#include "qel_core/executor/quit_hooks.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/services/calls.h"
#include "qel_core/state/core_state.h"

namespace qel_core::events {

bool is_quit_request(const records::ElementEvent& event) {
  const auto* window = std::get_if<records::WindowEvent>(&event.payload);
  return window && window->code == records::WindowEvent::kSessionEnding && event.target == records::kRootNode;
}

namespace {

// One event's hooks with the core's runtime current, then the queued core
// tasks.
using HookListMember = std::shared_ptr<executor::quit_hooks::EventList> executor::quit_hooks::QuitHooks::*;
void run_hooks(state::CoreState& core, HookListMember list, std::string_view failed) {
  if (!core.executor || !core.executor->quit_hooks) return;
  {
    reactive::RuntimeScope scope(*core.reactive_runtime);
    executor::quit_hooks::call_event_hooks(*((*core.executor->quit_hooks).*list), failed);
  }
  services::run_queued_core_tasks(core);
}

}  // namespace

void run_quit_request_listeners(state::CoreState& core) {
  run_hooks(core, &executor::quit_hooks::QuitHooks::quit_request, kQuitRequestListenerFailed);
}

void run_last_window_hooks(state::CoreState& core) {
  run_hooks(core, &executor::quit_hooks::QuitHooks::last_window_closed, kLastWindowListenerFailed);
}

void note_main_window_close(state::CoreState& core, const records::ElementEvent& event) {
  const auto* window = std::get_if<records::WindowEvent>(&event.payload);
  if (!window || window->code != records::WindowEvent::kCloseRequested || event.target != records::kRootNode) return;
  const auto main = core.windows.find(records::kRootNode);
  // What the platform was told; not given, a press closes the window.
  if (main != core.windows.end() && main->second.sent.close_on_press == 0) return;
  if (std::exchange(core.main_window_closed, true)) return;
  run_last_window_hooks(core);
}

}  // namespace qel_core::events
