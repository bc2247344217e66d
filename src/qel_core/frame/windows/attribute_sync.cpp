#include "qel_core/frame/windows/attribute_sync.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/window_grants.h"
#include "qel_core/frame/windows/opened_windows.h"
#include "qel_core/state/warn_once.h"
#include "qel_core/state/core_state.h"
#include "qel_core/frame/layout.h"
#include "qel_core/frame/scroll/scroll_common.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::frame::windows {

namespace {

namespace op = messages;
using style::WindowAttributes;

// The one-byte fields and the value that marks each unset.
struct ByteField {
  std::uint8_t WindowAttributes::*field;
  std::uint8_t unset;
};
constexpr ByteField kByteFields[] = {
    {&WindowAttributes::frame, style::kFlagNotGiven},
    {&WindowAttributes::resizable, style::kFlagNotGiven},
    {&WindowAttributes::movable, style::kFlagNotGiven},
    {&WindowAttributes::minimizable, style::kFlagNotGiven},
    {&WindowAttributes::maximizable, style::kFlagNotGiven},
    {&WindowAttributes::closable, style::kFlagNotGiven},
    {&WindowAttributes::focusable, style::kFlagNotGiven},
    {&WindowAttributes::activate, style::kFlagNotGiven},
    {&WindowAttributes::close_on_press, style::kFlagNotGiven},
    {&WindowAttributes::close_on_escape, style::kFlagNotGiven},
    {&WindowAttributes::close_on_blur, style::kFlagNotGiven},
    {&WindowAttributes::taskbar, style::kFlagNotGiven},
    {&WindowAttributes::transparent, style::kFlagNotGiven},
    {&WindowAttributes::shadow, style::kFlagNotGiven},
    {&WindowAttributes::size_to_content, style::kKeywordNotGiven},
    {&WindowAttributes::level, style::kKeywordNotGiven},
    {&WindowAttributes::workspaces, style::kKeywordNotGiven},
    {&WindowAttributes::pointer_events, style::kKeywordNotGiven},
    {&WindowAttributes::backdrop, style::kKeywordNotGiven},
};

// An optional field goes into the change when it is given and differs.
template <class T>
void take_if_changed(std::optional<T>& out, const std::optional<T>& pending, const std::optional<T>& sent) {
  if (pending && pending != sent) out = pending;
}

bool is_window_request(const op::ViewCommand& command, records::NodeId window) {
  if (command.kind != op::ViewCommandKind::Desktop || command.node != window) return false;
  const auto* request = std::get_if<op::WindowCommand>(&command.data);
  return request != nullptr && request->form == op::kWindowRequestForm;
}

static_assert(access::kAttributeNotGiven == style::kKeywordNotGiven);

// The application's own windows open now: every window of the core's table
// but the main one.
std::uint32_t own_open_windows(const state::CoreState& core) {
  return static_cast<std::uint32_t>(
      std::count_if(core.windows.begin(), core.windows.end(), [](const auto& e) { return e.first != records::kRootNode; }));
}

access::GrantedWindowAttributes granted_bytes(const WindowAttributes& a) {
  return {.level = a.level, .pointer_events = a.pointer_events};
}

// Whether a further window may open; a refusal is reported once.
bool window_open_granted(state::CoreState& core, records::NodeId window, const op::WindowCommand& command) {
  // A window the core already keeps (its element opened it before) is no
  // new window.
  if (core.windows.contains(window)) return true;
  const access::GrantedWindowAttributes bytes =
      command.attributes ? granted_bytes(*command.attributes) : access::GrantedWindowAttributes{};
  std::optional<std::string> refusal = access::window_open_refusal(core.dispatcher.grants(), command.open->options.kind,
                                                                   bytes, own_open_windows(core));
  if (!refusal) return true;
  state::warn_once(core, std::move(*refusal));
  return false;
}

// The attributes a change may apply: the fields the grants refuse are left
// as they are, and named in one report.
std::shared_ptr<const WindowAttributes> granted_change(state::CoreState& core,
                                                       std::shared_ptr<const WindowAttributes> change) {
  access::GrantedWindowAttributes bytes = granted_bytes(*change);
  const std::vector<std::string_view> refused = access::refused_window_attributes(core.dispatcher.grants(), bytes);
  if (refused.empty()) return change;
  std::string names;
  for (std::string_view name : refused) names += names.empty() ? std::string(name) : fmt::format(", {}", name);
  state::warn_once(core, fmt::format(fmt::runtime(access::kWindowAttributesLeft), names));
  auto kept = std::make_shared<WindowAttributes>(*change);
  kept->level = bytes.level;
  kept->pointer_events = bytes.pointer_events;
  return kept;
}

}  // namespace

bool queue_window_attributes(state::CoreState& core, records::NodeId window, const WindowAttributes& change) {
  auto it = core.windows.find(window);
  if (it == core.windows.end()) return false;
  style::window_value(it->second.pending, change);
  return true;
}

