// Placing rows: a list of items (builders with their owner scopes, or keep
// markers naming previous rows) becomes one row per item under a parent,
// reusing the previous rows by key or position; and placing an element's
// children, which then makes the node tree follow the rows with the fewest
// insert-child commands.
//
// Rules of the component model kept here: a view places its children at
// most once ("a view places its children once"); a keep marker keeps the
// previous row of its key as it is, and one whose row is not there is
// reported ("a kept row is gone"); every previous row that nothing kept or
// reused is withdrawn and torn down within the same placement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/rows/view_row.h"

namespace qel_core::core::components::inline rows {

inline constexpr std::string_view kLogTarget = "qel_core::core::components::rows";

// Up to this many previous rows are searched linearly.
inline constexpr size_t kLinearSearchRows = 16;

// The previous rows of a placement, with a taken mark each: a row that was
// kept, reused or removed is never taken again.
struct PreviousRows {
  std::vector<ViewRow> rows;
  std::vector<uint8_t> taken;

  explicit PreviousRows(std::vector<ViewRow> previous)
      : rows(std::move(previous)), taken(rows.size(), 0) {}
  size_t size() const { return rows.size(); }
  bool free(size_t i) const { return taken[i] == 0; }
  // Marks row i taken and moves it out.
  ViewRow take(size_t i);
};

// Lookups over the previous rows, built lazily once per placement.
struct RowMatcher {
  static constexpr uint64_t kNone = ~uint64_t{0};
  // Per previous row, the next previous row with the same key.
  std::vector<uint64_t> chain;
  // (element kind byte, row kind) pairs with no unkeyed row left.
  struct KindList {
    uint8_t element_kind;
    RowKind row_kind;
  };
  std::vector<KindList> exhausted;
  // Key bytes -> the first untaken previous row with that key. The views
  // point into the previous rows' keys, which outlive the placement.
  std::unordered_map<std::string_view, uint64_t> key_index;
  // NodeId -> the first single-child row with that node.
  std::unordered_map<NodeId, uint64_t> node_index;
  bool built = false;
  bool node_index_built = false;
  // How many times a key index was built (at most once per placement).
  uint32_t builds = 0;
};

struct Placement {
  std::vector<ViewRow> rows;
  ChildrenPlaced children;
  // Whether the placement needed a key index.
  bool built_key_index = false;
};

// The state one placement shares with the rows it builds.
struct PlacementRun {
  NodeId parent = 0;
  NodeId owner_host = 0;
  ComponentInstance* instance = nullptr;
  PreviousRows previous;
  std::vector<ViewRow> out;
  ChildrenPlaced children;
  size_t keep_cursor = 0;
  size_t unkeyed_cursor = 0;
  RowMatcher matcher;
};

// Places the items under `parent` for the view of `owner_host`, whose
// instance (when not null) holds the children, fills and slots.
Placement place_rows(ComponentState& state, NodeId parent, std::vector<ViewRow> previous, std::vector<ViewItem> items,
                     NodeId owner_host, ComponentInstance* instance);

// Builds one builder item into zero or one row of the run.
void build_row(ComponentState& state, PlacementRun& run, ElementBuilder builder);

// Places an element's child builders under `parent` and brings the node
// tree into the rows' order; answers the rows, which the caller hands back
// as the previous rows next time.
std::vector<ViewRow> place_children(ComponentState& state, NodeId parent, std::vector<ViewRow> previous,
                                    std::vector<ElementBuilder> children, NodeId owner_host,
                                    ComponentInstance* instance);

// Records, after a placement under `parent`, where the instance's children
// go (when the placement placed the children outlet) and where each fill
// whose slot outlet is among the rows goes: before what the rows after the
// outlet give first, else `fallback`. `plain` says the parent is an element
// rather than another component's host.
void record_view_placements(ComponentState& state, const std::vector<ViewRow>& rows, ChildrenPlaced placed,
                            NodeId parent, bool plain, ComponentInstance* instance, Anchor fallback);

// The index of the first untaken previous row with the key, built on first
// use; walks the chain past taken rows.
std::optional<size_t> find_keyed(PlacementRun& run, std::string_view key);

}  // namespace qel_core::core::components::rows
