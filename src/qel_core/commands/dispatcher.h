// The node command dispatcher: applies the script's queued OpRecords to the
// element tree. It creates elements under checked node ids, keeps standalone
// text nodes deferred in a pending-text table, inserts, moves and removes
// children with cycle and depth checks, releases nodes, applies element props
// and inline styles, and keeps the flags and lists that the frame update
// reads. A command fails only with a TreeError and then leaves the tree as it
// was.
//
// Removing or releasing a node runs the element tree's detachment: named
// shared elements of the subtree leave departure records, and a released
// node leaves the shared-element, viewport and overlay tables, its overlay
// host entry included.
//
// Releasing a node leaves its children without parent. Such orphans are
// recorded, and `end_turn` frees every orphan that nothing re-inserted in the
// same turn, with its whole subtree, so a script that releases only the top
// of a subtree does not leak the rest.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qel_core/commands/follow.h"
#include "qel_core/commands/list_cells.h"
#include "qel_core/commands/tree_error.h"
#include "qel_core/core/element_tree.h"
#include "qel_core/element/prop.h"
#include "qel_core/element_event/element_event.h"
#include "qel_core/node_id/node_id.h"
#include "qel_core/op_record/op_record.h"

namespace qel_core::commands {

using node_id::NodeId;
using core::ListenerSet;
using core::NodeKind;

// The node kind of a script element kind (0 to 22), or none.
std::optional<NodeKind> node_kind_of(std::uint8_t element_kind);

// A few million nodes: far above what a real interface builds, low enough
// that a runaway script is stopped before memory runs out.
inline constexpr std::uint64_t kDefaultNodeLimit = 4'000'000;

// The field of an onLayout event that carries the node's frame.
inline constexpr const char* kLayoutField = "layout";

// The onError event of a web view that the platform cannot show.
inline constexpr const char* kErrorMessageField = "message";
inline constexpr const char* kErrorCodeField = "code";
inline constexpr const char* kWebViewsUnavailable = "web views are not available on this platform";
inline constexpr const char* kFeatureUnavailableCode = "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM";

struct DispatcherSettings {
  // Live element nodes plus deferred text nodes.
  std::uint64_t node_limit = kDefaultNodeLimit;
  // CreateText keeps standalone text nodes in the pending-text table.
  bool defer_text = true;
  // Whether the platform shows web views; this platform layer has none.
  bool web_views = false;
};

// A text node kept as a table entry until something addresses it.
struct PendingText {
  std::string text;
  // The element key of the text element that holds it, kNoNode standing alone.
  std::uint32_t holder = core::kNoNode;
};

// What commands leave for the frame update besides the nodes' dirty bits;
// the frame update reads and clears them.
struct FrameFlags {
  bool relayout_needed = false;
  // Re-examine every overlay.
  bool overlay_refresh = false;
  // Run the overlay pass: general, first set, second set.
  bool overlay_pass[3] = {false, false, false};
  bool key_capture_changed = false;
  // Elements whose pointer-events setting may have changed.
  std::vector<std::uint32_t> pointer_events_dirty;
};

using OpResult = std::expected<void, TreeError>;

class Dispatcher {
 public:
  explicit Dispatcher(DispatcherSettings settings = {});

  OpResult apply_op(op_record::OpRecord command);
  // Frees, with their subtrees, the orphans of this turn's releases that are
  // still without parent. Returns how many nodes it freed.
  std::size_t end_turn();

  // The tree operations behind the commands, also used directly.
  std::expected<std::uint32_t, TreeError> check_new_node_id(NodeId id, NodeKind kind);
  OpResult create_element(NodeId id, std::uint8_t element_kind);
  OpResult create_text(NodeId id, std::string text);
  OpResult set_text(NodeId id, std::string text);
  OpResult insert_child(NodeId parent, NodeId child, std::optional<NodeId> anchor);
  // The batch mode of child insertion, for the batched reorder of a plain
  // parent (`ElementTree::reorder_children`): every moved element counts as
  // one command and, like an inserted child, is no longer an orphan.
  void reorder_children(std::uint32_t parent, std::vector<std::uint32_t> order,
                        std::span<const core::NodeKey> layout_keys,
                        std::span<const std::pair<std::size_t, std::uint32_t>> moved);
  // The in-place replacement of one child by a detached element
  // (`ElementTree::replace_child`), counted as one command.
  void replace_child(std::uint32_t parent, std::size_t index, std::size_t layout_index, std::uint32_t old,
                     std::uint32_t fresh);
  OpResult remove_child(NodeId parent, NodeId child);
  OpResult release_removed_subtree(NodeId id);
  // Sets or clears one event kind with its follow-ups; true when the set
  // changed. A kind past the set's 128 bits changes nothing.
  std::expected<bool, TreeError> set_event_listener(NodeId id, std::uint8_t kind, bool on);
  // Applies one element prop (prop_apply.cpp). The only failure is an id
  // that names no node; a prop that does not fit its element is accepted and
  // ignored.
  OpResult apply_prop(NodeId id, element::prop::PropValue value);
  // Replaces the element's inline style and gives the node the computed
  // style made from it: its layout part to the layout node, the whole as the
  // node's visual style.
  OpResult set_inline_style(NodeId id, style::StyleEntries declarations);

