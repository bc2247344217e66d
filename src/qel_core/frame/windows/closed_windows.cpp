#include "qel_core/frame/windows/closed_windows.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/state/request_state.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/op_record.h"
#include "qel_util/log.h"

namespace qel_core::frame::windows {

namespace {

namespace op = op_record;
namespace reactive = element::reactive;
namespace task = element::task;

// Whether the window's root element is gone: no element has its id any
// more, or (for a window other than the main one) it has no parent.
bool root_gone(const core::CoreState& core, node_id::NodeId window) {
  const std::optional<std::uint32_t> key = core.tree().find(window);
  if (!key) return true;
  return window != node_id::kRootNode && core.tree().element(*key).parent == core::kNoNode;
}

// Calls every last-window-closed listener with the core's runtime
// installed, then the core tasks they queued.
void run_last_window_listeners(core::CoreState& core) {
  reactive::RuntimeScope scope(*core.reactive_runtime);
  std::vector<std::shared_ptr<std::function<void()>>> listeners;
  {
    task::BorrowFlag::Read read(core.last_window_listeners.borrow);
    listeners = core.last_window_listeners.listeners;
  }
  for (const std::shared_ptr<std::function<void()>>& listener : listeners) {
    if (!listener || !*listener) continue;
    try {
      (*listener)();
    } catch (...) {
      QEL_ERROR(reactive::kScriptLogTarget, "{}{}", kLastWindowListenerFailed,
                task::failure_text(std::current_exception()));
    }
  }
  listeners.clear();
  if (core.executor) core.executor->run_queued_records();
}

bool quits(const core::CoreState& core, bool quit_requested) {
  std::uint8_t mode = core.quit_mode_override;
  if (mode == core::kNoQuitModeOverride) mode = quit_requested ? core::kQuitModeLastWindowClosed : core.quit_mode;
  if (mode == core::kQuitModeLastWindowClosed) return true;
  const std::uint8_t platform = core.requests.platform_kind;
  return mode == core::kQuitModePlatform && (platform == core::kPlatformWindows || platform == core::kPlatformLinux);
}

}  // namespace

bool close_removed_windows(core::CoreState& core) {
  if (core.windows.empty()) return false;
  std::vector<node_id::NodeId> closed;
  for (const auto& [window, record] : core.windows) {
    if (root_gone(core, window)) closed.push_back(window);
  }
  if (closed.empty()) return true;
  const bool had_desktop_windows = !core.desktop_windows.empty();
  bool quit_requested = false;
  for (node_id::NodeId window : closed) {
    auto it = core.windows.find(window);
    quit_requested = quit_requested || it->second.quit_when_closed;
    core.windows.erase(it);
    core.desktop_windows.erase(window);
    std::erase_if(core.window_anchors(), [&](const overlay::ExternalAnchorEntry& e) {
      return static_cast<node_id::NodeId>(e.id) == window;
    });
  }
  if (!had_desktop_windows || !core.desktop_windows.empty()) return true;
  run_last_window_listeners(core);
  if (quits(core, quit_requested)) {
    core.dispatcher.view_commands().push_back(
        op::ViewCommand{op::ViewCommandKind::Desktop, node_id::kRootNode, op::WindowCommand{.form = op::kQuitForm}});
  }
  return true;
}

}  // namespace qel_core::frame::windows
