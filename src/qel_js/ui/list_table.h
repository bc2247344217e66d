// The script host's list table: for each virtualised list (by its node id)
// the script record that the list-row entry (list_rows.h) works on.
//
// A record holds the list's row slots (each empty or holding the row's
// element, a Node object) and the script's row update: a function called as
// update(slot, item, row) that points the slot's row at the item, rendering
// it when `row` is undefined, and answers the slot's row element.
//
// Engine thread only; the table is read under its borrow guard, never held
// while script runs.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "qel_js/context/borrow.h"
#include "qel_js/context/handles.h"

namespace qel_js::inline ui::list_table {

struct ListRecord {
  std::vector<handles::HeldValue> rows;
  handles::HeldValue update;
};

using ListTable = borrow::BorrowCell<std::unordered_map<uint32_t, ListRecord>>;

}  // namespace qel_js::ui::list_table
