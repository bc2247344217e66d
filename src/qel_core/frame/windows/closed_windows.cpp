#include "qel_core/frame/windows/closed_windows.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/state/request_state.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"
#include "qel_core/events/quit_requests.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/overlay/bounds.h"
#include "qel_util/log.h"

namespace qel_core::frame::windows {

namespace {

namespace op = messages;
namespace reactive = reactive;
namespace task = executor;

// Whether the window's root element is gone: no element has its id any
// more, or (for a window other than the main one) it has no parent.
bool root_gone(const state::CoreState& core, records::NodeId window) {
  const std::optional<std::uint32_t> key = core.tree().find(window);
  if (!key) return true;
  return window != records::kRootNode && core.tree().element(*key).parent == layout::kNoNode;
}

// Whether the main window still shows: its last report says it is
// visible and it has not been closed. A run whose main window never
// reported (or was hidden) has only its desktop windows.
bool main_window_shows(const state::CoreState& core) {
  return !core.main_window_closed && core.environment_current && core.environment_current->visible;
}

bool quits(const state::CoreState& core, bool quit_requested) {
  std::uint8_t mode = core.quit_mode_override;
  if (mode == state::kNoQuitModeOverride) mode = quit_requested ? state::kQuitModeLastWindowClosed : core.quit_mode;
  if (mode == state::kQuitModeLastWindowClosed) return true;
  const std::uint8_t platform = core.requests.platform_kind;
  return mode == state::kQuitModePlatform && (platform == state::kPlatformWindows || platform == state::kPlatformLinux);
}

}  // namespace

bool close_removed_windows(state::CoreState& core) {
  if (core.windows.empty()) return false;
  std::vector<records::NodeId> closed;
  for (const auto& [window, record] : core.windows) {
    if (root_gone(core, window)) closed.push_back(window);
  }
  if (closed.empty()) return true;
  const bool had_desktop_windows = !core.desktop_windows.empty();
  bool quit_requested = false;
  for (records::NodeId window : closed) {
    auto it = core.windows.find(window);
    quit_requested = quit_requested || it->second.quit_when_closed;
    core.windows.erase(it);
    core.desktop_windows.erase(window);
    (void)overlay::set_window_bounds(core, window, std::nullopt);
    components::forget_window_state(*core.reactive_runtime, core.window_states, window);
    // What its reports left: its root's size and insets, its client size.
    core.root_states.erase(window);
    std::erase_if(core.window_sizes, [&](const state::CoreState::WindowSize& w) { return w.window == window; });
    std::erase_if(core.window_anchors(),
                  [&](const tree::ExternalAnchorEntry& e) { return static_cast<records::NodeId>(e.id) == window; });
  }
  if (!had_desktop_windows || !core.desktop_windows.empty()) return true;
  // The app's last window has not closed while the main window shows.
  if (main_window_shows(core)) return true;
  events::run_last_window_hooks(core);
  if (quits(core, quit_requested)) {
    core.dispatcher.view_commands().push_back(
        op::ViewCommand{op::ViewCommandKind::Desktop, records::kRootNode, op::WindowCommand{.form = op::kQuitForm}});
  }
  return true;
}

}  // namespace qel_core::frame::windows
