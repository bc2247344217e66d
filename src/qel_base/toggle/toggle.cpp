#include "qel_base/toggle/toggle.h"

#include <array>

#include "qel_base/button/pressable.h"
#include "qel_base/registry/component.h"
#include "qel_base/roving/group.h"
#include "qel_base/roving/group_context.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/panic.h"

namespace qel_base::toggle {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace pr = qel_base::pressable;
using qel_core::records::EventKind;
using pressable::stop;

using pressable::with_children;

std::optional<c::ElementBuilder> toggle_view(registry::TableComponent& component) {
  const r::ReactiveHandle pressed = pr::prop_handle(component, "pressed");
  // In a group the toggle is one of its items, `pressed` its selected
  // flag, and the group's disabled state is taken into its own.
  roving::Joined joined = roving::join(c::ElementBuilder{}, pressed, pr::prop_handle(component, "disabled"));
  const r::ReactiveHandle disabled = joined.disabled;

  c::ElementBuilder root = std::move(joined.view);
  root = pr::bind_disabled(std::move(root), disabled);
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  root = pr::fixed_role(std::move(root), pr::kRoleButton);
  root = pr::bind_accessibility_state(std::move(root), [=]() -> std::expected<m::AccessibilityState, r::Failure> {
    std::expected<bool, r::Failure> on = pr::read_bool(pressed);
    std::expected<bool, r::Failure> off = pr::read_bool(disabled);
    if (!on) return std::unexpected(std::move(on.error()));
    if (!off) return std::unexpected(std::move(off.error()));
    m::AccessibilityState state;
    state.disabled = *off;
    state.pressed = *on ? 1 : 0;
    return state;
  });
  root = pr::bind_state_style(std::move(root), pr::prop_handle(component, "pressedStyle"), m::PropKind::PressedStyle);
  root = pr::bind_hit_slop(std::move(root), pr::prop_handle(component, "hitSlop"));
  const uint32_t instance = component.instance_id();
  pr::on_element_event(root, EventKind::Press, [=] {
    std::expected<bool, r::Failure> on = r::untracked([&] { return pr::read_prop<bool>(pressed, false); });
    if (!on) return;
    qel_util::json::JsonObject payload;
    payload["pressed"] = qel_util::JsonValue(!*on);
    pr::queue_event(instance, "change", qel_util::JsonValue(std::move(payload)));
  });
  pr::on_element_event(root, EventKind::PressDown, [=] { pr::queue_event(instance, "pressDown", {}); });
  pr::on_element_event(root, EventKind::PressUp, [=] { pr::queue_event(instance, "pressUp", {}); });
  return with_children(std::move(root), component);
}

std::optional<c::ElementBuilder> group_view(registry::TableComponent& component) {
  const r::ReactiveHandle own_disabled = pr::prop_handle(component, "disabled");
  std::optional<roving::GroupContext> outer = roving::lookup_group_context();
  c::ElementBuilder root;
  if (outer) {
    // Inside another group the toggles join it; only the disabled state
    // gains this level.
    roving::GroupContext nested = *outer;
    nested.disabled = roving::combined_disabled(own_disabled, outer->disabled);
    roving::provide_group_context_on(component.props_owner(), std::move(nested));
    root = pr::fixed_role(std::move(root), pr::kRoleGroup);
  } else {
    // Standing alone it is a roving group of its own, its axis read once.
    auto axis = pr::read_prop<m::OptionalAxis>(pr::prop_handle(component, "axis"), false);
    if (!axis) stop(axis.error());
    roving::Group group = roving::new_group(roving::RovingKind::ToggleGroup, static_cast<uint8_t>(*axis));
    roving::provide_group_context_on(component.props_owner(),
                                     roving::group_context(group, own_disabled, roving::kNoAxis));
    root = pr::fixed_role(std::move(root), pr::kRoleToolbar);
    // A group with an axis announces it, fixed with the roving group: a
    // later `axis` changes neither. Without one it announces none.
    if (*axis != m::OptionalAxis::None) root = pr::fixed_orientation(std::move(root), static_cast<uint8_t>(*axis));
  }
  return with_children(std::move(root), component);
}

}  // namespace qel_base::toggle
