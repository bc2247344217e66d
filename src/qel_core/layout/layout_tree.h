// LayoutTree: the engine thread's tree of layout nodes, kept in its own
// chunked slab. Every element that takes part in layout owns one node here;
// the layout engine works on the tree through `LayoutContext` (the engine's
// tree interface), and every single-node layout goes through
// `dispatch_layout`, which answers from the node's cache when it can.
//
// A change inside a subtree marks the nodes dirty up to the nearest relayout
// boundary (a node whose own size cannot change through anything inside it)
// and queues that boundary once, so that the next pass lays out only its
// subtree again with the inputs of its last layout.
//
// Pass-through wrappers (plain views with the default style and exactly one
// child) do not exist for the engine: child access replaces them by their
// child, and `set_layout` spreads the child's result over them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/records/chunked_slab.h"
#include "qel_core/records/compact_list.h"
#include "qel_core/layout/layout_cache.h"
#include "qel_core/layout/layout_style.h"
#include "qel_core/layout/terminal/hints.h"
#include "qel_layout/layout_io.h"
#include "qel_layout/tree.h"
#include "qel_util/rc.h"

namespace qel_core::layout {

using qel_layout::NodeKey;

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFF;
inline constexpr std::string_view kLayoutKeyTooLarge = "fewer layout nodes than u32::MAX";
inline constexpr const char* kInvalidKey = "invalid key";
// A root element without a layout node is a broken invariant.
inline constexpr const char* kRootLayout = "root layout";
inline constexpr const char* kTooManyLayoutNodes = "fewer layout nodes than u32::MAX";
inline constexpr const char* kChildIndexOutOfBounds = records::kListIndexOutOfBounds;

// What a measured leaf (text, an image) measures with; owned by the node's
// measure context and released with it.
class MeasureRecord {
 public:
  virtual ~MeasureRecord() = default;
};

struct MeasureContext {
  // Kind 0: `record` is the leaf's text record.
  std::uint32_t kind = 0;
  std::uint32_t detail = 0;
  std::unique_ptr<MeasureRecord> record;
};

// A leaf of a fixed size (a canvas's intrinsic size): measured by the tree
// itself, without the caller's services.
inline constexpr std::uint32_t kFixedSizeMeasure = 3;
struct FixedSize final : MeasureRecord {
  FixedSize(float w, float h) : width(w), height(h) {}
  float width = 0;
  float height = 0;
};

// A leaf that the UI side measures (a native view): laid out at the size
// the UI side last reported, or from its style alone before any report.
inline constexpr std::uint32_t kReportedSizeMeasure = 2;
struct ReportedSize final : MeasureRecord {
  bool present = false;
  float width = 0;
  float height = 0;
};

// The caller's measuring of leaves with a measure context: the content-box
// size when known, else within the available content-box space.
class MeasureServices {
 public:
  virtual ~MeasureServices() = default;
  virtual qel_layout::AxisPair<float> measure(
      NodeKey node, const MeasureContext& context,
      qel_layout::AxisPair<std::optional<float>> known,
      qel_layout::AxisPair<qel_layout::AvailableSpace> available) = 0;
};

struct LastLayout {
  qel_layout::LayoutInputs inputs;
  qel_layout::LayoutOutput output;
  friend bool operator==(const LastLayout&, const LastLayout&) = default;
};

// One stored last layout, shared by the nodes of a tree that were last laid
// out with equal inputs to equal outputs.
struct StoredLastLayout : qel_util::RcCounted {
  explicit StoredLastLayout(LastLayout l) : value(std::move(l)) {}
  LastLayout value;
};

// The last few last-layout blocks a tree stored, so that a node laid out as
// one of them was shares its block: the cells of a grid or of a wrapping row
// of equal items hold one block between them instead of a record each.
// Engine thread only, as the tree.
class RecentLastLayouts {
 public:
  // The kept block equal to (inputs, output), or else `own` (the node's
  // block) written in place when no other holder has it, or else a new
  // block; a block not found among the kept ones replaces the oldest.
  qel_util::Rc<StoredLastLayout> share(const qel_layout::LayoutInputs& inputs,
                                             const qel_layout::LayoutOutput& output,
                                             qel_util::Rc<StoredLastLayout> own);

