// The component object every row of the registration table makes: the
// instance's props record (one prop slot per schema prop, each its own
// signal from the start) under an owner the instance keeps, the named-prop
// entry through which the script's plain props arrive, the merging of a
// props record of the same type, and the view (the row's family view, else
// the placeholder).
//
// A named prop is decoded with its row's decoder from its JSON value and
// written through its type's typed update; a cleared prop (no value) puts
// the default back. An unknown name gives "unknown prop `{}`"; an element
// or children prop, whose content does not come as a value, is refused the
// same way. A render prop takes `true` for a script function the script's
// element keeps. The decoder's or the update's text comes back as
// the error. Engine thread only, on the reactive runtime current when the
// factory ran.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_base/registry/table.h"
#include "qel_core/components/flow/script_render.h"
#include "qel_core/components/instances/named_props.h"
#include "qel_core/components/library/component_base.h"
#include "qel_core/messages/prop.h"

namespace qel_base::registry {

inline constexpr std::string_view kLogTarget = "qel_base::registry";

// A props record of one type: its row and the slots in schema order.
struct TableProps {
  const TypeRow* row = nullptr;
  std::vector<messages::PropSlot> slots;
};

class TableComponent final : public library::LibraryComponent, public qel_core::components::NamedPropTarget {
 public:
  explicit TableComponent(const TypeRow& row);
  ~TableComponent() override = default;

  std::expected<bool, std::string> set_named_prop(std::string_view name, const qel_util::JsonValue* value) override;
  // A boxed value (or none, for the default) for the prop of that name,
  // as the decoders make them.
  messages::UpdateResult update_prop(std::string_view name, reactive::ValueRef value);
  // A TableProps of the same row, taken over slot by slot while the view
  // is not made; after it, logged and dropped. Other records are ignored.
  void set_props(reactive::ValueRef props) override;
  // The runtime's report on an element prop's slot: written into the
  // prop's signal (an equal report wakes nobody).
  void slot_filled(std::string_view name, bool filled) override;
  // The runtime's report on the instance's children: written into the
  // `children` prop's marker, for a type that has one.
  void has_children(bool children) override;
  std::optional<qel_core::components::ElementBuilder> view() override;

  const TypeRow& row() const { return *props_.row; }
  std::span<const messages::PropSlot> slots() const { return props_.slots; }
  // The slot of the prop of that name, or null.
  const messages::PropSlot* slot(std::string_view name) const;
  // The owner the factory made, which holds the props' signals.
  reactive::OptionalHandle props_owner() const { return view_state_.owner; }
  // A view's render slots of a script render prop: told when the script's
  // render of a slot arrives on the element.
  void add_render_slots(qel_util::Rc<qel_core::components::ScriptRenderSlots> slots);

 private:
  std::expected<bool, std::string> set_render_prop(const PropRow& prop, const qel_util::JsonValue* value);

  TableProps props_;
  std::vector<qel_util::Rc<qel_core::components::ScriptRenderSlots>> render_slots_;
};

}  // namespace qel_base::registry
