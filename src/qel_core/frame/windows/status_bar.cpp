/*
 * Turns the status-bar settings and orientation requests that the dispatcher gathered into at most
 * one command of each kind per call, queued for the root node. `update_status_bar` first brings
 * the stack in line with the tree, old entries before new ones, then folds the base and the stack
 * into one configuration and compares it with `sent`. `dirty` joins the two halves: a change of
 * the stack or the base sets it, and the fold consumes it. `update_orientations` keeps no stack;
 * it walks the requests anew and compares its pick with `orientation_sent`.
 */
#include "qel_core/frame/windows/status_bar.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "qel_core/commands/prop_forms.h"
#include "qel_core/state/core_state.h"
#include "qel_core/tree/measure.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/messages/prop_value.h"
#include "qel_util/panic.h"

namespace qel_core::frame::windows {

namespace {

namespace op = op_record;
using core::StatusBarEntry;
using core::StatusBarSetting;

constexpr std::uint8_t kStyleDefault = 0;
constexpr std::uint8_t kLastStyle = 2;
constexpr const char* kInvalidKey = "invalid key";

// Only 0 and 1 count as set. Any other byte, such as 2, makes the fold keep what lies below it.
bool flag_set(std::uint8_t flag) { return flag <= 1; }
bool style_set(std::uint8_t style) { return style <= kLastStyle; }

// The setting the prop application keeps for an element; none when it has
// none.
std::optional<StatusBarSetting> element_setting(const core::CoreState& core, node_id::NodeId id) {
  const auto& settings = core.dispatcher.status_bars();
  auto it = settings.find(id);
  if (it == settings.end()) return std::nullopt;
  const auto* record = commands::record_of<prop_value::StatusBarSettings>(it->second);
  // A null record counts the same as no entry at all, so callers have a single case to handle.
  if (record == nullptr) return std::nullopt;
  return StatusBarSetting{record->foreground, record->hidden, record->animated};
}

// Drops the stack entries of an element; true when there were any.
bool unregister(core::StatusBarState& state, node_id::NodeId node) {
  return std::erase_if(state.stack, [&](const StatusBarEntry& e) { return e.node == node; }) != 0;
}

// The entries whose element lost its setting (or went) leave the stack; an
// entry whose element's setting changed takes the new one in place.
void refresh_entries(core::CoreState& core) {
  core::StatusBarState& state = core.status_bar;
  const core::ElementTree& tree = core.tree();
  // The index moves only past entries that stay: an erase shifts the next entry into slot `i`, and
  // advancing then would skip it.
  for (std::size_t i = 0; i < state.stack.size();) {
    StatusBarEntry& entry = state.stack[i];
    const std::optional<std::uint32_t> key = tree.find(entry.node);
    // The key must still be the one noted at registration. If the id now stands for another
    // element, the entry belongs to the former one and leaves, even when the new element has a
    // setting.
    const std::optional<StatusBarSetting> setting =
        key == entry.key ? element_setting(core, entry.node) : std::nullopt;
    if (!setting) {
      state.stack.erase(state.stack.begin() + static_cast<std::ptrdiff_t>(i));
      state.dirty = true;
      continue;
    }
    if (!(*setting == entry.setting)) {
      entry.setting = *setting;
      state.dirty = true;
    }
    ++i;
  }
}

// Registration: connected elements with a setting join the stack as its
// newest entry; registered elements that are no longer connected leave it.
void register_elements(core::CoreState& core) {
  core::StatusBarState& state = core.status_bar;
  const core::ElementTree& tree = core.tree();
  // Entries are pushed in list order, so of two elements that join in the same call the later one
  // ends up on top.
  for (node_id::NodeId id : core.dispatcher.pending_status_bars()) {
    const std::optional<std::uint32_t> key = tree.find(id);
    if (!key) qel_util::invariant_stop(kInvalidKey);
    const bool registered =
        std::any_of(state.stack.begin(), state.stack.end(), [&](const StatusBarEntry& e) { return e.node == id; });
    const bool is_connected = core::measure::reaches_root(tree, tree.root(), *key);
    if (is_connected && !registered) {
      const std::optional<StatusBarSetting> setting = element_setting(core, id);
      if (!setting) continue;
      state.stack.push_back({++state.serial, id, *key, *setting});
      state.dirty = true;
    } else if (!is_connected && registered) {
      if (unregister(state, id)) state.dirty = true;
    }
  }
}

// The base under every entry: the root's `SetStatusBar` bytes (hidden,
// animated, style).
StatusBarSetting base_setting(core::CoreState& core) {
  const commands::AppearanceTriple& base = core.dispatcher.appearance();
  // The bytes lie as hidden, animated, style, while the setting is built as style, hidden,
  // animated; hence 2, 0, 1.
  return {base.bytes[2], base.bytes[0], base.bytes[1]};
}

// Goes from the oldest entry to the newest, so later ones overwrite. With (style, hidden,
// animated), an older {1, 1, 1} under a newer {2, 2, 2} gives style 2, hidden and animated: 2 is a
// valid style but an unset flag.
core::StatusBarConfig fold(const StatusBarSetting& base, const std::vector<StatusBarEntry>& stack) {
  StatusBarSetting current = base;
  for (const StatusBarEntry& entry : stack) {
    if (style_set(entry.setting.style)) current.style = entry.setting.style;
    if (flag_set(entry.setting.hidden)) current.hidden = entry.setting.hidden;
    if (flag_set(entry.setting.animated)) current.animated = entry.setting.animated;
  }
  return {style_set(current.style) ? current.style : kStyleDefault, current.hidden == 1, current.animated == 1};
}

void send_to_root(core::CoreState& core, op::ViewCommandKind kind, decltype(op::ViewCommand::data) data) {
  core.dispatcher.view_commands().push_back(op::ViewCommand{kind, node_id::kRootNode, std::move(data)});
}

}  // namespace

void update_status_bar(core::CoreState& core) {
  core::StatusBarState& state = core.status_bar;
  // The refresh must come first. Registration looks for an entry by node id alone, so a stale
  // entry under a reused id would keep the new element off the stack.
  if (std::exchange(core.dispatcher.flags().status_bar, false)) {
    refresh_entries(core);
    register_elements(core);
  }
  // A statement of its own, so that the base's flag is cleared even when `dirty` is already set.
  if (std::exchange(core.dispatcher.appearance().changed, false)) state.dirty = true;
  if (!std::exchange(state.dirty, false)) return;
  const core::StatusBarConfig config = fold(base_setting(core), state.stack);
  // A changed stack can fold to the same result, for instance when a newer entry covers the
  // changed field.
  if (state.sent == config) return;
  state.sent = config;
  send_to_root(core, op::ViewCommandKind::StatusBar,
               op::AppearanceCommand{static_cast<std::uint8_t>(config.hidden),
                                     static_cast<std::uint8_t>(config.animated), config.style});
}

void update_orientations(core::CoreState& core) {
  const auto& requests = core.dispatcher.orientations();
  // With no requests left but a nonzero value sent earlier, the walk still has to run so that 0
  // goes out once.
  if (requests.empty() && core.orientation_sent == 0) return;
  const core::ElementTree& tree = core.tree();
  std::uint8_t value = 0;
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    const std::optional<std::uint32_t> key = tree.find(it->first);
    if (!key) qel_util::invariant_stop(kInvalidKey);
    // A request whose element is not shown is passed over but stays in the list, so it can win
    // again in a later call.
    if (core::is_shown(tree, *key)) {
      value = it->second;
      break;
    }
  }
  if (value == core.orientation_sent) return;
  core.orientation_sent = value;
  send_to_root(core, op::ViewCommandKind::Orientations, op::ViewOperand{value});
}

}  // namespace qel_core::frame::windows
