/*
 * Builds the Link element: style, accessibility and press handling are bound to one root, which
 * then receives the preview, outside text mode, and the children. The closures capture prop
 * handles, not values, so they read the props when they run. A press reads the address, queues
 * "open" with it, hands it to the core if the props ask for that, and finally queues "press".
 */
#include "qel_base/link/link.h"

#include <array>
#include <memory>

#include "qel_base/button/pressable.h"
#include "qel_base/link/preview.h"
#include "qel_base/registry/component.h"
#include "qel_base/roving/group.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/access/open_url.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/style/property.h"
#include "qel_util/log.h"

namespace qel_base::link {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace pr = qel_base::pressable;
namespace task = qel_core::executor;
using qel_core::records::EventKind;

namespace {

constexpr std::string_view kLogTarget = "qel_base::link";
// The press handler and event_name both use positions in this array, so its order matters: 0 is
// "open", 1 is "press".
constexpr std::array<std::string_view, 2> kEvents = {"open", "press"};
constexpr std::string_view kHrefKey = "href";

// Has three outcomes: a failure, no text (an empty optional), or the text. The text is copied into
// a string, so the result does not depend on the prop's storage.
std::expected<std::optional<std::string>, r::Failure> read_text(r::ReactiveHandle handle, bool tracked) {
  std::expected<m::PropText, r::Failure> text = pr::read_prop<m::PropText>(handle, tracked);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  return std::string(text->value().view());
}

// Hands the address to the core as an open-URL request; the answer
// (opened, refused for lack of the grant, failed) is not reported.
void request_open(std::string url) {
  task::TaskRecord record;
  record.kind = task::TaskRecord::Kind::OpenUrl;
  record.payload = task::OpenUrlTask{std::move(url), task::make_reply<bool>()};
  r::Done queued = task::spawn_local(std::move(record));
  // Failing to queue the request is only logged, so the press handler goes on to its last event.
  if (!queued) QEL_WARN(kLogTarget, "{}", r::panic_message(queued.error()));
}

}  // namespace

// An index past the table, such as 2, gives an empty name instead of reading out of bounds.
std::string_view event_name(uint8_t index) { return index < kEvents.size() ? kEvents[index] : std::string_view{}; }

// A result from check_open_url that tests true counts as an objection, hence the negation. The
// address is not checked at all unless the system is to open it.
bool asks_to_open(std::string_view href, bool open_with_system) {
  return open_with_system && !qel_core::access::check_open_url(href);
}

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  const r::ReactiveHandle href = pr::prop_handle(component, "href");
  const r::ReactiveHandle open_with = pr::prop_handle(component, "openWith");
  const r::ReactiveHandle current = pr::prop_handle(component, "current");

  // Joining hands back both the view and the `disabled` handle to use from here on. The bindings
  // below take that handle, not the raw prop, so that they agree on when the Link is disabled.
  roving::Joined joined = roving::join(c::ElementBuilder{}, std::nullopt, pr::prop_handle(component, "disabled"));
  const r::ReactiveHandle disabled = joined.disabled;
  c::ElementBuilder root = std::move(joined.view);
  root = pr::bind_disabled(std::move(root), disabled);
  root = c::add_style_source(std::move(root),
                             terminal::computed_style([disabled]() -> std::expected<st::StyleEntries, r::Failure> {
                               std::expected<bool, r::Failure> off = pr::read_bool(disabled);
                               if (!off) return std::unexpected(std::move(off.error()));
                               // An empty set declares no cursor, which leaves the choice to the
                               // other styles while disabled.
                               if (*off) return st::StyleEntries{};
                               return st::StyleEntries{terminal::declaration(st::PropertyId::Cursor, "pointer")};
                             }));
  root = pr::fixed_role(std::move(root), kRoleLink);
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  root = pr::bind_hint(std::move(root), pr::prop_handle(component, "accessibilityHint"));
  root = pr::bind_accessibility_state(std::move(root), [=]() -> std::expected<m::AccessibilityState, r::Failure> {
    std::expected<bool, r::Failure> off = pr::read_bool(disabled);
    std::expected<bool, r::Failure> page = pr::read_bool(current);
    if (!off) return std::unexpected(std::move(off.error()));
    if (!page) return std::unexpected(std::move(page.error()));
    m::AccessibilityState state;
    state.disabled = *off;
    // Left at its default when the Link is not the current page.
    if (*page) state.current = kCurrentPage;
    return state;
  });
  root = pr::bind_hit_slop(std::move(root), pr::prop_handle(component, "hitSlop"));
  // The link target: the address while enabled, none while disabled.
  root = pr::bind_entry(std::move(root), [=]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<bool, r::Failure> off = pr::read_bool(disabled);
    if (!off) return std::unexpected(std::move(off.error()));
    m::PropValue value;
    value.kind = m::to_byte(m::PropKind::AccessibilityGroup);
    value.sub_kind = kLinkTargetSubKind;
    value.payload = m::SharedText{};
    // The address is read only while enabled, so a disabled Link's entry does not depend on it. An
    // enabled Link without an address ends up with the same empty payload as a disabled one.
    if (!*off) {
      std::expected<std::optional<std::string>, r::Failure> target = read_text(href, true);
      if (!target) return std::unexpected(std::move(target.error()));
      if (*target) value.payload = std::make_shared<const std::string>(std::move(**target));
    }
    return value;
  });

  const uint32_t instance = component.instance_id();
  // Captures the instance id and handles by value, since `component` is only a reference for the
  // duration of this call.
  pr::on_element_event(root, EventKind::Press, [instance, href, open_with] {
    // A press that arrives after the Link was disposed reports nothing.
    if (!r::current_runtime().live(href)) return;
    // Read untracked: the handler needs the address as it is at this press and must not subscribe
    // to it.
    std::expected<std::optional<std::string>, r::Failure> address = read_text(href, false);
    if (!address) pr::stop(address.error());
    if (*address) {
      qel_util::json::JsonObject payload;
      payload.emplace(std::string(kHrefKey), qel_util::JsonValue(**address));
      // Built from a copy of the address, which is still needed below for the check and the
      // request.
      pr::queue_event(instance, kEvents[0], qel_util::JsonValue(std::move(payload)));
      std::expected<m::OpenWith, r::Failure> with = pr::read_prop<m::OpenWith>(open_with, false);
      if (!with) pr::stop(with.error());
      // The condition has finished with the address before the move, and nothing reads it
      // afterwards.
      if (asks_to_open(**address, *with == m::OpenWith::System)) request_open(std::move(**address));
    }
    // Sent with or without an address, so a Link lacking one reports "press" alone; with one,
    // "open" is queued first.
    pr::queue_event(instance, kEvents[1], qel_util::JsonValue());
  });

  // The form is chosen once: the terminal idiom has no preview.
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  if (!text_mode) pr::stop(text_mode.error());
  // Added before the children, so the preview comes first among the root's children when there is
  // one.
  if (!*text_mode) root.children.push_back(preview_overlay(href, pr::prop_handle(component, "title"), disabled));

  std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(pr::prop_handle(component, "children"));
  if (!outlet) pr::stop(outlet.error());
  root.children.push_back(std::move(*outlet));
  return root;
}

}  // namespace qel_base::link
