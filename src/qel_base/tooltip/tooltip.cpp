/*
 * Builds the tooltip's overlay element and turns the core's show and dismiss events into requests
 * on a popup open state. Control runs in a loop: view binds the delay and shown options outward,
 * the core answers with an event, request filters it and calls popup::set_open, and the memo over
 * show_condition recomputes what is shown. The handlers and the memo hold copies of one Parts
 * whose skip cells are shared, which is how a request's flag reaches the presence. Those cells
 * must be set before the handlers are bound, because request dereferences them.
 */
#include "qel_base/tooltip/tooltip.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "qel_base/button/pressable.h"
#include "qel_base/popup/element.h"
#include "qel_base/popup/presence.h"
#include "qel_base/popup/values.h"
#include "qel_base/registry/component.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/event_kind.h"

namespace qel_base::tooltip {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace rec = qel_core::records;
namespace st = qel_core::style;
namespace pr = qel_base::pressable;
using popup::OpenChangeReason;
using pressable::stop;

namespace {

// 2,147,483,647 ms split into 2,147,483 s and 647,000,000 ns. It must stay equal to
// kLongestDelayMillis, the bound that delays are compared with.
constexpr rec::Duration kLongestDelay{2'147'483, 647'000'000};

template <class T>
T peek(r::ReactiveHandle handle) {
  // The false asks for an untracked read, unlike the reads in show_condition: a request wants the
  // value at the moment of its event. A failed read ends in stop.
  std::expected<T, r::Failure> value = pr::read_prop<T>(handle, false);
  if (!value) stop(value.error());
  return std::move(*value);
}

struct Parts {
  popup::PopupState state;
  r::ReactiveHandle disabled, delay;
  // Written by every open and close request; the presence's skip-entry
  // flag in the animated form, read by nobody in the terminal form.
  std::shared_ptr<popup::PresenceCells> skip;
};

// The tooltip's form of the popup's open request.
void request(const Parts& p, bool requested, ShowCause cause) {
  // Both gates apply to opening alone. A dismissal passes straight through, so a tooltip that
  // started open under an over-long delay can still be closed.
  if (requested) {
    if (peek<bool>(p.disabled)) {
      p.skip->skip_entry = false;
      return;
    }
    const double delay = peek<double>(p.delay);
    // The comparison is strict: 2147483647 opens, 2147483648 does not. NaN compares false and so
    // is let through.
    if (delay > kLongestDelayMillis) {
      p.skip->skip_entry = false;
      return;
    }
  }
  // Set before set_open, so that whatever reacts to the change of the open state already finds
  // this request's flag. Each request overwrites it, so an instant show does not affect the entry
  // of a later pointer show.
  p.skip->skip_entry = requested && cause == ShowCause::Instant;
  popup::set_open(p.state, requested, reason_of(cause));
}

// Shown while open and not disabled (both tracked).
std::expected<bool, r::Failure> show_condition(const Parts& p) {
  std::expected<bool, r::Failure> open = popup::is_open(p.state, true);
  if (!open) return open;
  // Read even while the tooltip is closed, so the memo depends on both values. Open true with
  // disabled true gives false and leaves the open state untouched.
  std::expected<bool, r::Failure> disabled = r::get<bool>(p.disabled, m::kPropWord, true);
  if (!disabled) return disabled;
  return *open && !*disabled;
}


c::ElementBuilder bind_delay(c::ElementBuilder builder, r::ReactiveHandle delay, rec::Duration (*convert)(double)) {
  // The closure reads the delay with tracking, so a later change of the prop gives a new option
  // value: 500 becoming 1200 turns 0.5 s into 1.2 s in the animated form.
  return pr::bind_entry(std::move(builder), [delay, convert]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<double, r::Failure> ms = r::get<double>(delay, m::kPropWord, true);
    if (!ms) return std::unexpected(std::move(ms.error()));
    return popup::overlay_option(popup::kOptionShowDelay, convert(*ms).as_secs_f64());
  });
}

c::ElementBuilder bind_shown(c::ElementBuilder builder, r::ReactiveHandle shown) {
  return pr::bind_entry(std::move(builder), [shown]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<bool, r::Failure> on = r::get<bool>(shown, "a signal", true);
    if (!on) return std::unexpected(std::move(on.error()));
    return popup::overlay_option(popup::kOptionShown, *on);
  });
}

void on_cause(c::ElementBuilder& builder, rec::EventKind kind, std::function<void(ShowCause)> handler) {
  popup::on_payload_event(builder, rec::to_byte(kind), [handler = std::move(handler)](const rec::EventPayload& payload) {
    handler(decode_show_cause(payload));
  });
}

r::ReactiveHandle handle(const registry::TableComponent& component, std::string_view name) {
  return pr::prop_handle(component, name);
}

bool terminal_now() {
  std::expected<qel_core::ambient::AmbientEnvironment, r::Failure> environment = qel_core::ambient::environment();
  if (!environment) stop(environment.error());
  return qel_core::ambient::effective_idiom(environment->os, environment->idiom) == qel_core::ambient::Idiom::Terminal;
}

}  // namespace

