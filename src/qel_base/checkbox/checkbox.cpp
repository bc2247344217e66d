/*
 * Builds a checkbox whose checked and indeterminate props are folded into one CheckState, where
 * indeterminate wins. That state feeds the accessibility state and, depending on the mode, either
 * a three-part text glyph or an indicator box the application styles. A press does not write the
 * props: it reads both, queues a "change" event with the proposed value, and the view follows only
 * when the application sets the props. The mode is read while the view is built and fixes its
 * structure, and the label comes last in both forms.
 */
#include "qel_base/checkbox/checkbox.h"

#include <array>

#include "qel_base/button/pressable.h"
#include "qel_base/registry/component.h"
#include "qel_base/registry/prop_types.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/panic.h"

namespace qel_base::checkbox {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace pr = qel_base::pressable;
using qel_core::records::EventKind;
using pressable::stop;

namespace {

constexpr uint8_t kDescribedBySubKind = 17;

// The en dash and the check mark.
constexpr std::string_view kDash = "\u2013";
constexpr std::string_view kCheck = "\u2713";

// Reads both signals even when indeterminate alone decides the result, so a binding that calls
// this depends on both and runs again when either changes.
std::expected<CheckState, r::Failure> read_state(r::ReactiveHandle checked, r::ReactiveHandle indeterminate) {
  std::expected<bool, r::Failure> on = pr::read_bool(checked);
  if (!on) return std::unexpected(std::move(on.error()));
  std::expected<bool, r::Failure> mixed = pr::read_bool(indeterminate);
  if (!mixed) return std::unexpected(std::move(mixed.error()));
  return check_state(*on, *mixed);
}

// The checked field of an accessibility state: true, false or mixed.
uint8_t checked_field(CheckState state) {
  switch (state) {
    case CheckState::Unchecked: return 0;
    case CheckState::Checked: return 1;
    case CheckState::Indeterminate: return 2;
  }
  // Reached only by a value outside the cases above, which then counts as unchecked.
  return 0;
}

}  // namespace

// Indeterminate hides the checked value: with both true the state is Indeterminate, and checked
// shows again once indeterminate turns false.
CheckState check_state(bool checked, bool indeterminate) {
  if (indeterminate) return CheckState::Indeterminate;
  return checked ? CheckState::Checked : CheckState::Unchecked;
}

// A mixed box always proposes true, whatever checked holds. Otherwise the value flips: (false,
// false) gives true, (true, false) gives false, and (true, true) gives true.
bool proposed_value(bool checked, bool indeterminate) { return indeterminate || !checked; }

// Index 0 is the opening bracket, 1 the mark and 2 the closing bracket, so glyph(Checked, 1) is
// the check mark in the Mark tone. The index is used on three-element arrays without another
// check, hence the stop for anything above 2.
Glyph glyph(CheckState state, uint8_t index) {
  if (index > 2) qel_util::invariant_stop("a glyph part index above 2");
  using T = terminal::Tone;
  switch (state) {
    case CheckState::Indeterminate: {
      constexpr std::array<Glyph, 3> row = {{{"[", T::Plain}, {kDash, T::Mark}, {"]", T::Plain}}};
      return row[index];
    }
    case CheckState::Checked: {
      constexpr std::array<Glyph, 3> row = {{{"[", T::Plain}, {kCheck, T::Mark}, {"]", T::Plain}}};
      return row[index];
    }
    case CheckState::Unchecked: break;
  }
  // The unchecked state has a blank in place of the mark, so the row keeps its three parts and the
  // label does not move. Its brackets are muted too, which means the tone of all three parts
  // depends on the state.
  constexpr std::array<Glyph, 3> row = {{{"[", T::Muted}, {" ", T::Muted}, {"]", T::Muted}}};
  return row[index];
}

// Turns a state reader into the part reader that glyph_row expects. The state is read inside the
// callback, so each part takes it fresh whenever it is computed.
c::ElementBuilder box_row(StateRead read) {
  return glyph_row([read](uint8_t index) -> std::expected<Glyph, r::Failure> {
    std::expected<CheckState, r::Failure> state = read();
    if (!state) return std::unexpected(std::move(state.error()));
    return glyph(*state, index);
  });
}

// Each of the three parts calls `part` twice, once for its text and once for its tone, and may do
// so again on later changes. The function must therefore have no side effects and give the same
// answer for the same state.
c::ElementBuilder glyph_row(GlyphRead part) {
  c::ElementBuilder row;
  row.style.entries = {terminal::declaration(st::PropertyId::FlexDirection, "row")};
  for (uint8_t index = 0; index < 3; ++index) {
    // The closures run after the loop has ended, so they hold their own copies of `part` and
    // `index`.
    row.children.push_back(terminal::live_text(
        [part, index]() -> std::expected<std::string, r::Failure> {
          std::expected<Glyph, r::Failure> shown = part(index);
          if (!shown) return std::unexpected(std::move(shown.error()));
          return std::string(shown->text);
        },
        [part, index]() -> std::expected<qel_core::element::ElementStyle, r::Failure> {
          std::expected<Glyph, r::Failure> shown = part(index);
          if (!shown) return std::unexpected(std::move(shown.error()));
          return terminal::tone_style(shown->tone);
        }));
  }
  // A fixed blank sets the glyph apart from the label that follows.
  row.children.push_back(terminal::text_element(" "));
  return row;
}

// In text mode the outlet is wrapped by filling_part to sit beside the glyph row; otherwise it is
// returned bare. An outlet that cannot be made stops the thread, as the view has no other way to
// report it.
c::ElementBuilder label_part(registry::TableComponent& component, bool text_mode) {
  std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(pr::prop_handle(component, "children"));
  if (!outlet) stop(outlet.error());
  if (!text_mode) return std::move(*outlet);
  return terminal::filling_part(std::move(*outlet));
}

c::ElementBuilder bind_described_by(c::ElementBuilder root, registry::TableComponent& component) {
  return bind_described_by(std::move(root), pr::prop_handle(component, "accessibilityDescribedBy"));
}

// This overload takes the handle itself, for a caller whose prop is not found under the name the
// overload above looks up.
c::ElementBuilder bind_described_by(c::ElementBuilder root, r::ReactiveHandle described) {
  return pr::bind_entry(std::move(root), [described]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<m::PropNodeRef, r::Failure> node = pr::read_prop<m::PropNodeRef>(described);
    if (!node) return std::unexpected(std::move(node.error()));
    m::PropValue value;
    value.kind = m::to_byte(m::PropKind::AccessibilityGroup);
    value.sub_kind = kDescribedBySubKind;
    // Without a node the payload keeps its default, but the entry still goes out with its kind and
    // sub-kind.
    if (node->id) value.payload = int64_t{*node->id};
    return value;
  });
}

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  // The handles are looked up once and copied into the closures, which therefore hold no reference
  // to the component.
  const r::ReactiveHandle checked = pr::prop_handle(component, "checked");
  const r::ReactiveHandle indeterminate = pr::prop_handle(component, "indeterminate");
  const r::ReactiveHandle disabled = pr::prop_handle(component, "disabled");
  const r::ReactiveHandle invalid = pr::prop_handle(component, "invalid");
  // Decides below which children are built. The bindings do not read it again, so it is not one of
  // the values they follow.
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  if (!text_mode) stop(text_mode.error());

  c::ElementBuilder root;
  root = pr::bind_disabled(std::move(root), disabled);
  root = pr::bind_role(std::move(root), pr::prop_handle(component, "role"), pr::kRoleCheckbox);
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  root = pr::bind_hint(std::move(root), pr::prop_handle(component, "accessibilityHint"));
  root = pr::bind_accessibility_state(std::move(root), [=]() -> std::expected<m::AccessibilityState, r::Failure> {
    // All three values are read before any failure is returned, so a run that fails early still
    // reads every signal it depends on.
    std::expected<CheckState, r::Failure> state = read_state(checked, indeterminate);
    std::expected<bool, r::Failure> off = pr::read_bool(disabled);
    std::expected<bool, r::Failure> bad = pr::read_bool(invalid);
    if (!state) return std::unexpected(std::move(state.error()));
    if (!off) return std::unexpected(std::move(off.error()));
    if (!bad) return std::unexpected(std::move(bad.error()));
    m::AccessibilityState out;
    out.disabled = *off;
    out.invalid = *bad;
    out.checked = checked_field(*state);
    return out;
  });
  root = bind_described_by(std::move(root), component);
  root = pr::bind_state_style(std::move(root), pr::prop_handle(component, "checkedStyle"), m::PropKind::CheckedStyle);
  root = pr::bind_state_style(std::move(root), pr::prop_handle(component, "indeterminateStyle"),
                              m::PropKind::IndeterminateStyle);
  root = pr::bind_hit_slop(std::move(root), pr::prop_handle(component, "hitSlop"));
  // Copied out so that the press handler can name the instance without keeping the component.
  const uint32_t instance = component.instance_id();
  pr::on_element_event(root, EventKind::Press, [=] {
    // Read untracked: the press proposes, it does not subscribe.
    std::expected<bool, r::Failure> on = r::untracked([&] { return pr::read_prop<bool>(checked, false); });
    std::expected<bool, r::Failure> mixed = r::untracked([&] { return pr::read_prop<bool>(indeterminate, false); });
    // When either prop can no longer be read, the press is dropped without an event; unlike a
    // failure during building, it does not stop the thread.
    if (!on || !mixed) return;
    qel_util::json::JsonObject payload;
    // The payload holds the value the box would take, not the one it has: an unchecked box sends
    // {"checked": true}.
    payload["checked"] = qel_util::JsonValue(proposed_value(*on, *mixed));
    pr::queue_event(instance, "change", qel_util::JsonValue(std::move(payload)));
  });

  if (*text_mode) {
    root.style.entries.push_back(terminal::declaration(st::PropertyId::FlexDirection, "row"));
    // The glyph reads the same two props as the root's accessibility state, so what is drawn and
    // what is announced agree.
    root.children.push_back(box_row([=] { return read_state(checked, indeterminate); }));
  } else {
    // The indicator box: its states follow the props, its look is the
    // application's (classes and style), and it shows the content given
    // for the "indicator" slot.
    c::ElementBuilder indicator;
    indicator = pr::bind_disabled(std::move(indicator), disabled);
    // The box reports only its checked field here; its disabled flag comes from the binding above,
    // and invalid is reported on the root alone.
    indicator = pr::bind_accessibility_state(std::move(indicator),
                                             [=]() -> std::expected<m::AccessibilityState, r::Failure> {
                                               std::expected<CheckState, r::Failure> state =
                                                   read_state(checked, indeterminate);
                                               if (!state) return std::unexpected(std::move(state.error()));
                                               m::AccessibilityState out;
                                               out.checked = checked_field(*state);
                                               return out;
                                             });
    indicator = c::bind_class_names(std::move(indicator), *component.slot("indicatorClass"));
    // Unlike the binders above, this one can fail while building. It also takes the builder over:
    // from here on the box is `*styled`, and `indicator` has been moved from.
    std::expected<c::ElementBuilder, r::Failure> styled =
        c::bind_style_prop(std::move(indicator), *component.slot("indicatorStyle"));
    if (!styled) stop(styled.error());
    // The slot's placeholder exists only while the application gives
    // content for it.
    const r::ReactiveHandle slot = pr::prop_handle(component, "indicator");
    // The condition reads the slot prop tracked, so content given or taken away later adds or
    // removes the outlet without a rebuild of the view.
    c::push_child_when(
        *styled,
        [slot]() -> std::expected<bool, r::Failure> {
          std::expected<registry::ElementProp, r::Failure> given = pr::read_prop<registry::ElementProp>(slot);
          if (!given) return std::unexpected(std::move(given.error()));
          return given->given;
        },
        [] {
          c::ElementBuilder outlet;
          // This name must stay the same as the prop looked up for `slot`, or the condition would
          // watch one slot and the outlet show another.
          outlet.payload = c::SlotOutletPayload{c::StrRef::from_static("indicator")};
          return outlet;
        });
    root.children.push_back(std::move(*styled));
  }
  // Pushed after the branch so that the label follows the glyph or the box in either mode.
  root.children.push_back(label_part(component, *text_mode));
  return root;
}

}  // namespace qel_base::checkbox