 private:
  std::array<qel_util::Rc<StoredLastLayout>, 4> kept_{};
  std::size_t last_hit_ = 0;
  std::size_t next_ = 0;
};

// A node's last layout held as a shared block (`RecentLastLayouts`); reads
// as the record (`->`, `get()`), an empty holder as a default one.
class LastLayoutBox {
 public:
  const LastLayout& get() const { return block_ ? block_->value : empty(); }
  const LastLayout* operator->() const { return &get(); }
  void assign(const qel_layout::LayoutInputs& inputs, const qel_layout::LayoutOutput& output,
              RecentLastLayouts& recent) {
    block_ = recent.share(inputs, output, std::move(block_));
  }
  void reset() { block_ = nullptr; }
  // The block itself, and holding a block another node holds.
  const qel_util::Rc<StoredLastLayout>& block() const { return block_; }
  void adopt(const qel_util::Rc<StoredLastLayout>& block) { block_ = block; }

 private:
  // Out of line: an inline default record would need a start-up
  // initialiser in every file that includes the tree.
  static const LastLayout& empty();
  qel_util::Rc<StoredLastLayout> block_;
};

// A node's child keys (`records::CompactList`: one pointer; a leaf holds
// none).
using ChildKeys = records::CompactList<NodeKey>;

// What a node's stored layout holds besides its order, place and size: its
// scroll bars, border, padding and margins, the engine's reserved words and
// its content size where that is not its size. The nodes of a page share a
// few of these (the items of one style), so each is a block that nodes laid
// out alike hold together (`RecentBoxExtents`); a node whose extents are
// all zero and whose content is its size holds none.
struct BoxExtentsValue {
  qel_layout::AxisPair<float> scrollbar_size;
  qel_layout::Edges<float> border, padding, margin;
  float reserved[2] = {0, 0};
  qel_layout::AxisPair<float> content_size;
  // 1 when the content size is the node's size (`content_size` then unused
  // and zero), so that boxes of different sizes share the block.
  std::uint32_t content_is_size = 1;
};
struct BoxExtents : qel_util::RcCounted {
  explicit BoxExtents(const BoxExtentsValue& v) : value(v) {}
  BoxExtentsValue value;
};

// The last few extents blocks a tree stored, found again by their bits.
// Engine thread only, as the tree.
class RecentBoxExtents {
 public:
  // The block holding `value` (none for the all-zero one): a kept one, else
  // a new block that replaces the oldest kept.
  qel_util::Rc<const BoxExtents> share(const BoxExtentsValue& value);

 private:
  std::array<qel_util::Rc<const BoxExtents>, 4> kept_{};
  std::size_t last_hit_ = 0;
  std::size_t next_ = 0;
};

// Where the node's last layout put it: its order among its siblings, its
// place in the parent's border box and its border-box size (the rest of
// the engine's result is the node's extents block).
struct PlacedBox {
  std::uint32_t order = 0;
  float x = 0, y = 0;
  qel_layout::AxisPair<float> size;
  friend bool operator==(const PlacedBox&, const PlacedBox&) = default;
};

// The parts of a node that few nodes have: a leaf's measure context (text,
// an image, a native view), the terminal placement, the list that last
// laid it out as a root of its own, and for a terminal root the node it
// stands for (whose negative margins it keeps cells for).
struct LayoutNodeExtra {
  std::unique_ptr<MeasureContext> measure;
  std::unique_ptr<layout::terminal::TerminalPlacement> terminal_placement;
  std::uint32_t owning_list = kNoNode;
  std::uint32_t origin = kNoNode;
};

// A node's record in the slab. Every element of a page has one, for as long
// as it lives, so what only some nodes use is held out of line (the extra
// record, the extents block, the last layout shared among nodes laid out
// alike), the flags are bits and the fields are ordered without padding
// between them.
struct LayoutNode {
  // Child keys in layout order; while `children_stale` is set it may still
  // hold keys of nodes that left.
  ChildKeys children;
  LayoutCache cache;
  // The inputs and output of the node's last full layout, read only while
  // `has_last_layout` is set; nodes laid out alike share the record.
  LastLayoutBox last_layout;
  SharedLayoutStyle style;
  std::unique_ptr<LayoutNodeExtra> extra;
  // Shared by the nodes of equal hints; boxes that draw hold one.
  layout::terminal::TerminalHintsBox terminal_hints;
  // The extents of the stored layout; none when all zero.
  qel_util::Rc<const BoxExtents> extents;
  std::uint32_t parent = kNoNode;
  PlacedBox layout;
  bool width_relative : 1 = false;
  bool height_relative : 1 = false;
  bool queued : 1 = false;
  // Pass-through: a plain view (`wrapper_kind`) with the default style that
  // nothing else keeps from being transparent.
  bool wrapper_kind : 1 = false;
  std::uint8_t default_style : 1 = 0;
  std::uint8_t blocks_pass_through : 1 = 0;
  bool changed : 1 = true;
  bool boundary_eligible : 1 = true;
  bool children_stale : 1 = false;
  // The `ownBox` flag of the node's element.
  bool own_box : 1 = false;
  bool has_last_layout : 1 = false;

