// Component payloads: what a component builder carries to put a component
// object on the element node that hosts it, and the mounting of it.
//
// A component known by its type name is made with the payload's own
// functions; its type record is made once per type name and shared. A
// component of a UI set is looked up by its 128-bit type id in the table
// the application's UI sets registered; without an implementation the
// node gets an instance without object (it shows nothing), its props are
// kept with the node, and a warning names the component once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/components/instances/component_state.h"

namespace qel_core::components::inline instances {

inline constexpr std::string_view kMissingUiComponentFormat =
    "`{}` is not registered by any UI set the application links; its node shows nothing until one does";

// A payload's props: the value the mounted object's `set_props` takes, and
// the value kept for a node without object; `copy` duplicates the record
// for a copied builder.
class PayloadProps : public qel_util::RcCounted {
 public:
  virtual ~PayloadProps() = default;
  virtual reactive::ValueRef props_for_object() const = 0;
  virtual reactive::ValueRef props_to_keep() const = 0;
  virtual qel_util::Rc<PayloadProps> copy() const = 0;
};
using PayloadPropsRef = qel_util::Rc<PayloadProps>;

struct ComponentPayload {
  enum class Kind : uint64_t { ByName = 0, UiSet = 1 };
  Kind kind = Kind::ByName;
  reactive::TypeId type_id;
  // The callbacks the view attaches to the component.
  std::vector<HandlerEntry> callbacks;
  std::string type_name;
  std::function<std::unique_ptr<ComponentObject>()> make_object;
  std::function<void(ComponentTypeRecord&)> make_descriptor;
  PayloadPropsRef props;
};

// A component builder over the payload; every other part empty.
ElementBuilder component_builder(std::shared_ptr<ComponentPayload> payload);
// The payload of a component builder, or null.
const ComponentPayload* payload_of(const ElementBuilder& builder);

// The type name up to its first "<", and of that the part after the last
// "::".
std::string_view short_type_name(std::string_view type_name);

// Makes the host's instance with the object and type record, the host
// element's current children as its children and a copy of its inline
// declarations as its outer declarations, and queues it. An instance that
// was there before is dropped.
void mount_component(ComponentState& state, NodeId host, TypeRecordRef descriptor,
                     std::unique_ptr<ComponentObject> object);

// Gives the host its component; a host that already has an instance keeps
// it.
void mount_payload_component(ComponentState& state, NodeId host, const ComponentPayload& payload);

// Hands the props to the host's component object, or keeps them with a
// host still waiting for its UI-set implementation.
void set_payload_props(ComponentState& state, NodeId host, const PayloadProps& props);

}  // namespace qel_core::components::instances