ShowCause decode_show_cause(const rec::EventPayload& payload) {
  const auto* fields = std::get_if<rec::FieldList>(&payload);
  if (fields == nullptr) return ShowCause::Pointer;
  const std::string* reason = fields->find<std::string>("reason");
  if (reason == nullptr) return ShowCause::Pointer;
  if (*reason == "focus") return ShowCause::Focus;
  if (*reason == "escape") return ShowCause::Escape;
  if (*reason == "view") return ShowCause::View;
  if (*reason == "instant") return ShowCause::Instant;
  return ShowCause::Pointer;
}

OpenChangeReason reason_of(ShowCause cause) {
  switch (cause) {
    case ShowCause::Focus: return OpenChangeReason::Focus;
    case ShowCause::Escape: return OpenChangeReason::Cancel;
    // View and Instant have no open-change reason of their own and share Hover with Pointer.
    default: return OpenChangeReason::Hover;
  }
}

rec::Duration delay_duration(double delay_ms) {
  // Written as a negation so that NaN, which fails every ordered comparison, also lands on zero
  // instead of reaching the conversion.
  if (!(delay_ms > 0)) return {};
  if (delay_ms > kLongestDelayMillis) return kLongestDelay;
  return time::duration_from_secs_f64(delay_ms / 1000.0);
}

rec::Duration terminal_delay(double delay_ms) { return delay_ms > kLongestDelayMillis ? kLongestDelay : rec::Duration{}; }

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  const uint32_t instance = component.instance_id();
  Parts p;
  p.state = popup::new_state(handle(component, "open"), handle(component, "defaultOpen"), instance);
  p.disabled = handle(component, "disabled");
  p.delay = handle(component, "delay");
  const bool terminal = terminal_now();

  c::ElementBuilder overlay = popup::popup_element();
  // Anchored to no node: the core places the tooltip against the element it
  // sits in.
  m::PropValue anchor = popup::overlay_option(popup::kOptionAnchor, std::monostate{});
  // The key is taken before the value is moved from: initialisers in braces are evaluated left to
  // right.
  overlay = c::set_entry(std::move(overlay), c::PropEntry{c::PropKey::of(anchor), std::move(anchor)});
  r::ReactiveHandle shown;
  if (terminal) {
    // No presence supplies the cells here, yet request writes to them on each call, so the
    // terminal form makes its own.
    p.skip = std::make_shared<popup::PresenceCells>();
    shown = r::create_typed_memo<bool>([p] { return show_condition(p); });
    popup::shown_effect(shown, instance);
    overlay = bind_delay(std::move(overlay), p.delay, &terminal_delay);
  } else {
    popup::PopupPresence presence =
        popup::new_presence(std::nullopt, std::nullopt, handle(component, "startingClass"),
                            handle(component, "startingStyle"), handle(component, "endingClass"),
                            handle(component, "endingStyle"));
    p.skip = presence.cells;
    const r::ReactiveHandle show = r::create_typed_memo<bool>([p] { return show_condition(p); });
    popup::presence_effect(show, presence);
    // Follows present instead of the raw condition: present stays true while the exit plays, so
    // the close report waits for its end.
    popup::shown_effect(presence.present, instance);
    shown = presence.present;
    overlay = popup::attach_presence(std::move(overlay), presence);
    overlay = bind_delay(std::move(overlay), p.delay, &delay_duration);
  }
  overlay = bind_shown(std::move(overlay), shown);
  overlay = popup::bind_placement(std::move(overlay), handle(component, "placement"));
  overlay = popup::bind_align(std::move(overlay), handle(component, "align"));
  overlay = popup::bind_offset(std::move(overlay), handle(component, "offset"));
  overlay = popup::bind_margin(std::move(overlay), handle(component, "margin"));
  // With pointer events off, the overlay does not take the pointer from what lies beneath it.
  overlay = c::add_style_source(std::move(overlay), terminal::computed_style([]() -> std::expected<st::StyleEntries, r::Failure> {
    return st::StyleEntries{terminal::declaration(st::PropertyId::PointerEvents, "none")};
  }));
  if (terminal) {
    m::PropValue unfocusable;
    unfocusable.kind = m::to_byte(m::PropKind::Focusable);
    unfocusable.payload = false;
    overlay = c::set_entry(std::move(overlay), c::PropEntry{c::PropKey::of(unfocusable), std::move(unfocusable)});
  }
  on_cause(overlay, rec::EventKind::Show, [p](ShowCause cause) { request(p, true, cause); });
  on_cause(overlay, rec::EventKind::Dismiss, [p](ShowCause cause) { request(p, false, cause); });

  std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(handle(component, "children"));
  if (!outlet) stop(outlet.error());
  overlay.children.push_back(std::move(*outlet));
  return overlay;
}

}  // namespace qel_base::tooltip
