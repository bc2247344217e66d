// The component instance record: one per element node that hosts something
// of the component runtime (a mounted component object, an attached host
// object, a row of a virtualised list).
//
// Instances live boxed in the component state's `instances` map under the
// host node's NodeId; the NodeId is the key everywhere, never a pointer kept
// in a node. The record holds the instance's object, the root row of its
// last mount, the children its user placed into the host element (a ring
// with an index past 16 ids), the slot and fill bookkeeping, the flows its
// view started, its signals and the flags that queue it for the frame
// update. Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/components/flow/flow_table.h"
#include "qel_core/components/rows/view_row.h"
#include "qel_core/components/instances/child_ids.h"
#include "qel_core/components/instances/responder.h"
#include "qel_core/components/instances/style_cache.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::components::inline instances {

inline constexpr std::string_view kLogTarget = "qel_core::components::instances";

using components::ChildIdList;

// Where an instance's children are placed.
enum class ChildrenPlacement : uint32_t {
  NotPlaced = 0,
  // Into a plain element.
  Plain = 1,
  // By the instance's own view (children outlet or children render).
  OwnView = 2,
  // Handed on to another component's host.
  HandedOn = 3,
};

// One piece of a slot fill's content.
struct ContentAnchor {
  enum class Kind : uint8_t { Node = 0, Flow = 1, ForwardedFill = 2 };
  Kind kind = Kind::Node;
  // A NodeId or a flow id.
  uint32_t id = 0;
  // The forwarded fill's name.
  StrRef name;
};
// Same count, and pairwise the same kind and, for forwarded fills, the same
// name bytes, else the same id.
bool content_anchors_equal(const std::vector<ContentAnchor>& a, const std::vector<ContentAnchor>& b);

// Content that the instance's user gave for one slot name.
struct Fill {
  std::vector<ContentAnchor> content;
  // 0 not placed, 1 in a plain element, 3 into a component host.
  uint32_t placement = 0;
  NodeId placement_parent = 0;
  Anchor anchor;
  StrRef name;
  // A nested component that receives this fill as the content of one of its
  // own fills, and that fill's name (none: not forwarded).
  NodeId forward_host = 0;
  StrRef forward_name;
  // The component whose view gave the content.
  NodeId content_host = 0;
};

// The record a component type shares among its instances: its full type
// name, its declared entries (kind 2 declares a slot by name) and whether
// the runtime reports to it whether its view placed the children.
struct ComponentTypeRecord {
  struct Entry {
    uint8_t kind = 0;
    std::string name;
  };
  static constexpr uint8_t kSlotEntry = 2;
  std::string type_name;
  std::vector<Entry> entries;
  bool report_children = false;
};
using TypeRecordRef = std::shared_ptr<const ComponentTypeRecord>;

// A component object: the implementation of a component type. The runtime
// tells it its props, its filled slots and whether it has children, asks it
// for its view and for its owners, and hands it the owners its view runs
// under. The defaults do nothing and have neither view nor owner.
class ComponentObject {
 public:
  virtual ~ComponentObject() = default;
  virtual void set_props(reactive::ValueRef props) { (void)props; }
  virtual void slot_filled(std::string_view name, bool filled) { (void)name, (void)filled; }
  virtual void has_children(bool children) { (void)children; }
  // Told once, when the object is mounted on its host element: the host's
  // id is the instance id its events are addressed by.
  virtual void mounted(uint32_t host) { (void)host; }
  // Out of line (instance.cpp), like HostObject::render: an empty builder
  // is large to compile, and most of the core's files include this header.
  virtual std::optional<ElementBuilder> view();
  // Tag 2 (taken) stands for none.
  virtual reactive::OptionalHandle owner() { return {reactive::OptionalHandle::kTaken, 0, 0}; }
  virtual reactive::OptionalHandle scope() { return {reactive::OptionalHandle::kTaken, 0, 0}; }
  virtual void adopt_owner(reactive::OptionalHandle owner, reactive::OptionalHandle parent) {
    (void)owner, (void)parent;
  }
  // A typed prop of a compiled component: answers whether it changed what
  // the component shows, or the error text. The default takes nothing.
  virtual std::expected<bool, std::string> set_prop(const messages::PropValue& value) {
    (void)value;
    return false;
  }
};
// What a host object renders a row from: the row index (its word), the
// row's index signal (u64; it follows the row when the rows move) and the
// row-count signal of the list the host sits in (none outside a list).
struct HostRow {
  uint64_t index = 0;
  reactive::ReactiveHandle index_signal;
  reactive::OptionalHandle count_signal;
};
// A shared host object attached to a node: it renders the node's view for
// a row.
class HostObject : public qel_util::RcCounted {
 public:
  virtual ~HostObject() = default;
  virtual std::optional<ElementBuilder> render(const HostRow& row);
};

