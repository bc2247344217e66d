// The core's flow table: one entry per placed element flow.
//
// A flow row (row kind 7) names its flow by a flow id, which comes from a
// counter that advances by 1 (flow ids are not NodeIds). The entry keeps the
// rows that the flow's latest child list was placed as, the anchor its nodes
// are inserted before, the parent they go under, the owner host whose
// instance resolves the flow's outlets, and the slot fill it stands in.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/components/flow/view_op.h"
#include "qel_core/components/rows/view_row.h"
#include "qel_core/records/node_id.h"

namespace qel_core::core::components::inline flow {

inline constexpr std::string_view kNotAFlowMessage = "a flow row is built from a flow builder";

// Where a flow's nodes are inserted: at the end, before a node, or before
// the first node of another flow (and, when that flow has none, before
// whatever that flow's own anchor names).
struct Anchor {
  enum class Kind : uint32_t { End = 0, Node = 1, Flow = 2 };
  Kind kind = Kind::End;
  uint32_t id = 0;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// A flow's rows by the placeholder key of a keyed children flow's row
// ("\x01", row id, "p"): key bytes to the row's index. The keys are held
// by reference while the index lives.
struct RowKeyIndex {
  std::unordered_map<std::string_view, uint64_t> rows;
  std::vector<RowKey> held;
};

struct FlowEntry {
  std::vector<ViewRow> rows;
  Anchor anchor;
  NodeId parent = 0;
  NodeId owner_host = 0;
  // The name of the slot fill the flow stands in; none outside fills.
  StrRef fill_name;
  // The index in the parent's child array where the flow's first node was
  // last seen: set when fresh nodes go in, refreshed by row patches.
  uint64_t position_hint = 0;
  // Built by the first row patch that misses its hint; released whenever
  // the rows change shape.
  std::unique_ptr<RowKeyIndex> key_index;
};

class FlowTable {
 public:
  // The next flow id; the first is 1.
  uint32_t next_id() { return ++counter_; }
  // Puts an entry under the id; an entry already there is dropped with its
  // rows.
  FlowEntry& put(uint32_t id, FlowEntry entry);
  FlowEntry* find(uint32_t id);
  // Drops the entry with its rows; false when there was none.
  bool erase(uint32_t id);
  size_t size() const { return entries_.size(); }

 private:
  uint32_t counter_ = 0;
  std::unordered_map<uint32_t, FlowEntry> entries_;
};

// The fill that the core is placing, while a slot fill's content is placed.
struct FillScope {
  NodeId parent = 0;
  StrRef name;
};

// Where a flow builder is placed.
struct FlowPlacement {
  NodeId parent = 0;
  NodeId owner_host = 0;
  // The core's fill scope, when one is set.
  const FillScope* fill_scope = nullptr;
  // Whether a `Custom` flow gets a row patch sink: culling is enabled and
  // the flow sits in a subtree whose children are culled.
  bool patch_sink = false;
};

// Places a flow builder: takes the next flow id, opens its table entry
// (empty rows, anchor at the end, the fill scope's name when the scope's
// parent is this parent), makes the flow's sinks over `queue` and starts the
// flow under the current owner. Answers the row of kind 7 with the builder's
// key and the flow id; the caller records the id with the instance.
ViewRow build_flow_row(FlowTable& table, const ViewOpQueueRef& queue, const FlowPlacement& at,
                       ElementBuilder builder);

}  // namespace qel_core::core::components::flow