  // List cell settling. A list element's state, by node id.
  ListState* list_state(NodeId id);
  // Queues a list whose cells changed (the list layout's part), once.
  void queue_list(NodeId id);
  const std::vector<NodeId>& pending_lists() const { return pending_lists_; }
  // Every list element's state, by element key (the frame update's list pass).
  std::unordered_map<std::uint32_t, std::unique_ptr<ListState>>& lists() { return lists_; }
  const std::unordered_map<std::uint32_t, std::unique_ptr<ListState>>& lists() const { return lists_; }
  // One list's step of a settling pass.
  bool settle_list_cell(SettlePass& pass, NodeId id);
  // One pass over the queued lists: each settles at most what the budget
  // allows; lists with cells still pending stay queued, those just served
  // behind the others.
  void settle_pass(SettlePass& pass);

  // Reading the state.
  const core::ElementTree& tree() const { return tree_; }
  core::ElementTree& tree_mut() { return tree_; }
  std::optional<std::uint32_t> key_of(NodeId id) const { return tree_.find(id); }
  bool is_live(NodeId id) const { return tree_.find(id).has_value(); }
  NodeKind node_kind(std::uint32_t key) const { return tree_.element(key).node_kind; }
  const std::string* text_of(NodeId id) const;
  ListenerSet listeners(NodeId id) const;
  // The node ids of an element's children, in order.
  std::vector<NodeId> child_ids(NodeId parent) const;
  const std::unordered_map<NodeId, PendingText>& pending_text() const { return pending_; }
  // The deferred text child of a text element, by its element key.
  std::optional<NodeId> deferred_child(std::uint32_t holder) const;
  std::uint64_t live_nodes() const { return live_; }
  std::uint64_t commands() const { return commands_; }
  std::uint64_t id_range_mark() const { return id_range_mark_; }
  const std::unordered_set<NodeId>& orphans() const { return orphans_; }
  const DispatcherSettings& settings() const { return settings_; }

  FrameFlags& flags() { return flags_; }
  const FrameFlags& flags() const { return flags_; }
  // Element events for the script (onLayout, a web view's onError), in
  // order.
  std::vector<element_event::ElementEvent>& outgoing_events() { return outgoing_events_; }
  // View commands with their targets, in command order, until the frame
  // update carries them out.
  std::vector<op_record::ViewCommand>& view_commands() { return view_commands_; }
  // Keys of nodes whose hit slop changed; not de-duplicated.
  const std::vector<std::uint32_t>& hit_slop_changed() const { return hit_slop_changed_; }
  // Keys of text elements whose text must be fitted again, each once.
  const std::vector<std::uint32_t>& text_fit() const { return text_fit_; }
  // Ids of elements whose `parentCorners` is set.
  const std::unordered_set<NodeId>& parent_corner_nodes() const { return parent_corner_nodes_; }
  const FollowState& follow() const { return follow_; }
  FollowState& follow_mut() { return follow_; }
  const SharedNameTable& shared_names() const { return tree_.shared().names; }
  SharedNameTable& shared_names_mut() { return tree_.shared().names; }

 private:
  std::uint64_t counted_nodes() const;
  OpResult take_node_record(NodeId id);
  bool keep_text_deferred(std::uint32_t parent_key, NodeId child);
  void release_key(std::uint32_t key);
  void queue_layout_event(std::uint32_t key);
  // The cases of prop application (prop_apply.cpp).
  void apply_prop_case(std::uint32_t key, element::prop::PropValue& value);
  void apply_interaction_prop(std::uint32_t key, element::prop::PropValue& value);
  void apply_visual_prop(std::uint32_t key, element::prop::PropValue& value);
  void apply_list_prop(std::uint32_t key, const element::prop::PropValue& value);
  void queue_text_fit(std::uint32_t key);
  // What a child just linked under a parent asks of the flags.
  void note_linked_child(std::uint32_t parent, std::uint32_t child);

  DispatcherSettings settings_;
  core::ElementTree tree_;
  std::unordered_map<NodeId, PendingText> pending_;
  std::unordered_map<std::uint32_t, NodeId> deferred_parent_;
  std::unordered_set<NodeId> orphans_;
  FrameFlags flags_;
  std::vector<element_event::ElementEvent> outgoing_events_;
  std::vector<op_record::ViewCommand> view_commands_;
  std::vector<std::uint32_t> hit_slop_changed_;
  std::vector<std::uint32_t> text_fit_;
  std::unordered_set<NodeId> parent_corner_nodes_;
  FollowState follow_;
  // The list state of list elements, by element key, until the list layout
  // hangs it on the element itself.
  std::unordered_map<std::uint32_t, std::unique_ptr<ListState>> lists_;
  std::vector<NodeId> pending_lists_;
  std::uint32_t root_key_ = 0;
  std::uint64_t live_ = 0;
  std::uint64_t commands_ = 0;
  std::uint64_t id_range_mark_ = 0;
};

}  // namespace qel_core::commands