struct NoObject {};
struct ComponentObjectBox {
  std::unique_ptr<ComponentObject> object;
};
struct AttachedHost {
  uint64_t word = 0;
  qel_util::Rc<HostObject> object;
};
struct ListRowObject {
  uint32_t first = 0;
  uint64_t second = 0;
};
using InstanceObject = std::variant<NoObject, ComponentObjectBox, AttachedHost, ListRowObject>;

// A callback that the instance's view attached to a child component.
struct ComponentHandler {
  NodeId node = 0;
  EventHandlerRef handler;
  uint32_t word = 0;
};

// The prop state of a node with reactive inputs, saved by the application
// and taken back at the node's next update.
struct ParkedPropState {
  ElementProps props;
  style::StyleEntries style;
  // The text the node shows (its text node), for a node whose text follows
  // reactive state.
  std::optional<TextNodeState> text;
};

struct ComponentInstance {
  std::optional<ViewRow> root_row;
  std::vector<std::string> owned_texts;
  std::vector<HandlerEntry> event_handlers;
  ChildIdList children;
  // The nodes the instance's slots are bound to, by slot name.
  std::vector<std::pair<StrRef, NodeId>> slot_targets;
  // The elements slotted into the host, with the slot name they ask for.
  std::vector<std::pair<StrRef, NodeId>> slotted_children;
  std::vector<ComponentHandler> component_handlers;
  std::vector<std::pair<NodeId, reactive::ValueRef>> node_prop_blocks;
  // Every flow started while placing the instance's view.
  std::vector<uint32_t> flows;
  std::vector<Fill> fills;
  style::StyleEntries root_attributes;
  std::vector<uint32_t> further;
  // The record's style input, interned in the computed style cache: the
  // application's class-list entries as names and the declarations set on
  // the host (none while it has none).
  StyleKey style_key;
  std::optional<NodeId> root_component;
  std::optional<NodeId> parent_view;
  InstanceObject object;
  ChildrenPlacement children_placement = ChildrenPlacement::NotPlaced;
  NodeId children_target = 0;
  Anchor children_anchor;
  std::vector<uint8_t> bytes;
  std::unordered_map<NodeId, uint8_t> child_versions;
  // The handlers of the nodes of this instance's view, in the order they
  // were recorded, each with its event kind and the owner it runs under.
  std::unordered_map<NodeId, std::vector<HandlerEntry>> handler_table;
  std::unordered_map<NodeId, std::unique_ptr<ParkedPropState>> parked_prop_states;
  // The touch responder records the instance's native component keeps for
  // the nodes it hosts.
  std::unordered_map<NodeId, ResponderRecordRef> responders;
  // The component type's shared record, when it has one.
  TypeRecordRef descriptor;
  reactive::ValueRef host_class;
  // The kinds the application listens for on the host element.
  EventSet listened_events;
  EventSet handler_events;
  // The kinds the instance listens for on the element that shows it (none:
  // it has no listen set of its own), and on every element it hosts: the
  // component's own interest (0) and the application's (1).
  std::optional<EventSet> own_listens;
  std::array<EventSet, 2> subtree_listens{};
  std::unique_ptr<ElementProps> given_props;
  // The given props last laid over the root element's own props (none:
  // the root element shows its own).
  std::unique_ptr<ElementProps> given_applied;
  reactive::OptionalHandle children_signal;
  reactive::OptionalHandle row_index_signal;
  reactive::OptionalHandle children_placed_signal;
  reactive::OptionalHandle update_owner{reactive::OptionalHandle::kTaken, 0, 0};
  reactive::OptionalHandle children_owner{reactive::OptionalHandle::kTaken, 0, 0};
  bool children_placed = false;
  bool queued = false;
  bool view_refresh = false;
  bool children_changed = false;
  bool needs_refresh = false;
  bool props_changed = false;

  // Host element bookkeeping: the prop values the application set on the
  // host that the component passes on (one per kind), the application's
  // class string (its class list is the style key's names), and the
  // children that are text elements (true) or text nodes (false).
  std::vector<messages::PropValue> app_props;
  messages::SharedText app_class;
  std::unordered_map<NodeId, bool> text_children;

  // The fill of that name, or null.
  Fill* fill(std::string_view name);
  const Fill* fill(std::string_view name) const;
  // The node a slot of that name is bound to.
  std::optional<NodeId> slot_target(std::string_view name) const;
  // The elements the application slotted into the host for the slot of
  // that name, appended in the order they came.
  void append_slotted(std::string_view name, std::vector<NodeId>& out) const;
};

// A record with the given object, descriptor, children (in order; the ring
// gets its index from 17 ids on) and host attributes; everything else
// empty, none or false.
std::unique_ptr<ComponentInstance> new_instance_record(InstanceObject object, TypeRecordRef descriptor,
                                                       std::vector<NodeId> children,
                                                       std::optional<style::StyleEntries> host_attributes);

}  // namespace qel_core::components::instances
