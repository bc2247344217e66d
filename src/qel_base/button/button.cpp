/*
 * Builds the Button's view once from its prop signals and queues its press events. The element is
 * first joined to a surrounding group, then moved through a chain of binding calls, each of which
 * takes it and hands it back, and last gets its event handlers and children. Later prop changes
 * arrive through the signals the bindings hold, not by building the view again.
 */
#include "qel_base/button/button.h"

#include <array>

#include "qel_base/button/pressable.h"
#include "qel_base/registry/component.h"
#include "qel_base/roving/group.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/builder.h"
#include "qel_core/components/flow/children_render.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/panic.h"

namespace qel_base::button {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
using qel_core::records::EventKind;

namespace {

// Position matters: view() pairs entry i with entry i of its list of event kinds, and event_name()
// gives these positions to callers. A new event goes into both lists at the same place.
constexpr std::array<std::string_view, 3> kEvents = {"press", "pressDown", "pressUp"};

r::ReactiveHandle signal_of(const registry::TableComponent& component, std::string_view name) {
  return pressable::prop_handle(component, name);
}

}  // namespace

// An index past the last event gives an empty name instead of reading beyond the array.
std::string_view event_name(uint8_t index) { return index < kEvents.size() ? kEvents[index] : std::string_view{}; }

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  // In a toolbar or a toggle group the Button is one of the group's items
  // and takes the group's disabled state into its own.
  roving::Joined joined = roving::join(c::ElementBuilder{}, std::nullopt, signal_of(component, "disabled"));
  // From here on the joined signal stands in for the component's own `disabled`. Both the binding
  // and the accessibility state use it, so a group that is disabled disables the Button in both.
  const r::ReactiveHandle disabled = joined.disabled;
  const r::ReactiveHandle selected = signal_of(component, "selected");
  const r::ReactiveHandle busy = signal_of(component, "busy");
  const r::ReactiveHandle expanded = signal_of(component, "expanded");
  const r::ReactiveHandle has_popup = signal_of(component, "hasPopup");

  c::ElementBuilder root = std::move(joined.view);
  root = pressable::bind_disabled(std::move(root), disabled);
  root = pressable::bind_role(std::move(root), signal_of(component, "role"), pressable::kRoleButton);
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  root = pressable::bind_hint(std::move(root), signal_of(component, "accessibilityHint"));
  root = pressable::bind_accessibility_state(
      std::move(root), [=]() -> std::expected<m::AccessibilityState, r::Failure> {
        m::AccessibilityState state;
        // The five signals are read before any result is checked, so an early failure does not
        // skip the later reads. If several fail, the first one checked is reported, and no partly
        // filled state is returned.
        auto off = pressable::read_bool(disabled);
        auto sel = pressable::read_bool(selected);
        auto bz = pressable::read_bool(busy);
        auto pop = pressable::read_bool(has_popup);
        auto ex = pressable::read_prop<m::OptionalBool>(expanded);
        if (!off) return std::unexpected(std::move(off.error()));
        if (!sel) return std::unexpected(std::move(sel.error()));
        if (!bz) return std::unexpected(std::move(bz.error()));
        if (!pop) return std::unexpected(std::move(pop.error()));
        if (!ex) return std::unexpected(std::move(ex.error()));
        state.disabled = *off;
        state.selected = *sel;
        state.busy = *bz;
        state.has_popup = *pop;
        // Read as an OptionalBool and passed on as its raw value, so an unset `expanded` is not
        // folded into false.
        state.expanded = static_cast<uint8_t>(*ex);
        return state;
      });
  root = pressable::bind_state_style(std::move(root), signal_of(component, "selectedStyle"),
                                     m::PropKind::SelectedStyle);
  root = pressable::bind_hit_slop(std::move(root), signal_of(component, "hitSlop"));

  // The handlers capture the instance's number rather than a reference to the component, so they
  // hold no pointer into it if the element lives longer.
  const uint32_t instance = component.instance_id();
  constexpr std::array<EventKind, 3> kKinds = {EventKind::Press, EventKind::PressDown, EventKind::PressUp};
  for (size_t i = 0; i < kKinds.size(); ++i) {
    // `i` is captured by value, so each handler keeps its own index after the loop: 1 ties
    // PressDown to "pressDown". The events carry an empty JSON value.
    pressable::on_element_event(root, kKinds[i], [instance, i] {
      pressable::queue_event(instance, kEvents[i], qel_util::JsonValue());
    });
  }

  // The children are placed one row each through the content callback, so
  // a bare text child gets the text element it needs inside a view.
  c::ElementBuilder content;
  content.payload = c::ChildrenRenderPayload{c::make_children_render(
      [](c::ChildRef child, c::ChildRowContext) -> std::expected<c::ElementBuilder, r::Failure> {
        return content_view(c::PackedChildRef::node(child.node), child.kind);
      })};
  root.children.push_back(std::move(content));
  return root;
}

// Decides how one child goes into a view. A text node is wrapped in a text element, while an
// outlet or a child of any other kind is returned as the bare reference.
c::ElementBuilder content_view(c::PackedChildRef child, uint8_t kind) {
  c::ElementBuilder reference = c::child_builder(child);
  // The outlet test comes first, so `kind` has no say for an outlet.
  if (child.is_outlet() || kind != c::kChildTextNode) return reference;
  c::ElementBuilder text;
  text.element_kind = c::element_kind::kText;
  // The wrapper has no words of its own; they come from the referenced child pushed below.
  text.text = c::StrRef::from_static("");
  text.children.push_back(std::move(reference));
  return text;
}

}  // namespace qel_base::button