void note_size_to_content(state::CoreState& core, records::NodeId window, const WindowAttributes& attributes,
                          bool opening) {
  if (attributes.size_to_content == style::kKeywordNotGiven) return;
  auto it = core.windows.find(window);
  if (it == core.windows.end()) return;
  state::WindowRecord& record = it->second;
  const std::uint8_t before = frame::size_to_content_mode(core);
  (opening ? record.size_to_content : record.size_to_content_override) = attributes.size_to_content;
  if (window != records::kRootNode || frame::size_to_content_mode(core) == before) return;
  tree::ElementTree& tree = core.tree();
  if (!tree.contains(core.root_key) || !tree.element(core.root_key).layout) return;
  tree.layout_tree().mark_dirty(*tree.element(core.root_key).layout);
  core.layout_needed = true;
  core.frame_needed = true;
}

WindowAttributes changed_attributes(const WindowAttributes& pending, const WindowAttributes& sent) {
  WindowAttributes change;
  take_if_changed(change.title, pending.title, sent.title);
  take_if_changed(change.title_bar, pending.title_bar, sent.title_bar);
  take_if_changed(change.min_size, pending.min_size, sent.min_size);
  take_if_changed(change.max_size, pending.max_size, sent.max_size);
  take_if_changed(change.aspect_ratio, pending.aspect_ratio, sent.aspect_ratio);
  take_if_changed(change.progress, pending.progress, sent.progress);
  for (const ByteField& f : kByteFields) {
    const std::uint8_t value = pending.*f.field;
    if (value != f.unset && value != sent.*f.field) change.*f.field = value;
  }
  return change;
}

bool any_attribute_set(const WindowAttributes& a) {
  return !(a == WindowAttributes{});
}

void take_element_window_attributes(state::CoreState& core) {
  std::vector<op::ViewCommand>& recorded = core.dispatcher.window_attributes();
  if (recorded.empty()) return;
  // The attribute forms become the window's pending attributes (one that
  // carries none has nothing to give); the other recorded forms (the quit
  // mode, a placement request) join the view commands, in their order,
  // where they pass the grant checks and reach the platform.
  std::vector<op::ViewCommand> taken = std::exchange(recorded, {});
  std::vector<op::ViewCommand>& queue = core.dispatcher.view_commands();
  for (op::ViewCommand& command : taken) {
    auto* window = std::get_if<op::WindowCommand>(&command.data);
    if (!window) continue;
    // A further window that opens with its options: the request goes to the
    // platform with the attributes it opens with, which the window's record
    // takes as sent.
    if (window->form == op::kOpenWindowForm && window->open && command.node != records::kRootNode) {
      if (!window_open_granted(core, command.node, *window)) continue;
      note_opened_window(core, command.node, *window);
      if (window->attributes) {
        style::window_value(core.windows.at(command.node).sent, *window->attributes);
        note_size_to_content(core, command.node, *window->attributes, true);
      }
      queue.push_back(std::move(command));
      continue;
    }
    if (window->form == op::kOpenWindowForm || window->form == op::kSetAttributesForm) {
      if (window->attributes) {
        window->attributes = granted_change(core, std::move(window->attributes));
        (void)queue_window_attributes(core, command.node, *window->attributes);
        note_size_to_content(core, command.node, *window->attributes, window->form == op::kOpenWindowForm);
      }
      continue;
    }
    queue.push_back(std::move(command));
  }
}

void sync_window_attributes(state::CoreState& core) {
  take_element_window_attributes(core);
  // Most frames change no attribute: nothing to sort then.
  if (std::none_of(core.windows.begin(), core.windows.end(),
                   [](const auto& entry) { return any_attribute_set(entry.second.pending); })) {
    return;
  }
  std::vector<records::NodeId> ids;
  ids.reserve(core.windows.size());
  for (const auto& [window, record] : core.windows) ids.push_back(window);
  frame::scroll::sort_short(ids, std::less<records::NodeId>{});
  std::vector<op::ViewCommand>& queue = core.dispatcher.view_commands();
  for (records::NodeId window : ids) {
    state::WindowRecord& record = core.windows.at(window);
    const WindowAttributes pending = std::exchange(record.pending, WindowAttributes{});
    WindowAttributes change = changed_attributes(pending, record.sent);
    if (!any_attribute_set(change)) continue;
    style::window_value(record.sent, change);
    op::ViewCommand command{op::ViewCommandKind::Desktop, window,
                            op::WindowCommand{.form = op::kSetAttributesForm,
                                              .attributes = std::make_shared<const WindowAttributes>(std::move(change))}};
    auto at = std::find_if(queue.begin(), queue.end(), [&](const op::ViewCommand& c) { return is_window_request(c, window); });
    queue.insert(at, std::move(command));
  }
}

}  // namespace qel_core::frame::windows
