/*
 * Runs a component from a table row that lists its props, their types and its view function. The
 * slots stand in the same order as the row's props, so one index serves both. Values come in as
 * JSON by name, as boxed values, or as the whole props of another instance, and the JSON and slot
 * paths end in `update_prop`. That writes the slot's signal, and what reads the signal reacts, so
 * the view is not built again for a changed prop.
 */
#include "qel_base/registry/component.h"

#include <utility>

#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/instances/once.h"
#include "qel_core/decode/decoders.h"
#include "qel_core/element/json_host.h"
#include "qel_core/runtime/json_host.h"
#include "qel_util/panic.h"

namespace qel_base::registry {
namespace {

namespace c = qel_core::components;
namespace m = messages;
namespace r = reactive;

// The props' signals, made under the instance's own owner in schema order.
TableProps make_props(const TypeRow& row, r::OptionalHandle owner) {
  TableProps props{&row, {}};
  props.slots.reserve(row.props.size());
  r::EnterOwnerGuard guard = r::enter_owner(owner);
  for (const PropRow& prop : row.props) {
    // The type's own comparison decides what counts as a change, so setting an equal value does
    // not wake the readers.
    const r::ReactiveHandle own = r::create_signal(prop.make_default(), r::Equality::Custom, prop.type->equal);
    props.slots.push_back({own.index, own.generation, m::PropSlot::Kind::OwnSignal});
  }
  // The former owner is put back before returning, so that what the caller creates next does not
  // land under this instance.
  r::restore_owner(guard);
  return props;
}

constexpr std::string_view kFunctionWord = "a function";

// For paths that have no error to return, such as view() and set_props(): the failure's message
// ends the program.
[[noreturn]] void stop(const r::Failure& failure) { qel_util::invariant_stop(r::panic_message(failure)); }

}  // namespace

// make_props reads view_state_.owner, so view_state_ has to be initialised before props_.
TableComponent::TableComponent(const TypeRow& row)
    : LibraryComponent(row.type_name), props_(make_props(row, view_state_.owner)) {}

// Null for a name the row lacks. The pointer leads into props_.slots, whose entries view()
// overwrites in place, so a handle copied before the view was built may differ from the one used
// afterwards.
const m::PropSlot* TableComponent::slot(std::string_view name) const {
  std::optional<size_t> at = props_.row->index_of(name);
  return at ? &props_.slots[*at] : nullptr;
}

m::UpdateResult TableComponent::update_prop(std::string_view name, r::ValueRef value) {
  std::optional<size_t> at = props_.row->index_of(name);
  if (!at) return std::unexpected(qel_util::Error{unknown_prop(name).error()});
  const PropRow& prop = props_.row->props[*at];
  // The prop's type does the write. An empty value is passed on as it is, together with the prop's
  // name and the maker of its default.
  return prop.type->update(props_.slots[*at], std::move(value), prop.name, prop.make_default);
}

std::expected<bool, std::string> TableComponent::set_named_prop(std::string_view name,
                                                                const qel_util::JsonValue* value) {
  const PropRow* prop = props_.row->prop(name);
  // A prop without a decoder is answered just like an unknown name. This test comes before the one
  // for render props, so a render prop needs a decoder in its row too, although it is not called
  // here.
  if (prop == nullptr || prop->type->decoder == nullptr) return unknown_prop(name);
  if (prop->kind == library::PropKind::Render) return set_render_prop(*prop, value);
  r::ValueRef boxed;
  // A null pointer means the prop was cleared and leaves `boxed` empty. A JSON null is a value
  // like any other here and goes to the decoder.
  if (value != nullptr) {
    qel_core::runtime::ContextJsonHost host;
    const qel_core::decode::Input in{host, qel_core::element::push_node(host, *value)};
    qel_core::decode::DecodeResult<r::ValueRef> decoded = prop->type->decoder(in);
    // Puts the prop's name in front of the decoder's message, as in "`axis`: expected one of ...".
    if (!decoded) return std::unexpected(qel_core::decode::field_prefix(name, decoded.error()));
    boxed = std::move(*decoded);
  }
  m::UpdateResult changed = update_prop(name, std::move(boxed));
  if (!changed) return std::unexpected(std::move(changed.error().message));
  // The prop's signal carries the change to whatever reads it; the
  // instance itself is not made again.
  return false;
}

// The script's element keeps a render function itself and sends true while
// the prop holds one; a cleared prop (or null) is none.
std::expected<bool, std::string> TableComponent::set_render_prop(const PropRow& prop, const qel_util::JsonValue* value) {
  r::ValueRef boxed;
  // Unlike in set_named_prop, a JSON null clears the prop just as a null pointer does.
  if (value != nullptr && !value->is_null()) {
    const std::optional<bool> given = value->as_bool();
    std::optional<r::ValueRef> script = script_render_value(*prop.type, prop.name);
    // Just true is accepted, and only if a script render value can be had for this prop. False
    // does not clear the prop: like a number or a string, it fails with "a function" as the
    // expected value.
    if (!given || !*given || !script) {
      qel_core::runtime::ContextJsonHost host;
      const qel_core::decode::Input in{host, qel_core::element::push_node(host, *value)};
      return std::unexpected(qel_core::decode::field_prefix(prop.name, qel_core::decode::expected_error(kFunctionWord, in)));
    }
    boxed = std::move(*script);
  }
  m::UpdateResult changed = update_prop(prop.name, std::move(boxed));
  if (!changed) return std::unexpected(std::move(changed.error().message));
  return false;
}

// Slot sets are added to those already held; slot_filled later tells all of them.
void TableComponent::add_render_slots(qel_util::Rc<c::ScriptRenderSlots> slots) {
  render_slots_.push_back(std::move(slots));
}

void TableComponent::set_props(r::ValueRef props) {
  const TableProps* given = r::value_as<TableProps>(props);
  // Both must point to the same row, which makes the two slot lists equal in length and order, so
  // index i means the same prop in both. Props of another type are ignored without an error.
  if (given == nullptr || given->row != props_.row) return;
  apply_props(props_.row->late_props_target, [&] {
    for (size_t i = 0; i < props_.slots.size(); ++i) {
      std::expected<void, r::Failure> done = props_.row->props[i].type->set_from(props_.slots[i], given->slots[i]);
      if (!done) stop(done.error());
    }
  });
}

void TableComponent::slot_filled(std::string_view name, bool filled) {
  // Names of render slots do not reach the props. Filling one is passed on to every set held;
  // emptying one is ignored.
  if (c::is_render_slot_name(name)) {
    if (filled)
      for (const qel_util::Rc<c::ScriptRenderSlots>& slots : render_slots_) slots->filled(name);
    return;
  }
  const PropRow* prop = props_.row->prop(name);
  // Unknown names and props that are not slots are ignored, so the caller may report any name.
  if (prop == nullptr || prop->kind != library::PropKind::Slot) return;
  m::UpdateResult done = update_prop(name, r::make_value<ElementProp>(ElementProp{filled}));
  // The name and kind were checked above and the value is built here, so a refusal cannot be the
  // caller's mistake and stops the program.
  if (!done) qel_util::invariant_stop(done.error().message);
}

void TableComponent::has_children(bool children) {
  // Types without a `children` prop ignore the call.
  if (!props_.row->index_of("children")) return;
  m::UpdateResult done = update_prop("children", r::make_value<m::ChildrenMarker>(m::ChildrenMarker{children}));
  if (!done) qel_util::invariant_stop(done.error().message);
}

std::optional<c::ElementBuilder> TableComponent::view() {
  return c::build_view<std::optional<c::ElementBuilder>>(view_state_, [this](uint32_t) {
    // Every slot is turned into a signal and written back before the row's view runs, because the
    // view takes its handles from these slots.
    for (size_t i = 0; i < props_.slots.size(); ++i) {
      std::expected<m::PropSlot, r::Failure> made = props_.row->props[i].type->to_signal(props_.slots[i]);
      if (!made) stop(made.error());
      props_.slots[i] = *made;
    }
    if (props_.row->view != nullptr) return props_.row->view(*this);
    // Until the type's family gives its view: the script children where
    // the type has them, else an empty view.
    if (const m::PropSlot* children = slot("children")) {
      // The handle is the one made by the loop above; taken earlier, it might not yet have been a
      // signal's.
      std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(children->handle());
      if (!outlet) stop(outlet.error());
      return std::optional<c::ElementBuilder>(std::move(*outlet));
    }
    // An optional that holds an empty element, which is not the same as returning no element.
    return std::optional<c::ElementBuilder>(c::ElementBuilder{});
  });
}

}  // namespace qel_base::registry
