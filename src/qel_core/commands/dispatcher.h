// The node command dispatcher: applies the script's queued OpRecords to the
// element tree. It creates elements under checked node ids, keeps standalone
// text nodes deferred in a pending-text table, inserts, moves and removes
// children with cycle and depth checks, and releases nodes. A command fails
// only with a TreeError and then leaves the tree as it was.
//
// Releasing a node leaves its children without parent. Such orphans are
// recorded, and `end_turn` frees every orphan that nothing re-inserted in the
// same turn, with its whole subtree, so a script that releases only the top
// of a subtree does not leak the rest.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qel_core/commands/tree_error.h"
#include "qel_core/core/element_tree.h"
#include "qel_core/node_id/node_id.h"
#include "qel_core/op_record/op_record.h"

namespace qel_core::commands {

using node_id::NodeId;

// The core's kind byte of an element, numbered apart from the script's
// element kind: text nodes made by CreateText are 2, the five shader tags
// share 18.
enum class NodeKind : std::uint8_t {
  View = 0,
  Text = 1,
  TextNode = 2,
  Image = 3,
  Scroll = 4,
  List = 5,
  Cell = 6,
  Input = 7,
  Stack = 8,
  Screen = 9,
  Modal = 10,
  HeaderItem = 11,
  InputAccessory = 12,
  Canvas = 13,
  WebView = 14,
  Video = 15,
  Native = 16,
  Overlay = 17,
  Shader = 18,
  GpuView = 19,
};

// The node kind of a script element kind (0 to 22), or none.
std::optional<NodeKind> node_kind_of(std::uint8_t element_kind);

// A few million nodes: far above what a real interface builds, low enough
// that a runaway script is stopped before memory runs out.
inline constexpr std::uint64_t kDefaultNodeLimit = 4'000'000;

struct DispatcherSettings {
  // Live element nodes plus deferred text nodes.
  std::uint64_t node_limit = kDefaultNodeLimit;
  // CreateText keeps standalone text nodes in the pending-text table.
  bool defer_text = true;
};

// A text node kept as a table entry until something addresses it.
struct PendingText {
  std::string text;
  // The element key of the text element that holds it, kNoNode standing alone.
  std::uint32_t holder = core::kNoNode;
};

// The event kinds the script listens to on an element: kind k is bit k mod
// 64 of word k div 64.
struct ListenerSet {
  std::uint64_t words[2] = {0, 0};
  static constexpr std::uint8_t kKinds = 128;
  bool has(std::uint8_t kind) const { return kind < kKinds && ((words[kind / 64] >> (kind % 64)) & 1); }
  friend bool operator==(const ListenerSet&, const ListenerSet&) = default;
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
  OpResult remove_child(NodeId parent, NodeId child);
  OpResult release_removed_subtree(NodeId id);
  // Sets or clears one event kind; true when the set changed. A kind past
  // the set's 128 bits changes nothing.
  std::expected<bool, TreeError> set_event_listener(NodeId id, std::uint8_t kind, bool on);

  // Reading the state.
  const core::ElementTree& tree() const { return tree_; }
  core::ElementTree& tree_mut() { return tree_; }
  std::optional<std::uint32_t> key_of(NodeId id) const { return tree_.find(id); }
  bool is_live(NodeId id) const { return tree_.find(id).has_value(); }
  NodeKind node_kind(std::uint32_t key) const;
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
  // Element keys whose text block must be laid out again.
  const std::vector<std::uint32_t>& dirty_text_blocks() const { return dirty_text_blocks_; }
  // Hands the queued text blocks to the frame update and empties the queue.
  std::vector<std::uint32_t> take_dirty_text_blocks();

 private:
  void drain_stale_children();
  std::uint64_t counted_nodes() const;
  OpResult take_node_record(NodeId id);
  bool keep_text_deferred(std::uint32_t parent_key, NodeId child);
  void mark_text_block_dirty(std::uint32_t key);
  std::uint64_t subtree_height_capped(std::uint32_t key, std::uint64_t cap) const;
  void release_key(std::uint32_t key);

  DispatcherSettings settings_;
  core::ElementTree tree_;
  std::vector<NodeKind> kinds_;
  std::vector<ListenerSet> listeners_;
  std::unordered_map<std::uint32_t, std::string> texts_;
  std::unordered_map<NodeId, PendingText> pending_;
  std::unordered_map<std::uint32_t, NodeId> deferred_parent_;
  std::unordered_set<NodeId> orphans_;
  std::vector<std::uint32_t> dirty_text_blocks_;
  // Per element key: queued in `dirty_text_blocks_`.
  std::vector<std::uint8_t> text_queued_;
  std::size_t stale_drained_ = 0;
  std::uint32_t root_key_ = 0;
  std::uint64_t live_ = 0;
  std::uint64_t commands_ = 0;
  std::uint64_t id_range_mark_ = 0;
};

}  // namespace qel_core::commands