  // The stored layout as the engine gave it.
  qel_layout::LayoutResult result() const;
  // Whether the stored layout is `r` (every field, floats by `==`).
  bool holds_result(const qel_layout::LayoutResult& r) const;

  MeasureContext* measure() const { return extra ? extra->measure.get() : nullptr; }
  void set_measure(std::unique_ptr<MeasureContext> measure);
  const layout::terminal::TerminalPlacement* terminal_placement() const {
    return extra ? extra->terminal_placement.get() : nullptr;
  }
  std::uint32_t owning_list() const { return extra ? extra->owning_list : kNoNode; }
  void set_owning_list(std::uint32_t list);
  std::uint32_t origin() const { return extra ? extra->origin : kNoNode; }
  void set_origin(std::uint32_t key) { extra_mut().origin = key; }
  // The extra record, made on first use.
  LayoutNodeExtra& extra_mut() {
    if (!extra) extra = std::make_unique<LayoutNodeExtra>();
    return *extra;
  }

  void keep_last_layout(const qel_layout::LayoutInputs& inputs, const qel_layout::LayoutOutput& output,
                        RecentLastLayouts& recent) {
    last_layout.assign(inputs, output, recent);
    has_last_layout = true;
  }
  // Drops the last layout (its block goes once no node or kept entry holds it).
  void forget_last_layout() {
    last_layout.reset();
    has_last_layout = false;
  }
};

static_assert(sizeof(LayoutNode) <= 104, "every element holds one");

// The last leaf a tree laid out in full from its style alone (no measure,
// no children): its style record (held, so that its address names no other
// record while kept), its inputs, its output, the last-layout block it was
// given and its leaf log when that held these inputs alone. A leaf of the
// same record given the same inputs bit for bit takes the output, the
// block and the log's entry without laying out or comparing.
struct RepeatedLeaf {
  SharedLayoutStyle style;
  qel_layout::LayoutInputs inputs;
  qel_layout::LayoutOutput output;
  qel_util::Rc<StoredLastLayout> block;
  LeafLog log;
};

// The last answer a node's cache gave for a full layout: the node's style
// record and cache mode, the inputs, the last-layout block it held and the
// one it was given. A node of the same record holding the same block with
// a valid final layout in that mode, given the same inputs bit for bit,
// gets the same answer (the cache's answer is a function of these), so
// the items of a wide line laid out again at a new place take it without
// the look-up and the block comparisons. The blocks are held, so that
// neither is written in place or its address reused while kept.
struct RepeatedHit {
  SharedLayoutStyle style;
  qel_layout::LayoutInputs inputs;
  qel_util::Rc<StoredLastLayout> before;
  qel_util::Rc<StoredLastLayout> after;
  std::uint8_t mode_key = 0;
};

class LayoutContext;

class LayoutTree {
 public:
  LayoutTree();

