/*
 * Gathers window attribute changes during a frame and turns them into at most one SetAttributes
 * request per window. Changes arrive through the dispatcher's recorded commands or
 * `queue_window_attributes` and wait in the record's `pending`. The sync empties `pending`, drops
 * what `sent` already holds, merges the rest into `sent` and puts the request into the view
 * command queue. The size-to-content mode is also kept apart on the window record, because the
 * core's own layout of the main window depends on it.
 */
#include "qel_core/frame/windows/attribute_sync.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/window_grants.h"
#include "qel_core/frame/windows/desktop_requests.h"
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
  // A pointer to member, so one loop can address the same field in `pending`, `sent` and the
  // change.
  std::uint8_t WindowAttributes::*field;
  std::uint8_t unset;
};
// A one-byte attribute must be listed here to be sent: `changed_attributes` copies just the listed
// ones, and the sync has already emptied `pending`, so the change of an unlisted one would be
// lost.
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
  // An empty `sent` differs from a given value, so the first value passes. For a size limit the
  // outer optional says "given" and the inner one holds the limit, so a cleared limit (outer set,
  // inner empty) passes too.
  if (pending && pending != sent) out = pending;
}

bool is_window_request(const op::ViewCommand& command, records::NodeId window) {
  if (command.kind != op::ViewCommandKind::Desktop || command.node != window) return false;
  const auto* request = std::get_if<op::WindowCommand>(&command.data);
  return request != nullptr && request->form == op::kWindowRequestForm;
}

// The grants have their own name for the not-given value; the build stops if the two values ever
// part.
static_assert(access::kAttributeNotGiven == style::kKeywordNotGiven);

}  // namespace

bool queue_window_attributes(state::CoreState& core, records::NodeId window, const WindowAttributes& change) {
  auto it = core.windows.find(window);
  if (it == core.windows.end()) return false;
  // Nothing is sent here. Several changes within one frame pile up in `pending`, and the sync sees
  // them as one set.
  style::window_value(it->second.pending, change);
  return true;
}

void note_size_to_content(state::CoreState& core, records::NodeId window, const WindowAttributes& attributes,
                          bool opening) {
  if (attributes.size_to_content == style::kKeywordNotGiven) return;
  auto it = core.windows.find(window);
  if (it == core.windows.end()) return;
  state::WindowRecord& record = it->second;
  // Read before the record is written: the mode is worked out from the core's state, so afterwards
  // the old value could no longer be compared.
  const std::uint8_t before = frame::size_to_content_mode(core);
  (opening ? record.size_to_content : record.size_to_content_override) = attributes.size_to_content;
  if (window != records::kRootNode || frame::size_to_content_mode(core) == before) return;
  tree::ElementTree& tree = core.tree();
  // Without a root element or its layout node there is nothing to mark; the mode stored above
  // stays in the record.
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
  // With `resizable` pending 1 and sent 0, the change gets 1; with both 1 it stays unset. An unset
  // pending byte is skipped whatever `sent` holds, so it never resets an attribute.
  for (const ByteField& f : kByteFields) {
    const std::uint8_t value = pending.*f.field;
    if (value != f.unset && value != sent.*f.field) change.*f.field = value;
  }
  return change;
}

bool any_attribute_set(const WindowAttributes& a) {
  // Rests on a default-constructed value having every field unset; a field with another default
  // would break this test and the empty checks in the sync.
  return !(a == WindowAttributes{});
}

void take_element_window_attributes(state::CoreState& core) {
  std::vector<op::ViewCommand>& recorded = core.dispatcher.window_attributes();
  if (recorded.empty()) return;
  // Each recorded request in its order: what passes the grants reaches the
  // platform or the windows' pending attributes.
  std::vector<op::ViewCommand> taken = std::exchange(recorded, {});
  // The loop walks the moved-out list, so a command recorded while another is applied lands in the
  // emptied dispatcher list and cannot disturb the iteration.
  for (op::ViewCommand& command : taken) apply_desktop_request(core, std::move(command));
}

void sync_window_attributes(state::CoreState& core) {
  // Must come first: attributes recorded by elements in this frame have to be in `pending` before
  // the check below looks for changes.
  take_element_window_attributes(core);
  // Most frames change no attribute: nothing to sort then.
  if (std::none_of(core.windows.begin(), core.windows.end(),
                   [](const auto& entry) { return any_attribute_set(entry.second.pending); })) {
    return;
  }
  std::vector<records::NodeId> ids;
  ids.reserve(core.windows.size());
  for (const auto& [window, record] : core.windows) ids.push_back(window);
  // Makes the order of requests independent of the order in which the map yields its records.
  frame::scroll::sort_short(ids, std::less<records::NodeId>{});
  std::vector<op::ViewCommand>& queue = core.dispatcher.view_commands();
  for (records::NodeId window : ids) {
    state::WindowRecord& record = core.windows.at(window);
    // Emptied even when nothing turns out to differ, so a repeated value is not compared again
    // next frame.
    const WindowAttributes pending = std::exchange(record.pending, WindowAttributes{});
    WindowAttributes change = changed_attributes(pending, record.sent);
    if (!any_attribute_set(change)) continue;
    // Has to precede the `std::move` of `change` into the request below, which leaves it without
    // dependable contents.
    style::window_value(record.sent, change);
    op::ViewCommand command{op::ViewCommandKind::Desktop, window,
                            op::WindowCommand{.form = op::kSetAttributesForm,
                                              .attributes = std::make_shared<const WindowAttributes>(std::move(change))}};
    // Searched anew for each window, since an insertion can invalidate earlier iterators. Without
    // a request for this window `find_if` gives the end, so the insertion appends. From a queue of
    // requests for 30 and 20, window 10 appends, then 20 and 30 each go in just before their own
    // request.
    auto at = std::find_if(queue.begin(), queue.end(), [&](const op::ViewCommand& c) { return is_window_request(c, window); });
    queue.insert(at, std::move(command));
  }
}

}  // namespace qel_core::frame::windows
