// ComponentState: the component runtime's tables in the core state, and the
// way its code reaches the node tree.
//
// Component code changes the tree only through node commands applied at
// once by the core's command dispatcher; everything else it keeps is here:
// the instances by host NodeId, the view op queue, the flow table, the
// per-node tables (which instance made a node, which host a node was placed
// into, slot names and slot targets, parked plain values), the queues of
// instances for the frame update, the placement scopes and counters. Nodes
// the runtime makes take odd NodeIds from 3 upward, two apart, so they never
// meet the script's even ids. Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/components/flow/flow_table.h"
#include "qel_core/components/instances/instance.h"
#include "qel_core/components/lists/list_record.h"
#include "qel_core/components/instances/registry.h"
#include "qel_core/components/flow/view_op.h"
#include "qel_core/messages/prop.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::tree {
struct ChildIndexCache;
}

namespace qel_core::components::inline instances {

inline constexpr std::string_view kNoEntryMessage = "no entry found for key";
inline constexpr std::string_view kPlacesChildrenOnceMessage = "a view places its children once";
inline constexpr std::string_view kKeptRowGoneMessage = "a kept row is gone";
inline constexpr std::string_view kFillMessage = "a fill";
inline constexpr std::string_view kCreateRefusedFormat = "a component's element was not made: {}";
// What the core keeps for a node that a view's slot was applied to: base
// props of its own, the props last applied, the event kinds the target
// listens to for the slot and those it listens to for other reasons, the
// owner host and the target node.
struct SlotRecord {
  ElementProps base;
  ElementProps applied;
  EventSet listened;
  EventSet other;
  NodeId owner_host = 0;
  NodeId target = 0;
};

// The dirty bits of a style and layout change.
inline constexpr uint32_t kStyleAndLayoutBits = 0x81;
// The first NodeId the runtime makes.
inline constexpr NodeId kFirstComponentNodeId = 3;

// What the core keeps per place of a component host: its containers in the
// order they became containers (the last is the most recent), the element
// that fills the place, and the value last published for it.
struct PlaceRecord {
  StrRef text;
  std::string_view place_name;
  std::vector<NodeId> containers;
  std::optional<NodeId> filling;
  reactive::ValueRef published;
};
using PlaceKey = std::pair<NodeId, std::string_view>;
struct PlaceKeyHash {
  size_t operator()(const PlaceKey& k) const noexcept {
    return std::hash<std::string_view>{}(k.second) * 31 + k.first;
  }
};

// While a batched reorder attaches its moved nodes: the parent's element
// key and the nodes it attaches, as (index in the parent's new child array,
// element key), by index.
struct ReorderBatch {
  uint32_t parent = 0;
  std::vector<std::pair<size_t, uint32_t>> moved;
};

class ComponentState {
 public:
  explicit ComponentState(commands::Dispatcher& dispatcher);
  ~ComponentState();
  ComponentState(const ComponentState&) = delete;
  ComponentState& operator=(const ComponentState&) = delete;

  commands::Dispatcher& dispatcher() { return *dispatcher_; }
  const commands::Dispatcher& dispatcher() const { return *dispatcher_; }

  // The next NodeId for a node the runtime makes.
  NodeId take_node_id();
  // Applies one node command through the dispatcher at once.
  commands::OpResult send(messages::OpRecord command);
  // Sends a command through the host-element filter first
  // (`apply_host_op`): a command whose parent is a component host updates
  // that host's children and is handled there; a command the filter lets
  // pass is handed back. Answers the handed-back command, if any.
  std::optional<messages::OpRecord> host_op(messages::OpRecord command);
  // `host_op`, applying a handed-back command through the dispatcher.
  void send_through_host(messages::OpRecord command);

  ComponentInstance* find(NodeId host);
  // Stops the thread with "no entry found for key" when there is none.
  ComponentInstance& require(NodeId host);
  bool is_host(NodeId node) const { return instances.contains(node); }
  // Stores a record under the host, dropping one that was there.
  ComponentInstance& put(NodeId host, std::unique_ptr<ComponentInstance> instance);
  // Queues the host's instance for the frame update once.
  void queue_instance(NodeId host);
  // Marks the node pending once.
  void mark_node_pending(NodeId node);

