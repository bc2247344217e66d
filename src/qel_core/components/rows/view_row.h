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
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/records/node_id.h"

namespace qel_core::components::inline rows {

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

// A set of event kinds: bit n of the two words is kind n.
struct EventSet {
  uint64_t words[2] = {0, 0};
  bool has(uint8_t kind) const { return kind < 128 && ((words[kind / 64] >> (kind % 64)) & 1) != 0; }
  void add(uint8_t kind) { words[kind / 64] |= uint64_t{1} << (kind % 64); }
  void set(uint8_t kind, bool on) {
    if (kind >= 128) return;
    if (on) {
      add(kind);
    } else {
      words[kind / 64] &= ~(uint64_t{1} << (kind % 64));
    }
  }
  bool empty() const { return words[0] == 0 && words[1] == 0; }
  friend bool operator==(const EventSet&, const EventSet&) = default;
};

// The text node an element row made for its text.
struct TextNodeState {
  StrRef text;
  NodeId node = 0;
};

// What an element row applied to its node, which the next update compares
// with: the prop part, the style entries, the text node and the event set.
// A bare-text row keeps its text here, a slot row with a value the value
// record it sent last.
struct RowState {
  ElementProps props;
  style::StyleEntries style;
  std::optional<TextNodeState> text;
  EventSet events;
  std::optional<PlainValueRecord> value;
};

struct ViewRow {
  RowKey key;
  // None until an update applied something.
  std::unique_ptr<RowState> state;
  std::vector<ViewRow> child_rows;
  RowKind kind = RowKind::Element;
  uint32_t flow_id = 0;
  // The slot name (slot fills, slot outlets) or the component's type name.
  StrRef name;
  // The node the row made or took over; 0 for none.
  NodeId node = 0;
  uint8_t element_kind = messages::element_kind::kView;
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

}  // namespace qel_core::components::rows
