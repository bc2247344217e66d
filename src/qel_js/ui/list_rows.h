// The list-row entry: carries out one list-row request of the core (a list
// node id and (row slot, item index) pairs) inside the script.
//
// In one full entry: the list's state is looked up in the list table (an
// unknown list does nothing); inside a batch the list binds every pair's
// slot to its item (list.h `bind_slots`: a throw marks the call failed, the
// other pairs still run); then, for each pair whose slot holds a cell, the
// prop-value command carrying the item index (PropValue kind 46) is queued
// for that cell. A script exception or
// a command the batch cap refuses is reported once, as a failed call into
// the script; commands already queued stay queued.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "qel_js/host/host.h"

namespace qel_js::inline ui::list_rows {

inline constexpr uint8_t kCellIndexKind = 46;

void enter_row_update(host::JsHost& host, uint32_t list_id, std::span<const std::pair<uint32_t, uint32_t>> pairs);

}  // namespace qel_js::ui::list_rows
