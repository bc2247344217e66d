// Component lists at work: mounting a list element from its `ListSpec`,
// the row-keys effect that turns every change of count or keys into a
// `ListDiff`, the sending of count and diff to the list element, the list's
// row mounting into its cell slots and the refresh of the instances there.
//
// Lists of up to 4,096 rows keep all their keys and are diffed by key. Above
// that the record holds no keys: a change is matched through the
// materialised rows only (a tail change or a shift of all of them is
// recognised first), then through windows of 256 rows below and 257 above
// them, so the cost follows the materialised rows, not the list length.
//
// Engine thread only, inside the component passes and reactive runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/lists/list_record.h"

namespace qel_core::components::inline lists {

inline constexpr std::string_view kListMessage = "list";
inline constexpr std::string_view kVirtualListMessage = "virtual list node";
inline constexpr std::string_view kMemoRunsMessage = "a memo runs when it is made";

}  // namespace qel_core::components::lists

// The list prop kinds a mount and a row change send.
namespace qel_core::components::list_prop {
inline constexpr uint8_t kAxis = 24;
inline constexpr uint8_t kScrollbar = 26;
inline constexpr uint8_t kCount = 28;
inline constexpr uint8_t kEstimatedSize = 29;
inline constexpr uint8_t kSlot = 30;
inline constexpr uint8_t kColumns = 31;
inline constexpr uint8_t kRowDiff = 33;
inline constexpr uint8_t kInverted = 34;
inline constexpr uint8_t kMaintainVisible = 35;
inline constexpr uint8_t kAlignment = 36;
inline constexpr uint8_t kViewport = 40;
inline constexpr uint8_t kContentStyle = 41;
}  // namespace qel_core::components::list_prop

namespace qel_core::components::inline lists {
// What an unset estimate and an unset column count send.
inline constexpr float kDefaultEstimate = 50;
inline constexpr uint32_t kDefaultColumns = 1;

// Mounts or re-mounts the list element `list` of `owner_host`'s view.
void mount_list(ComponentState& state, NodeId list, NodeId owner_host, ListSpec spec);

// Appends one prop per field that differs between the records, in the
// order of the list props (estimate, columns, axis, inverted, scroll bar,
// content style, maintained position, alignment, viewport).
void plain_value_changes(const PlainValueRecord& next, const PlainValueRecord& previous,
                         std::vector<messages::PropValue>& out);
// Sends the prop values by which `next` differs from `previous` to the
// node, one set-prop command each, in order, through the state's reused
// buffer.
void send_plain_value_changes(ComponentState& state, NodeId node, const PlainValueRecord& next,
                              const PlainValueRecord& previous);

// Sends the diff (when there is one to send) and the count (when it
// changed) to the list element.
void send_list_rows(ComponentState& state, NodeId list, const std::optional<RowsState>& old, uint32_t count,
                    const list::KeyListRef& keys, const ListRowsOp::DiffOffer& offer);

// Refreshes the instances in the list's cell slots; with `force` every one
// takes the row its slot shows and is queued.
void refresh_list_slots(ComponentState& state, NodeId list, bool force);

// View op 8: a list's new rows, sent when the op's owner still lives.
void apply_list_rows(ComponentState& state, NodeId list, ListRowsOp& op);

// The keys of rows 0 to count - 1, read without tracking; `first` is the
// key of row 0 when the caller has it.
list::KeyListRef collect_row_keys(uint32_t count, RowKeyFunction& key, std::optional<uint64_t> first);

// The list's row mounting: each settled (cell slot, row) pair whose slot has
// no instance gets a cell element with a list-row instance; a slot whose
// instance shows another row takes the new row and is queued. A slot-named
// list's cell holds a view with the list-row instance, and the cell itself
// a host object instance that frames it (the list's slot value object, or
// a frame that shows the row as it is).
void mount_list_rows(ComponentState& state, NodeId list, std::span<const std::pair<uint32_t, uint32_t>> cells);
// One settled pair of the row mounting: answers the cell that shows the
// slot now (made when the slot had none), or kNoNode when none could be
// made.
NodeId mount_list_row(ComponentState& state, NodeId list, uint32_t slot, uint32_t row);

// Builds the view of a list-row instance for its row, under a fresh scope
// with a row-index signal, and records the row's scope in the list. A row
// at or past the list's count (or of a list whose owner went) shows an
// empty view and keeps no scope.
void update_list_row(ComponentState& state, NodeId host, ComponentInstance& instance);

// The same for an instance holding a host object: the host object renders
// the view's only child for the instance's word. Inside a list (a
// slot-named list's row frame) the word is a row, the row's scope lives
// with the list's rows and is recorded in its row scopes.
void update_host_row(ComponentState& state, NodeId host, ComponentInstance& instance);

// Removes the list node's record, disposing the instances in its slots.
void forget_list_record(ComponentState& state, NodeId list);

}  // namespace qel_core::components::lists
