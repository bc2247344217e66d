/*
 * Builds the elements of a radio and of its group and joins the two through a context. The group's
 * view makes a roving group and provides it on the component's own owner; a radio's view looks it
 * up, registers itself and binds its element to the item it gets back. The group's view therefore
 * has to run before those of its radios. Presses and keyboard arrivals both end in `propose`,
 * which only queues an event: nothing here writes `checked`.
 */
#include "qel_base/radio/radio.h"

#include <array>
#include <memory>

#include "qel_base/button/pressable.h"
#include "qel_base/registry/component.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/panic.h"

namespace qel_base::radio {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace pr = qel_base::pressable;
using pressable::stop;
using qel_core::records::EventKind;

namespace {

// These numbers go to the elements as their roles, and radio_test.cpp compares with the same
// literals, so a change has to be made in both places.
constexpr uint8_t kRoleRadio = 19;
constexpr uint8_t kRoleRadioGroup = 20;

// Queues "change" ({checked: true}) unless the radio is checked already
// (read untracked: proposing subscribes to nothing).
void propose(uint32_t instance, r::ReactiveHandle checked) {
  std::expected<bool, r::Failure> on = r::untracked([&] { return pr::read_prop<bool>(checked, false); });
  // A failed read counts like a checked radio: nothing is proposed and the failure is not
  // reported.
  if (!on || *on) return;
  qel_util::json::JsonObject payload;
  payload["checked"] = qel_util::JsonValue(true);
  pr::queue_event(instance, "change", qel_util::JsonValue(std::move(payload)));
}

}  // namespace

// Found by type through the current owner, so it has to be called while the radio's view is being
// built. Without a group around it the result is empty and the radio works alone. The caller gets
// a copy, not a pointer into the context.
std::optional<RadioGroupContext> lookup_radio_group_context() {
  const auto* context = r::value_as<RadioGroupContext>(r::use_context(r::type_id<RadioGroupContext>()));
  if (context == nullptr) return std::nullopt;
  return *context;
}

checkbox::Glyph glyph(bool checked, uint8_t index) {
  // The index goes straight into an array of three, so a larger one stops the program here. For
  // example, (true, 1) is the dot in the Mark tone and (false, 2) is a muted "]".
  if (index > 2) qel_util::invariant_stop("a glyph part index above 2");
  using T = terminal::Tone;
  static constexpr std::array<checkbox::Glyph, 3> kChecked = {{{"[", T::Plain}, {"\u25CF", T::Mark}, {"]", T::Plain}}};
  // Both rows have the same three parts, so a change of `checked` alters texts and tones but not
  // the number of parts.
  static constexpr std::array<checkbox::Glyph, 3> kUnchecked = {{{"[", T::Muted}, {" ", T::Muted}, {"]", T::Muted}}};
  return (checked ? kChecked : kUnchecked)[index];
}

std::optional<c::ElementBuilder> group_view(registry::TableComponent& component) {
  // The axis is read once: the key table keeps it.
  auto axis = pr::read_prop<m::OptionalAxis>(pr::prop_handle(component, "axis"), false);
  if (!axis) stop(axis.error());
  // The same number goes to the key table here and to the announced orientation below, which keeps
  // the two in agreement.
  roving::Group group = roving::new_group(roving::RovingKind::RadioGroup, static_cast<uint8_t>(*axis));
  {
    // On the component's own owner: the radios placed among its children
    // are built under it.
    const r::EnterOwnerGuard guard = r::enter_owner(component.props_owner());
    // The context carries the handle of the described-by prop, not its present value, so a change
    // made later still reaches radios that are already built.
    r::provide_context(r::type_id<RadioGroupContext>(),
                       r::make_value<RadioGroupContext>(
                           RadioGroupContext{group, pr::prop_handle(component, "accessibilityDescribedBy")}));
    // Restored before the root is bound, so that the bindings below are not made under the owner
    // entered for the context.
    r::restore_owner(guard);
  }
  c::ElementBuilder root = pr::fixed_role(c::ElementBuilder{}, kRoleRadioGroup);
  // slot() gives null for a name the type's row lacks, so this dereference relies on the row
  // listing `accessibilityLabel`.
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  // Fixed with the key table: a later `axis` changes neither.
  root = pr::fixed_orientation(std::move(root), static_cast<uint8_t>(*axis));
  return pr::with_children(std::move(root), component);
}

std::optional<c::ElementBuilder> radio_view(registry::TableComponent& component) {
  const r::ReactiveHandle checked = pr::prop_handle(component, "checked");
  const r::ReactiveHandle disabled = pr::prop_handle(component, "disabled");
  const uint32_t instance = component.instance_id();
  // Read once per view: it decides which children exist, whereas the props are read inside the
  // bindings and can change later.
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  if (!text_mode) stop(text_mode.error());

  c::ElementBuilder root;
  const std::optional<RadioGroupContext> context = lookup_radio_group_context();
  if (context) {
    // Arriving by the keyboard proposes the radio: selection follows the
    // focus once the application answers.
    auto token = std::make_shared<const std::function<void()>>([instance, checked] { propose(instance, checked); });
    // `disabled` comes before `checked`. Both are passed in the same form, so swapping them would
    // compile unnoticed.
    const roving::RovingItem item = roving::register_item(context->group, roving::copy_memo(disabled),
                                                          roving::copy_memo(checked), std::move(token));
    root = roving::bind_item(std::move(root), context->group, item);
  }
  root = pr::bind_disabled(std::move(root), disabled);
  root = pr::fixed_role(std::move(root), kRoleRadio);
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  // Outside a group nothing is bound, so such a radio has no described-by entry at all, not an
  // empty one.
  if (context) root = checkbox::bind_described_by(std::move(root), context->described_by);
  root = pr::bind_accessibility_state(std::move(root), [=]() -> std::expected<m::AccessibilityState, r::Failure> {
    // Both props are read before either result is tested, so the state depends on both even if the
    // first read fails.
    std::expected<bool, r::Failure> on = pr::read_bool(checked);
    std::expected<bool, r::Failure> off = pr::read_bool(disabled);
    if (!on) return std::unexpected(std::move(on.error()));
    if (!off) return std::unexpected(std::move(off.error()));
    m::AccessibilityState state;
    state.disabled = *off;
    // One prop feeds two fields: a checked radio reports selected as true and checked as 1.
    state.selected = *on;
    state.checked = *on ? 1 : 0;
    return state;
  });
  // Changes `root` in place, unlike the binders around it, which take it by move and hand it back.
  pr::on_element_event(root, EventKind::Press, [instance, checked] { propose(instance, checked); });
  root = pr::bind_state_style(std::move(root), pr::prop_handle(component, "checkedStyle"), m::PropKind::CheckedStyle);
  root = pr::bind_hit_slop(std::move(root), pr::prop_handle(component, "hitSlop"));

  if (*text_mode) {
    root.style.entries.push_back(terminal::declaration(st::PropertyId::FlexDirection, "row"));
    // The row asks for its parts by index, and `checked` is read inside the callback, so the
    // glyphs follow the prop without a new view.
    root.children.push_back(checkbox::glyph_row([checked](uint8_t index) -> std::expected<checkbox::Glyph, r::Failure> {
      std::expected<bool, r::Failure> on = pr::read_bool(checked);
      if (!on) return std::unexpected(std::move(on.error()));
      return glyph(*on, index);
    }));
  }
  // Added last in both forms, so in the terminal the label stands after the glyphs.
  root.children.push_back(checkbox::label_part(component, *text_mode));
  return root;
}

}  // namespace qel_base::radio
