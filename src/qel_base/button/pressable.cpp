/*
 * Turns a control's prop signals into parts of its root element. Each binder wraps a closure in an
 * EntryBinding and appends it to the builder; the closure runs when the binding is applied, not
 * when it is bound, and yields one prop entry. Builders are passed by value and handed back, so a
 * caller must go on with the returned one. Failures take two paths: inside a closure they return
 * through apply, while the helpers that run during view building stop the thread.
 */
#include "qel_base/button/pressable.h"

#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#include "qel_base/registry/component.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/builder.h"
#include "qel_core/element/style.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/state/component_requests.h"
#include "qel_util/panic.h"

namespace qel_base::pressable {

namespace {

namespace requests = qel_core::component_requests;

// Keeps no result between runs: each apply computes the value anew. The compute function outlives
// the call that bound it, so it must own what it uses, which is why the closures in this file
// capture handles and codes by value.
class EntryBinding final : public c::PropBinding {
 public:
  explicit EntryBinding(EntryCompute compute) : compute_(std::move(compute)) {}
  r::Done apply(c::ElementProps& props) override {
    std::expected<m::PropValue, r::Failure> value = compute_();
    // A failed read leaves before the entries are touched, so the props keep what they had.
    if (!value) return std::unexpected(std::move(value.error()));
    // The key is derived from the value, so it has to be made before the value is moved into the
    // entry.
    c::PropKey key = c::PropKey::of(*value);
    c::set_prop_entry(props.entries, c::PropEntry{std::move(key), std::move(*value)});
    return {};
  }

 private:
  EntryCompute compute_;
};

// Nothing here checks that the payload's type suits the kind and sub-kind. The caller must pass
// the alternative that readers unpack, such as a bool for the disabled flag or an int64_t for a
// role.
m::PropValue group_value(m::PropKind kind, uint8_t sub_kind, m::PropPayload payload) {
  m::PropValue value;
  value.kind = m::to_byte(kind);
  value.sub_kind = sub_kind;
  value.payload = std::move(payload);
  return value;
}

}  // namespace

r::ReactiveHandle prop_handle(const registry::TableComponent& component, std::string_view name) {
  const m::PropSlot* slot = component.slot(name);
  // The names are spelled out in the controls' code, so a misspelt one stops the thread as soon as
  // the view is built, with the type and prop named in the message.
  if (slot == nullptr) qel_util::invariant_stop(std::string(component.row().type_name) + " has no prop `" +
                                                std::string(name) + "`");
  return slot->handle();
}

c::ElementBuilder bind_entry(c::ElementBuilder builder, EntryCompute compute) {
  builder.prop_bindings.push_back(qel_util::Rc<c::PropBinding>(new EntryBinding(std::move(compute))));
  return builder;
}

std::expected<bool, r::Failure> read_bool(r::ReactiveHandle handle) { return read_prop<bool>(handle); }

c::ElementBuilder bind_disabled(c::ElementBuilder builder, r::ReactiveHandle disabled) {
  return bind_entry(std::move(builder), [disabled]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<bool, r::Failure> on = read_bool(disabled);
    if (!on) return std::unexpected(std::move(on.error()));
    return group_value(m::PropKind::WebViewVideoGroup, kDisabledSubKind, *on);
  });
}

c::ElementBuilder bind_role(c::ElementBuilder builder, r::ReactiveHandle role, uint8_t fallback) {
  return bind_entry(std::move(builder), [role, fallback]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<m::AccessibilityRole, r::Failure> given = read_prop<m::AccessibilityRole>(role);
    if (!given) return std::unexpected(std::move(given.error()));
    // Code 255 means that no role was given. With the fallback kRoleButton (1), 255 becomes 1, but
    // 0, the code of "none", stays 0 and is not taken for unset.
    const uint8_t code = given->code == 255 ? fallback : given->code;
    // The widening to int64_t picks the payload alternative that holds roles.
    return group_value(m::PropKind::AccessibilityGroup, kRoleSubKind, int64_t{code});
  });
}

