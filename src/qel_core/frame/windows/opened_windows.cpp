/*
 * Enters an opened window in the core's window table and resolves its parent label to a node by
 * searching the labels of that table.
 */
#include "qel_core/frame/windows/opened_windows.h"

#include <memory>

#include "qel_core/state/core_state.h"
#include "qel_core/state/window_placement.h"

namespace qel_core::frame::windows {

void note_opened_window(state::CoreState& core, records::NodeId window, messages::WindowCommand& command) {
  if (command.form != messages::kOpenWindowForm || !command.open) return;
  const messages::WindowOptions& options = command.open->options;
  // A window that already has a record keeps its label and other fields.
  auto [record, made] = core.windows.try_emplace(window);
  if (made) {
    record->second.label = options.id;
    record->second.restores_bounds = options.restore_bounds;
  }
  if (!options.parent || command.open->parent) return;
  std::optional<std::uint32_t> owner;
  if (*options.parent == state::kMainWindowLabel) owner = records::kRootNode;
  // The window itself is skipped, so it cannot become its own owner.
  for (const auto& [id, entry] : core.windows) {
    if (owner) break;
    if (id != window && entry.label == *options.parent) owner = id;
  }
  if (!owner) return;
  // The record is shared and const, so the owner goes into a copy.
  auto open = std::make_shared<messages::OpenWindowRecord>(*command.open);
  open->parent = *owner;
  command.open = std::move(open);
}

}  // namespace qel_core::frame::windows