  // Creates a node; with `first_child` the node starts with that child.
  NodeKey new_node(const LayoutStyleRecord& style, std::unique_ptr<MeasureContext> measure = {},
                   std::optional<NodeKey> first_child = std::nullopt);
  // Creates a node with the default style: the tree's interned default
  // record is handed out as it is, without hashing or comparing a style.
  NodeKey new_default_node();
  void remove_node(NodeKey key);
  // Appends `child` (which has no parent) to `parent`'s children.
  void append_child(NodeKey parent, NodeKey child);
  // Inserts a child at `index` among the parent's children (after dropping
  // children that moved away); the parent is marked dirty, and the child and
  // all its ancestors get `changed`, relayout boundaries notwithstanding.
  void insert_child(NodeKey parent, std::size_t index, NodeKey child);
  // Takes the child out of the parent's children; while the parent's list
  // is stale (`children_stale`) this is `detach_child_for_rebuild`.
  void remove_child(NodeKey parent, NodeKey child);
  // Leaves the child without parent and the parent's list as it is, marked
  // stale: `compact_children` drops every child that left at once.
  void detach_child_for_rebuild(NodeKey parent, NodeKey child);
  // A stale list keeps only the children whose parent is still the node.
  void compact_children(NodeKey key);
  // Replaces the node's style and marks it dirty.
  void set_style(NodeKey key, const LayoutStyleRecord& style);
  // The same with a record this tree's `intern` gave, which is taken as it
  // is (no hash, no look-up).
  void set_style(NodeKey key, SharedLayoutStyle interned);
  // Stores an interned style only when it differs from the node's (the very
  // record, or an equal one by value: a NaN never equals); answers whether
  // it stored it.
  bool store_style(NodeKey key, SharedLayoutStyle interned);
  // Advanced whenever a node that displays none is made or removed, or a
  // node's style starts or stops displaying none: an answer worked out from
  // which nodes display none holds while this stays.
  std::uint64_t display_generation() const { return display_generation_; }
  // The element side's pass-through switches; a change marks the node and its
  // parent dirty, since the engine's view of the tree changes.
  void set_pass_through(NodeKey key, bool wrapper_kind, bool blocks_pass_through);

  void mark_dirty(NodeKey key);
  // Replaces the node's leaf measure by a fixed size, or drops it (none),
  // and marks the node dirty.
  void set_leaf_size(NodeKey key, std::optional<std::pair<float, float>> size);

  // The edits of a reorder or replacement in one step (the component
  // runtime's). A key linked as a parent must fit in 32 bits and not be the
  // none value ("fewer layout nodes than u32::MAX"); a dead key stops with
  // "invalid key".
  //
  // The node's child keys in order.
  std::span<const NodeKey> children(NodeKey key) const { return node(key).children; }
  // Puts `new_child` (a live node of its own) at `index` in place of
  // `old_child`, which loses its parent; the old child's boundary flag is
  // recomputed when it was clear, and the parent and the new child's path
  // are marked.
  void replace_child_at(NodeKey parent, std::size_t index, NodeKey old_child, NodeKey new_child);
  // Replaces the child list by `keys` (the same children in a new order):
  // the list is exact afterwards, and the parent is marked dirty even when
  // the order did not change. Children left out keep their parent link.
  void set_children(NodeKey parent, std::span<const NodeKey> keys);
  // Sets the dirty flag of the node and of every ancestor; nothing else.
  void mark_path_dirty(NodeKey key);

  bool is_relayout_boundary(NodeKey key) const;
  void update_boundary_flag(NodeKey key);
  void refresh_children_flags(NodeKey key);
  std::optional<NodeKey> nearest_real_ancestor(NodeKey key) const;
  // The node whose box positions this one: the parent; for an absolutely
  // positioned node the nearest positioned ancestor, else the root; for a
  // fixed one the root. None for a node without parent.
  std::optional<NodeKey> containing_block(NodeKey key) const;
  void clear_cache(NodeKey key);
  // Stores the node's own-box flag: a change clears its cache, recomputes
  // its children's boundary flags while the tree holds wrapper-sensitive
  // nodes, and marks its parent dirty.
  void set_own_box(NodeKey key, bool flag);
  bool is_pass_through(NodeKey key) const;

  // The engine's view of the tree.
  std::size_t child_count(NodeKey key) const;
  NodeKey child_at(NodeKey key, std::size_t index) const;
  const qel_layout::LayoutStyle& style_of(NodeKey key) const;
  // `child_at` and the style of that child, from the one node look-up.
  NodeKey child_and_style_at(NodeKey key, std::size_t index, const qel_layout::LayoutStyle*& style) const;
  void set_layout(NodeKey key, const qel_layout::LayoutResult& result);
  void store_layout(NodeKey key, const qel_layout::LayoutResult& result);