c::ElementBuilder fixed_role(c::ElementBuilder builder, uint8_t role) {
  return bind_entry(std::move(builder), [role]() -> std::expected<m::PropValue, r::Failure> {
    return group_value(m::PropKind::AccessibilityGroup, kRoleSubKind, int64_t{role});
  });
}

void stop(const r::Failure& failure) { qel_util::invariant_stop(r::panic_message(failure)); }

c::ElementBuilder bind_accessibility_state(c::ElementBuilder builder, StateCompute compute) {
  return bind_entry(std::move(builder), [compute = std::move(compute)]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<m::AccessibilityState, r::Failure> state = compute();
    if (!state) return std::unexpected(std::move(state.error()));
    // Each run puts a new immutable record on the heap. The shared_ptr drops its type but still
    // destroys it as an AccessibilityState; a reader must cast back to exactly that type.
    return group_value(m::PropKind::AccessibilityGroup, kStateSubKind,
                       std::shared_ptr<const void>(std::make_shared<const m::AccessibilityState>(*state)));
  });
}

c::ElementBuilder bind_accessibility_text(c::ElementBuilder builder, r::ReactiveHandle text_prop, uint8_t sub_kind) {
  return bind_entry(std::move(builder), [text_prop, sub_kind]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<m::PropText, r::Failure> text = read_prop<m::PropText>(text_prop);
    if (!text) return std::unexpected(std::move(text.error()));
    // Starts as a null SharedText, which is what goes out when the prop is unset. The entry is
    // written in either case.
    m::PropPayload payload = m::SharedText{};
    if (*text) payload = std::make_shared<const std::string>(text->value().view());
    return group_value(m::PropKind::AccessibilityGroup, sub_kind, std::move(payload));
  });
}

c::ElementBuilder bind_hint(c::ElementBuilder builder, r::ReactiveHandle hint) {
  return bind_accessibility_text(std::move(builder), hint, kHintSubKind);
}

c::ElementBuilder bind_state_style(c::ElementBuilder builder, r::ReactiveHandle style, m::PropKind kind) {
  return bind_entry(std::move(builder), [style, kind]() -> std::expected<m::PropValue, r::Failure> {
    // Reads through get_ref instead of read_prop, which would copy the whole StyleProp out; here
    // only the declarations are copied, and only when there are some.
    auto value = r::get_ref<m::StyleProp>(style, m::kPropWord, true);
    if (!value) return std::unexpected(std::move(value.error()));
    m::PropValue out;
    out.kind = m::to_byte(kind);
    // A missing list and an empty one are treated alike: the entry goes out with its kind and a
    // default payload.
    if ((*value)->entries && !(*value)->entries->empty()) {
      auto declarations = std::make_shared<m::StyleDeclarations>();
      declarations->declarations = *(*value)->entries;
      out.payload = std::shared_ptr<const void>(std::move(declarations));
    }
    return out;
  });
}

c::ElementBuilder fixed_orientation(c::ElementBuilder builder, uint8_t axis) {
  return bind_entry(std::move(builder), [axis]() -> std::expected<m::PropValue, r::Failure> {
    return group_value(m::PropKind::AccessibilityGroup, kOrientationSubKind, int64_t{axis});
  });
}

c::ElementBuilder in_style_group(c::ElementBuilder builder, std::string_view name) {
  qel_core::element::ElementStyle group;
  qel_core::element::push_rule(group, qel_core::element::group_marker(name));
  return c::set_element_style(std::move(builder), std::move(group));
}

c::ElementBuilder bind_elements_hidden(c::ElementBuilder builder, r::ReactiveHandle shown) {
  return bind_entry(std::move(builder), [shown]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<bool, r::Failure> on = read_bool(shown);
    if (!on) return std::unexpected(std::move(on.error()));
    // The prop says shown and the entry says hidden, so the value is negated: shown true writes
    // false.
    return group_value(m::PropKind::AccessibilityGroup, kElementsHiddenSubKind, !*on);
  });
}

