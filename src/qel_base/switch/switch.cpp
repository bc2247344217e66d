/*
 * Builds the element tree of an on/off control from reactive props. `view` takes the handles of
 * `checked` and `disabled` once, and the bindings made from them read the values again later, so a
 * prop change alters the states without a new tree. The root carries the role, the label and the
 * press handler; below it sits a track holding a thumb or, in text mode, a row of glyphs, and then
 * the label part. A press reads `checked` and queues a "change" event with the opposite value.
 */
#include "qel_base/switch/switch.h"

#include "qel_base/button/pressable.h"
#include "qel_base/checkbox/checkbox.h"
#include "qel_base/registry/component.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/panic.h"

namespace qel_base::switch_control {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace pr = qel_base::pressable;
using qel_core::records::EventKind;
using pressable::stop;

namespace {

c::ElementBuilder in_style_group(c::ElementBuilder builder) {
  // Allocated on first need, so extras that an earlier step put on the builder are kept.
  if (!builder.props.extras) builder.props.extras = std::make_unique<c::PropExtras>();
  builder.props.extras->view_input_a = c::StrRef::from_static(kStyleGroup);
  return builder;
}

// A track or thumb: checked and disabled states, the group name, and the
// application's classes and style.
c::ElementBuilder part(registry::TableComponent& component, r::ReactiveHandle checked, r::ReactiveHandle disabled,
                       std::string_view class_prop, std::string_view style_prop) {
  c::ElementBuilder out = in_style_group(c::ElementBuilder{});
  out = pr::bind_disabled(std::move(out), disabled);
  // The handle is captured by value, because the binding can run after `part` has returned. A
  // failed read is passed on as a failure and is not shown as unchecked.
  out = pr::bind_accessibility_state(std::move(out), [=]() -> std::expected<m::AccessibilityState, r::Failure> {
    std::expected<bool, r::Failure> on = pr::read_bool(checked);
    if (!on) return std::unexpected(std::move(on.error()));
    m::AccessibilityState state;
    state.checked = *on ? 1 : 0;
    return state;
  });
  out = c::bind_class_names(std::move(out), *component.slot(class_prop));
  std::expected<c::ElementBuilder, r::Failure> styled = c::bind_style_prop(std::move(out), *component.slot(style_prop));
  // The dereference below relies on `stop` not returning.
  if (!styled) stop(styled.error());
  return std::move(*styled);
}

}  // namespace

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  const r::ReactiveHandle checked = pr::prop_handle(component, "checked");
  const r::ReactiveHandle disabled = pr::prop_handle(component, "disabled");
  // Read while the tree is built, so the choice between glyphs and track is fixed for this tree.
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  if (!text_mode) stop(text_mode.error());

  // The root is the style group its track and thumb name, so their classes
  // can follow its states (`group-checked/qel-switch:…`).
  c::ElementBuilder root = pr::in_style_group(c::ElementBuilder{}, kStyleGroup);
  root = pr::bind_disabled(std::move(root), disabled);
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  root = pr::bind_hint(std::move(root), pr::prop_handle(component, "accessibilityHint"));
  root = checkbox::bind_described_by(std::move(root), component);
  root = pr::bind_state_style(std::move(root), pr::prop_handle(component, "checkedStyle"), m::PropKind::CheckedStyle);
  root = pr::bind_hit_slop(std::move(root), pr::prop_handle(component, "hitSlop"));
  root = pr::bind_accessibility_state(std::move(root), [=]() -> std::expected<m::AccessibilityState, r::Failure> {
    std::expected<bool, r::Failure> on = pr::read_bool(checked);
    // Both props are read before either result is examined, so a failure of `checked` does not
    // skip the read of `disabled`.
    std::expected<bool, r::Failure> off = pr::read_bool(disabled);
    if (!on) return std::unexpected(std::move(on.error()));
    if (!off) return std::unexpected(std::move(off.error()));
    m::AccessibilityState state;
    state.disabled = *off;
    state.checked = *on ? 1 : 0;
    return state;
  });
  root = pr::fixed_role(std::move(root), pr::kRoleSwitch);
  const uint32_t instance = component.instance_id();
  pr::on_element_event(root, EventKind::Press, [=] {
    // The handler needs the current value without subscribing to it, and a failed read drops the
    // press. With `checked` false the payload is {"checked":true}; a second press before the
    // script answers proposes true again, since nothing was changed here.
    std::expected<bool, r::Failure> on = r::untracked([&] { return pr::read_prop<bool>(checked, false); });
    if (!on) return;
    qel_util::json::JsonObject payload;
    payload["checked"] = qel_util::JsonValue(!*on);
    pr::queue_event(instance, "change", qel_util::JsonValue(std::move(payload)));
  });

  if (*text_mode) {
    root.style.entries.push_back(terminal::declaration(st::PropertyId::FlexDirection, "row"));
    root.children.push_back(checkbox::box_row([checked]() -> std::expected<checkbox::CheckState, r::Failure> {
      std::expected<bool, r::Failure> on = pr::read_bool(checked);
      if (!on) return std::unexpected(std::move(on.error()));
      // The second argument is fixed at false, as this control has no prop that could supply
      // another value.
      return checkbox::check_state(*on, false);
    }));
  } else {
    c::ElementBuilder track = part(component, checked, disabled, "trackClass", "trackStyle");
    track.children.push_back(part(component, checked, disabled, "thumbClass", "thumbStyle"));
    root.children.push_back(std::move(track));
  }
  // Comes last in both modes, so child 0 is the drawn control and child 1 the label.
  root.children.push_back(checkbox::label_part(component, *text_mode));
  return root;
}

}  // namespace qel_base::switch_control