  // Lays one node out for the given inputs (the tree interface's answer to
  // laying out a child, and the entry of every pass).
  qel_layout::LayoutOutput dispatch_layout(LayoutContext& context, NodeKey key,
                                           const qel_layout::LayoutInputs& inputs,
                                           const qel_layout::BlockContext* block);
  qel_layout::LayoutOutput hidden_layout(LayoutContext& context, NodeKey key);
  // Whether a leaf without a last layout takes the repeated leaf's output
  // (its record and inputs are the repeated leaf's); its cache, leaf log
  // and last layout are then set as a full layout would set them.
  bool repeat_plain_leaf(LayoutNode& n, const qel_layout::LayoutInputs& inputs);
  qel_layout::LayoutOutput leaf_layout(LayoutContext& context, NodeKey key,
                                       const qel_layout::LayoutInputs& inputs,
                                       bool use_tree_style);
  qel_layout::LayoutOutput flex_layout(LayoutContext& context, NodeKey key,
                                       qel_layout::LayoutInputs inputs);
  enum class Axis : std::uint8_t { horizontal, vertical };
  // The node's size along one axis with that axis capped at `limit`, measured
  // with a temporary style and cache; nothing when it was never laid out.
  std::optional<float> measure_axis_capped(LayoutContext& context, NodeKey key, Axis axis,
                                           float limit);
  // The extent the node's content takes along one axis when `available` is
  // the room on it, whatever size the node's own style gives that axis;
  // measured as `measure_axis_capped` measures, nothing when it was never
  // laid out.
  std::optional<float> measure_axis(LayoutContext& context, NodeKey key, Axis axis, float available);
  std::optional<float> measure_axis_with(LayoutContext& context, NodeKey key, Axis axis, float limit,
                                         bool free_size);

  // A whole pass from `root` against the viewport.
  qel_layout::LayoutOutput layout_root(MeasureServices* services, NodeKey root,
                                       qel_layout::AxisSpace width, qel_layout::AxisSpace height);
  // Lays out again each queued relayout root that still is a boundary, with
  // the inputs of its last layout, taking roots from the end of the queue.
  // Answers false when some queued root no longer is a boundary, so the
  // caller must run a whole pass.
  bool relayout_queued_roots(MeasureServices* services);

  [[gnu::always_inline]] const LayoutNode& node(NodeKey key) const { return nodes_.at(key); }
  [[gnu::always_inline]] LayoutNode& node_mut(NodeKey key) { return nodes_.at_mut(key); }
  bool contains(NodeKey key) const { return nodes_.get(key) != nullptr; }
  std::size_t size() const { return nodes_.len(); }
  const std::vector<NodeKey>& relayout_roots() const { return relayout_roots_; }
  std::uint64_t layouts_computed() const { return layouts_computed_; }
  std::uint64_t baseline_count() const { return baseline_count_; }
  const SharedLayoutStyle& default_style() const { return default_style_; }

  // Terminal mode: while settings are present every node is laid out on
  // character cells and no node is a relayout boundary. Layouts cached in
  // the other mode stay until `clear_layouts` is called for each root.
  const std::optional<layout::terminal::TerminalSettings>& terminal() const { return terminal_; }
  void set_terminal(std::optional<layout::terminal::TerminalSettings> settings);
  // Clears the layout caches of every node, so that the next pass lays the
  // whole tree out again.
  void clear_all_layouts();
  // Drops the caches and last layouts of a subtree and marks it changed.
  void clear_layouts(NodeKey root);
  // Stores a node's terminal hints when they differ from the stored ones
  // (every field, floats exactly, so a NaN always differs); in terminal
  // mode it then marks the node's parent (the node itself without one) and
  // the node dirty. Answers whether it stored them.
  bool set_terminal_hints(NodeKey key, const layout::terminal::TerminalHints& hints);
  // The same with hints already stored in a box: the node shares its block.
  bool set_terminal_hints(NodeKey key, const layout::terminal::TerminalHintsBox& hints);
  // Stores the record when it differs from the stored one; a record of all
  // zeros is not stored on a node that has none.
  void set_terminal_placement(NodeKey key, const layout::terminal::TerminalPlacement& placement);

  // While a terminal pass runs the tree does not change, so answers that
  // depend only on the tree (whether a node is dropped) are kept per node
  // for the pass. Outside a pass nothing is remembered.
  std::optional<bool> remembered_skips(NodeKey key) const {
    if (pass_stamp_ == 0 || key >= skips_.size() || (skips_[key] >> 1) != pass_stamp_) return std::nullopt;
    return (skips_[key] & 1) != 0;
  }
  void remember_skips(NodeKey key, bool skips) const {
    if (pass_stamp_ == 0) return;
    if (key >= skips_.size()) skips_.resize(key + 1, 0);
    skips_[key] = (pass_stamp_ << 1) | (skips ? 1 : 0);
  }

