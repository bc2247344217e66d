/*
 * Carries out one recorded desktop request by changing core state and, where something is left for
 * the platform, pushing the request onto the dispatcher's view commands. apply_desktop_request
 * picks the path by the command's form. An opened window has its grants checked, its attributes
 * merged and its owner resolved before it is recorded and forwarded. Attribute changes are queued
 * on the window's record instead of being forwarded, and the quit mode stays in the core. A
 * refusal warns and returns before the window table changes. The helpers edit the WindowCommand
 * inside the command, so their edits travel with it.
 */
#include "qel_core/frame/windows/desktop_requests.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/window_grants.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/decode/placement.h"
#include "qel_core/frame/requests/dispatch.h"
#include "qel_core/frame/windows/attribute_sync.h"
#include "qel_core/state/core_state.h"
#include "qel_core/state/warn_once.h"
#include "qel_core/state/window_placement.h"

namespace qel_core::frame::windows {

namespace {

namespace op = messages;
using style::WindowAttributes;

// Picks out the two attributes that the grant checks take, so the opening check and the change
// check judge the same values.
access::GrantedWindowAttributes window_grant_bytes(const WindowAttributes& a) {
  return {.level = a.level, .pointer_events = a.pointer_events};
}

void refuse_application(state::CoreState& core) {
  state::warn_once(core, fmt::format(fmt::runtime(requests::kApplicationRefused), access::kManifestName));
}

bool application_granted(const state::CoreState& core) {
  return access::application_granted(core.dispatcher.grants());
}

// The app's other windows: those of the window table but the main one and
// `window`, whose element still lives and that are not builtin.
std::uint32_t other_open_windows(const state::CoreState& core, records::NodeId window) {
  std::uint32_t count = 0;
  for (const auto& [id, record] : core.windows) {
    if (id == records::kRootNode || id == window || record.builtin) continue;
    // A record can outlast its element, so a window whose node no longer has a key is not counted.
    if (core.dispatcher.key_of(id)) ++count;
  }
  return count;
}

// The attributes that `capabilities.windows` grants of a change: a refused
// level or pointer-events value is unset, and their names are reported
// once.
std::shared_ptr<const WindowAttributes> granted_attributes(state::CoreState& core,
                                                           std::shared_ptr<const WindowAttributes> change) {
  access::GrantedWindowAttributes bytes = window_grant_bytes(*change);
  // The call also unsets the refused values in `bytes`, which is why they are read back from it
  // below.
  const std::vector<std::string_view> refused = access::refused_window_attributes(core.dispatcher.grants(), bytes);
  if (refused.empty()) return change;
  std::string names;
  for (std::string_view name : refused) names += names.empty() ? std::string(name) : fmt::format(", {}", name);
  state::warn_once(core, fmt::format(fmt::runtime(access::kWindowAttributesLeft), names));
  // The change is shared and const, so a copy takes the two checked values. The other attributes,
  // such as the title, pass through even when the level is refused.
  auto kept = std::make_shared<WindowAttributes>(*change);
  kept->level = bytes.level;
  kept->pointer_events = bytes.pointer_events;
  return kept;
}

// The saved placement of a window that restores its bounds, fitted to the
// displays the core knows; none when nothing readable is stored.
std::optional<op::WindowPlacementRecord> saved_placement(state::CoreState& core, const std::string& id) {
  std::string key(state::kPlacementKeyPrefix);
  key += id;
  std::optional<std::string> text;
  text = state::core_storage(core).storage->get(key);
  if (!text) return std::nullopt;
  // Stored text that does not read is treated like no text at all: the window still opens, without
  // a placement.
  const auto read = placement::read_placement_text(*text);
  if (!read) return std::nullopt;
  ambient::Rect bounds{read->bounds.origin.x, read->bounds.origin.y, read->bounds.size.width,
                       read->bounds.size.height};
  // Without known displays the stored bounds are sent as they were saved. The mode is kept either
  // way.
  if (core.displays) bounds = ambient::fit_window_to_displays(bounds, *core.displays);
  return op::WindowPlacementRecord{static_cast<std::uint8_t>(read->mode), bounds.x, bounds.y, bounds.width,
                                   bounds.height};
}

// Fits the bounds in place and leaves the mode as requested.
void fit_placement(state::CoreState& core, op::WindowPlacementRecord& placement) {
  if (!core.displays) return;
  const ambient::Rect fitted = ambient::fit_window_to_displays(
      {placement.x, placement.y, placement.width, placement.height}, *core.displays);
  placement.x = fitted.x, placement.y = fitted.y, placement.width = fitted.width, placement.height = fitted.height;
}

// `window` is the part of `command` that holds the request, so it must be filled in completely
// before the command is moved into the view commands at the end.
void open_window(state::CoreState& core, op::ViewCommand& command, op::WindowCommand& window) {
  const records::NodeId node = command.node;
  // The request's record is const and shared, so the owner and placement are written to a copy.
  // `options` refers into that copy, which `window.open` keeps alive later.
  auto open = std::make_shared<op::OpenWindowRecord>(*window.open);
  const op::WindowOptions& options = open->options;
  WindowAttributes attributes = window.attributes ? *window.attributes : WindowAttributes{};
  if (!options.builtin && !open->implicit) {
    // The count leaves out this window itself. With a maximum of two, a window that finds two
    // others open is refused, and the return comes before a record or registration is made.
    std::optional<std::string> refusal = access::window_open_refusal(
        core.dispatcher.grants(), options.kind, window_grant_bytes(attributes), other_open_windows(core, node));
    if (refusal) {
      state::warn_once(core, fmt::format(fmt::runtime(kWindowDoesNotOpen), *refusal));
      return;
    }
  }
  style::sanitize_window_attributes(attributes);
  // The kind's values come first and the window's own are laid over them. A popup starts with
  // resizable 0; if the window gives 1, it opens with 1.
  WindowAttributes opened = kind_attributes(options.kind);
  style::window_value(opened, attributes);
  window.attributes = std::make_shared<const WindowAttributes>(opened);

  // An owner that is already set is kept, and an id that is not registered leaves the window
  // without one. The lookup comes before this window registers its own id, so a parent with the
  // same id finds the earlier window, not this one.
  if (options.parent && !open->parent) {
    if (*options.parent == state::kMainWindowLabel) {
      open->parent = records::kRootNode;
    } else if (auto parent = core.window_registry.find(*options.parent); parent != core.window_registry.end()) {
      open->parent = parent->second;
    }
  }
  // The id is part of the storage key, so a window without an id has no placement to restore.
  if (options.restore_bounds && !options.id.empty()) open->placement = saved_placement(core, options.id);

  // The on-screen keyboard is reported for the main window: content of a
  // window of its own takes no keyboard inset.
  if (std::optional<std::uint32_t> key = core.tree().find(node)) {
    tree::node_extra_mut(core.tree().element_mut(*key)).keyboard_stop = true;
  }
  state::WindowRecord& record = core.windows[node];
  record.label = options.id;
  record.restores_bounds = options.restore_bounds;
  record.builtin = options.builtin;
  // The merged attributes count as already sent, so opening does not cause a SetAttributes for the
  // same values.
  record.sent = opened;
  // The latest window with an id takes over the name. An earlier one keeps its record in the
  // window table but is no longer found by id.
  if (!options.id.empty()) core.window_registry.insert_or_assign(options.id, node);
  // A window opened through the desktop module counts for the last-window
  // rule: the closed-window pass runs the listeners when the last one goes.
  core.desktop_windows.insert_or_assign(node, state::DesktopWindow{options.id});
  // The component shown in the window observes it from now on; its scope
  // goes when the shell closes the window.
  if (open->scope) {
    const reactive::RuntimeScope current(*core.reactive_runtime);
    const reactive::ReactiveHandle scope{(*open->scope)[0], (*open->scope)[1]};
    (void)components::observe_window(core.window_states, node, scope);
  }
  // The edited copy replaces the shared record here, while the command is still in place.
  window.open = std::move(open);
  note_size_to_content(core, node, opened, true);
  core.dispatcher.view_commands().push_back(std::move(command));
}

// Leaves its result in the window's pending attributes and pushes no view command. `trusted` lifts
// only the main window's application check; the level and pointer-events check still runs.
// `opening` is just passed on to note_size_to_content.
void set_attributes(state::CoreState& core, records::NodeId node, op::WindowCommand& window, bool opening,
                    bool trusted) {
  if (node == records::kRootNode && !trusted && !application_granted(core)) {
    refuse_application(core);
    return;
  }
  if (!window.attributes) return;
  auto sanitized = std::make_shared<WindowAttributes>(*window.attributes);
  style::sanitize_window_attributes(*sanitized);
  // The cleaned and granted set replaces the request's own, so the queue and the size note below
  // work from the same values.
  window.attributes = granted_attributes(core, std::move(sanitized));
  (void)queue_window_attributes(core, node, *window.attributes);
  note_size_to_content(core, node, *window.attributes, opening);
}

}  // namespace

// Builds a full set of attributes by reading one column of the table. Kind 3, for example, gives
// frame 1, close_on_blur 1 and level 1.
WindowAttributes kind_attributes(std::uint8_t kind) {
  // Columns: normal, dialog, panel, popup, overlay.
  struct Row {
    // A pointer to member lets one loop fill the byte fields; another attribute of that type needs
    // just one more row.
    std::uint8_t WindowAttributes::*field;
    std::uint8_t values[op::kWindowKindCount];
  };
  static constexpr Row kRows[] = {
      {&WindowAttributes::frame, {0, 0, 0, 1, 1}},
      {&WindowAttributes::resizable, {1, 1, 1, 0, 0}},
      {&WindowAttributes::movable, {1, 1, 1, 1, 0}},
      {&WindowAttributes::minimizable, {1, 0, 0, 0, 0}},
      {&WindowAttributes::maximizable, {1, 0, 0, 0, 0}},
      {&WindowAttributes::closable, {1, 1, 1, 1, 0}},
      {&WindowAttributes::focusable, {1, 1, 1, 1, 0}},
      {&WindowAttributes::activate, {1, 1, 0, 1, 0}},
      {&WindowAttributes::close_on_press, {1, 1, 1, 1, 1}},
      {&WindowAttributes::close_on_escape, {0, 1, 0, 1, 0}},
      {&WindowAttributes::close_on_blur, {0, 0, 0, 1, 0}},
      {&WindowAttributes::taskbar, {1, 0, 0, 0, 0}},
      {&WindowAttributes::workspaces, {0, 0, 0, 1, 1}},
      {&WindowAttributes::transparent, {0, 0, 0, 0, 1}},
      {&WindowAttributes::shadow, {1, 1, 1, 1, 0}},
      {&WindowAttributes::pointer_events, {0, 0, 0, 0, 1}},
      {&WindowAttributes::level, {0, 0, 1, 1, 2}},
      {&WindowAttributes::backdrop, {0, 0, 0, 0, 0}},
      {&WindowAttributes::size_to_content, {0, 0, 0, 0, 0}},
  };
  // Keeps the index inside the row: a kind beyond the last column reads as normal.
  const std::uint8_t column = kind < op::kWindowKindCount ? kind : 0;
  WindowAttributes out;
  // These fields are not single bytes, so they cannot be table rows and are set one by one.
  out.title = std::string();
  out.title_bar = style::TitleBar{};
  out.min_size = std::optional<style::WindowSize>();
  out.max_size = std::optional<style::WindowSize>();
  out.aspect_ratio = std::optional<float>();
  out.progress = std::optional<style::TaskbarProgress>();
  for (const Row& row : kRows) out.*row.field = row.values[column];
  return out;
}

void apply_desktop_request(state::CoreState& core, op::ViewCommand command, bool trusted) {
  // Points into the by-value `command`, so changes made through it are forwarded with the command.
  // A command with other data is dropped.
  auto* window = std::get_if<op::WindowCommand>(&command.data);
  if (!window) return;
  switch (window->form) {
    case op::kOpenWindowForm:
      // The main window cannot be opened again, so an open form on it, or one without an open
      // record, falls through to the attribute path.
      if (window->open && command.node != records::kRootNode) {
        open_window(core, command, *window);
        return;
      }
      // A window element that gives only its attributes.
      set_attributes(core, command.node, *window, true, trusted);
      return;
    case op::kSetAttributesForm: set_attributes(core, command.node, *window, false, trusted); return;
    case op::kSetQuitModeForm:
      if (!trusted && !application_granted(core)) {
        refuse_application(core);
        return;
      }
      core.quit_mode_override = window->mode;
      return;
    case op::kWindowRequestForm:
      // Other inner requests are forwarded unchanged, and so is a placement for a window that is
      // not the main one, apart from the fitting.
      if (window->inner == op::kSetPlacement) {
        if (command.node == records::kRootNode && !trusted && !application_granted(core)) {
          refuse_application(core);
          return;
        }
        fit_placement(core, window->placement);
      }
      break;
    default: break;
  }
  core.dispatcher.view_commands().push_back(std::move(command));
}

}  // namespace qel_core::frame::windows