r::ReactiveHandle new_node_ref() {
  // The reference carries the executor, so it can only be made where the current runtime has one;
  // otherwise the thread stops.
  const std::shared_ptr<qel_core::executor::TaskExecutor> executor = r::current_runtime().executor;
  if (!executor) qel_util::invariant_stop(std::string(qel_core::executor::kExecutorMessage));
  return r::create_signal(r::make_value<qel_core::executor::ElementRef>(qel_core::executor::ElementRef{executor, 0}),
                          r::Equality::SameInstance, nullptr);
}

c::ElementBuilder attach_node_ref(c::ElementBuilder builder, r::ReactiveHandle ref) {
  // If the reference cannot be read, the builder comes back unchanged and no failure is reported.
  if (std::optional<r::ValueRef> cell = r::try_read_value_rc<qel_core::executor::ElementRef>(ref)) {
    if (!builder.props.extras) builder.props.extras = std::make_unique<c::PropExtras>();
    // The extras receive the signal's value cell, not a new ElementRef, so a node id filled in
    // there is the one that holders of the reference see.
    builder.props.extras->node_handle = std::move(*cell);
  }
  return builder;
}

// Makes 16 bytes, four for each side. Shifting the bits out from the lowest byte up fixes the
// order whatever the host's byte order. For example, 8.0 has the bits 0x41000000 and becomes 00 00
// 00 41.
std::vector<uint8_t> hit_slop_bytes(const m::HitSlop& insets) {
  std::vector<uint8_t> out(16);
  const float sides[4] = {insets.top, insets.right, insets.bottom, insets.left};
  for (int i = 0; i < 4; ++i) {
    uint32_t bits = std::bit_cast<uint32_t>(sides[i]);
    for (int b = 0; b < 4; ++b) out[static_cast<size_t>(i * 4 + b)] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return out;
}

c::ElementBuilder bind_hit_slop(c::ElementBuilder builder, r::ReactiveHandle hit_slop) {
  return bind_entry(std::move(builder), [hit_slop]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<m::HitSlop, r::Failure> insets = read_prop<m::HitSlop>(hit_slop);
    if (!insets) return std::unexpected(std::move(insets.error()));
    m::PropValue out;
    out.kind = m::to_byte(m::PropKind::HitSlop);
    out.payload = hit_slop_bytes(*insets);
    return out;
  });
}

// The outlet is appended at the time of the call, so what the caller pushed before stands in front
// of the children and what it pushes later stands behind them.
c::ElementBuilder with_children(c::ElementBuilder root, const registry::TableComponent& component) {
  std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(prop_handle(component, "children"));
  if (!outlet) stop(outlet.error());
  root.children.push_back(std::move(*outlet));
  return root;
}

c::ElementBuilder child_while(std::function<std::expected<bool, r::Failure>()> condition,
                              std::function<c::ElementBuilder()> build) {
  // push_child_when can only append to a parent, so a temporary holder takes the child, which is
  // then moved out for the caller to place. The condition and build functions go with it and must
  // not refer to the caller's locals.
  c::ElementBuilder holder;
  c::push_child_when(holder, std::move(condition), std::move(build));
  return std::move(holder.children.at(0));
}

void queue_event(uint32_t instance, std::string_view name, qel_util::JsonValue data) {
  // The name is copied into the queued box, so the caller's view need not outlive this call.
  r::queue_component_event(instance, std::make_unique<requests::JsonEventBox>(std::string(name), std::move(data)));
}

// Call this while the view is being built, so that the current owner is the view's. The handler
// runs later, after the building function has returned, and must capture by value.
void on_element_event(c::ElementBuilder& builder, qel_core::records::EventKind event_kind,
                      std::function<void()> handler) {
  c::on_event(builder, qel_core::records::to_byte(event_kind), std::move(handler), r::current_owner_handle());
}

}  // namespace qel_base::pressable