  // A style equal to the default is the default record; any other goes
  // through the style cache.
  SharedLayoutStyle intern(const LayoutStyleRecord& style) {
    if (default_style_ && style == *default_style_) return default_style_;
    return style_cache_.intern(style);
  }

 private:
  // Makes `first_child` the first child of the new node `key`.
  NodeKey adopt_first_child(NodeKey key, std::optional<NodeKey> first_child);
  // What a change of a node's terminal hints marks: true.
  bool terminal_hints_changed(NodeKey key);
  bool is_wrapper(const LayoutNode& n) const;
  static void remove_from_children(ChildKeys& children, NodeKey child);
  qel_layout::LayoutInputs normalised(const LayoutNode& n, const qel_layout::LayoutInputs& in) const;
  void place_out_of_flow(LayoutContext& context, NodeKey key, qel_layout::LayoutOutput& out);

  records::ChunkedSlab<LayoutNode> nodes_;
  std::vector<NodeKey> relayout_roots_;
  StyleCache style_cache_;
  SharedLayoutStyle default_style_;
  RelativeFlags default_flags_;
  bool default_asks_baseline_ = false;
  std::uint64_t baseline_count_ = 0;
  std::uint64_t display_generation_ = 0;
  std::uint64_t layouts_computed_ = 0;
  std::optional<layout::terminal::TerminalSettings> terminal_;
  // The hint blocks the nodes share.
  layout::terminal::RecentHints recent_hints_;
  // The last-layout blocks the nodes share.
  RecentLastLayouts recent_layouts_;
  // The extents blocks of the nodes' stored layouts.
  RecentBoxExtents recent_extents_;
  RepeatedLeaf repeated_leaf_;
  RepeatedHit repeated_hit_;
  // Non-zero while a terminal pass runs; every pass takes a new value.
  std::uint64_t pass_stamp_ = 0;
  std::uint64_t last_pass_stamp_ = 0;
  // By node key: whether the terminal drops the node, remembered for the
  // terminal pass whose stamp it carries (the stamp shifted up one bit, the
  // answer in the low bit). Only terminal passes fill it, so the nodes of
  // other trees hold no room for it.
  mutable std::vector<std::uint64_t> skips_;
};

// The tree as the layout engine sees it during one pass: the tree and the
// caller's measure services.
class LayoutContext final : public qel_layout::LayoutTree {
 public:
  LayoutContext(layout::LayoutTree& tree, MeasureServices* services) : tree_(tree), services_(services) {}

  layout::LayoutTree& tree() { return tree_; }
  MeasureServices* services() const { return services_; }
  // Set by the terminal layout while it lays out the inside of a node that
  // draws a border, and below such a node.
  bool inside_border() const { return inside_border_; }
  void set_inside_border(bool on) { inside_border_ = on; }

  std::size_t child_count(NodeKey node) const override { return tree_.child_count(node); }
  NodeKey child_at(NodeKey node, std::size_t index) const override {
    return tree_.child_at(node, index);
  }
  const qel_layout::LayoutStyle& style_of(NodeKey node) const override {
    return tree_.style_of(node);
  }
  NodeKey child_and_style_at(NodeKey node, std::size_t index, const qel_layout::LayoutStyle*& style) const override {
    return tree_.child_and_style_at(node, index, style);
  }
  void set_layout(NodeKey node, const qel_layout::LayoutResult& result) override {
    tree_.set_layout(node, result);
  }
  qel_layout::LayoutOutput layout_child(NodeKey node, const qel_layout::LayoutInputs& inputs,
                                        const qel_layout::BlockContext* block) override {
    return tree_.dispatch_layout(*this, node, inputs, block);
  }
  // Terminal layout sizes leaves by cells, not by the box model.
  bool is_plain_leaf(NodeKey node) const override {
    if (tree_.terminal()) return false;
    const LayoutNode& n = tree_.node(node);
    return n.children.empty() && !n.measure();
  }

 private:
  layout::LayoutTree& tree_;
  MeasureServices* services_;
  bool inside_border_ = false;
};

}  // namespace qel_core::layout