  // Host NodeId -> instance.
  std::unordered_map<NodeId, std::unique_ptr<ComponentInstance>> instances;
  // One computed style per distinct style input of the elements the
  // runtime styles, and the canonical copies of the records' style keys.
  StyleCache style_cache;
  std::vector<NodeId> queued_instances;
  ViewOpQueueRef view_ops;
  FlowTable flows;
  // Node -> the host whose view made it.
  std::unordered_map<NodeId, NodeId> owner_hosts;
  // Node -> the component host it was placed into as a child.
  std::unordered_map<NodeId, NodeId> host_children;
  // Nodes that carry a slot name (none: a node entered without one).
  std::unordered_map<NodeId, messages::SharedText> named_nodes;
  // Node -> the component host whose slot target it became.
  std::unordered_map<NodeId, NodeId> slot_target_hosts;
  // Wrapping elements of slots.
  std::unordered_set<NodeId> slot_nodes;
  // The last plain value record per node.
  std::unordered_map<NodeId, PlainValueRecord> parked_values;
  // Hosts whose children changed while they had a children signal.
  std::vector<NodeId> children_changed;
  std::unordered_set<NodeId> instances_to_prune;
  // Nodes marked pending, in order, each once.
  std::vector<NodeId> pending_nodes;
  std::unordered_set<NodeId> pending_set;
  // View elements' handlers, and the handlers of nodes of other kinds.
  std::unordered_map<NodeId, EventHandlerRef> view_handlers;
  std::vector<std::pair<NodeId, EventHandlerRef>> pending_handlers;
  // Counts every withdrawn row and every released node.
  uint64_t disposal_count = 0;
  // The fill being placed, while a slot fill's content is placed.
  std::optional<FillScope> fill_scope;
  // Raised while the children of a scroll element are placed.
  uint32_t cull_override = 0;
  // Place containers: each container element's current record, the places
  // by (host, place name), and the places whose containers changed, for
  // the frame update.
  std::unordered_map<NodeId, PlaceContainerRef> place_containers;
  std::unordered_map<PlaceKey, PlaceRecord, PlaceKeyHash> places;
  std::vector<PlaceKey> place_changes;
  // Elements slotted into a component host, to that host.
  std::unordered_map<NodeId, NodeId> slotted_children;
  // The row-count signal of each list node; kinds 0 and 2 do not own their
  // signal, every other kind does.
  struct ListCount {
    uint32_t kind = 1;
    reactive::ReactiveHandle signal;
  };
  std::unordered_map<NodeId, ListCount> list_counts;
  // The record of each list node of a component view, and the reused
  // buffer of the list props a mount sends.
  std::unordered_map<NodeId, ListRecord> list_records;
  std::vector<messages::PropValue> list_prop_buffer;
  // Present only while a batched reorder attaches its moved nodes; never
  // nested.
  std::optional<ReorderBatch> reorder_batch;
  // Scratch list of prop changes, reused by every binding application.
  std::vector<messages::PropValue> change_list;
  // Sees every command the runtime sends, before the dispatcher applies it
  // (tracing and tests); empty by default.
  std::function<void(const messages::OpRecord&)> on_send;
  // Told of every instance taken apart, before anything of it goes (the
  // core answers the method calls still waiting for it); empty by default.
  std::function<void(NodeId)> on_instance_disposed;

  // --- Payload mounting, roots and the update passes ---
  // The implementations the application's UI sets register (shared with
  // the engine, read only here).
  ComponentEntries ui_set_components;
  // One shared type record per full type name, made on its first mount.
  std::unordered_map<std::string, TypeRecordRef> type_records_by_name;
  // Hosts of UI-set components without implementation: their kept props,
  // the type id and the owner current at the mount.
  struct PendingUiComponent {
    reactive::ValueRef kept_props;
    reactive::TypeId type_id;
    reactive::OptionalHandle owner;
  };
  std::unordered_map<NodeId, PendingUiComponent> pending_ui_components;
  // Short type names whose missing implementation was reported.
  std::set<std::string, std::less<>> warned_component_names;
  // Hosts whose element was not attached when their update came; each once.
  std::vector<NodeId> deferred_instances;
  // The scope of each registered modal root that a component view inside
  // it was built under for want of an owner above it: a root owner (made
  // under no owner) carrying the modal's host context. Made when first
  // needed and again when its owner died; disposed with the modal.
  std::unordered_map<NodeId, reactive::OptionalHandle> modal_scopes;
  // The window's safe-area insets, the insets that hold for a node and the
  // nodes under it, and the inset signal of each node that reads them.
  std::array<float, 4> window_insets{};
  std::unordered_map<NodeId, std::array<float, 4>> inset_overrides;
  std::unordered_map<NodeId, reactive::ReactiveHandle> inset_signals;
  // Callbacks that reactive code left for the instance owning a node; run
  // by the next view operation pass.
  std::vector<std::pair<NodeId, std::move_only_function<void()>>> pending_host_callbacks;
  // The cache of child positions per parent (made on first use).
  std::unique_ptr<tree::ChildIndexCache> child_index_cache;
  // Advances at every instance update.
  uint64_t instance_update_count = 0;
  // The record of each node a view's slot was applied to.
  std::unordered_map<NodeId, SlotRecord> slot_records;
  // The host objects that slots with a value registered for their target
  // nodes, with the word the target's element held then.
  struct RegisteredHost {
    qel_util::Rc<HostObject> host;
    uint32_t word = 0;
  };
  std::unordered_map<NodeId, RegisteredHost> registered_hosts;

  // --- Host elements and slot targets ---
  // Slot targets: a target that is another element than its slot, to the
  // slot's id; never an entry for a slot that targets itself.
  std::unordered_map<NodeId, NodeId> slot_target_slots;
  // Nodes named for a component's render (`componentRender`).
  std::unordered_map<NodeId, messages::SharedText> render_names;
  // The application node's events that the filter serves (back press, key
  // command, back progress, in that order): whether the script listens,
  // and the listeners inside the core (components, overlays) for each.
  std::array<bool, 3> app_script_listens{false, false, false};
  std::array<std::vector<EventHandlerRef>, 3> app_event_listeners;
  // The overlay layer wants back presses.
  bool overlays_want_back_press = false;
  // The script's current keymap (the prop value as it came), none before one.
  std::optional<messages::PropValue> keymap;
  // The GPU renderers by name, and what each GPU view shows: its renderer
  // (by element key), and the renderer changes the platform waits for.
  std::unordered_map<std::string, std::shared_ptr<const void>> gpu_renderers;
  std::unordered_map<uint32_t, std::shared_ptr<const void>> gpu_views;
  struct RendererChange {
    NodeId node = 0;
    std::shared_ptr<const void> renderer;
  };
  std::vector<RendererChange> renderer_changes;

 private:
  commands::Dispatcher* dispatcher_;
  NodeId next_node_id_ = kFirstComponentNodeId;
};

}  // namespace qel_core::components::instances
