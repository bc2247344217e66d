// Rows: what placing a view's items under a parent produced.
//
// A placement turns a list of `ViewItem`s into one `ViewRow` per item, in
// item order; the caller keeps the rows and hands them back as the previous
// rows of the next placement under the same parent, which reuses them by key
// or position. An item is a builder with the owner scope to build it under,
// or a keep marker: the key of a previous row that stays as it is (keep
// markers come from the child lists of element flows).
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "qel_core/core/components/element_builder.h"
#include "qel_core/element/reactive.h"
#include "qel_core/node_id/node_id.h"

namespace qel_core::core::components {

enum class RowKind : uint32_t {
  Element = 0,
  Slot = 1,
  ChildrenOutlet = 2,
  Component = 3,
  List = 4,
  SingleChild = 5,
  BareText = 6,
  Flow = 7,
  SlotFill = 8,
  SlotOutlet = 9,
  // The rows of a component builder's children holder; owns no node.
  ChildrenHolder = 10,
};

// The element kind byte of a row whose builder had none.
inline constexpr uint8_t kNoElementKind = 0xFF;

struct ViewRow {
  RowKey key;
  std::vector<ViewRow> child_rows;
  RowKind kind = RowKind::Element;
  uint32_t flow_id = 0;
  // The slot name (slot fills, slot outlets) or the component's type name.
  StrRef name;
  // The node the row made or took over; 0 for none.
  NodeId node = 0;
  uint8_t element_kind = element_kind::kView;
};

// Where an item is built: under the owner current at the placement, or
// under a given owner (absent: no owner; dead or dying: the detached owner,
// so what is made there is disposed at once).
struct OwnerScope {
  bool current = true;
  reactive::OptionalHandle owner;

  static OwnerScope under(reactive::OptionalHandle owner) { return {false, owner}; }
};

struct BuilderItem {
  ElementBuilder builder;
  OwnerScope scope;
};
struct KeepMarker {
  RowKey key;
};
using ViewItem = std::variant<BuilderItem, KeepMarker>;

// Whether a placement placed the children outlet, and its row's index.
struct ChildrenPlaced {
  uint64_t placed = 0;
  uint64_t row_index = 0;
};

}  // namespace qel_core::core::components
