// The member definitions of `ElementFlow`, included by the files that
// instantiate it for an item type.
#pragma once

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qel_core/components/flow/element_flow.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_slots.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline flow {

namespace element_flow_detail {

inline r::OptionalHandle handle_of(uint32_t index) {
  if (index == r::kDetached) return r::OptionalHandle::detached();
  return r::OptionalHandle::of({index, r::slot_generation(r::current_runtime(), index)});
}

// Writes an item signal when the value differs; a dead signal is misuse.
template <class Item>
void set_row_item(r::ReactiveHandle signal, const Item& item) {
  if (!r::current_runtime().alive(signal)) {
    qel_util::invariant_stop(fmt::format("{}{}", kSignalWord, r::kDisposedSuffix));
  }
  (void)r::write_typed<Item>(signal, item, kSignalWord);
}

inline void keep_row_children(components::ChildList& out, const std::vector<RowKey>& keys) {
  for (const RowKey& key : keys) out.emplace_back(components::Keep{key});
}

}  // namespace element_flow_detail

template <class Traits>
ElementFlow<Traits>::ElementFlow(std::variant<Items, Source> source, Render render, bool in_order)
    : source_(std::move(source)), render_(std::move(render)), pending_(new RowQueue), in_order_(in_order) {}

template <class Traits>
r::Done ElementFlow<Traits>::start(ChildSinkRef sink, RowPatchSinkRef patch_sink) {
  has_patch_sink_ = static_cast<bool>(patch_sink);
  // The version signal comes before the effects: `keyed_update` hands it to placeholders and
  // `keyed_refresh` reads it at the start of a run.
  if (has_patch_sink_) {
    refresh_counter_ = r::create_signal(r::make_value<uint32_t>(0u), r::Equality::Custom, r::equal_as<uint32_t>);
  }
  mount_owner_ = r::current_owner_handle();
  // The cleanup and the effects capture this reference, so the flow lives as long as any of them
  // does.
  qel_util::Rc<ElementFlow> self(this);
  r::on_cleanup(r::make_cleanup([self] { self->keyed_teardown(); }));
  r::create_effect(r::NodeKind::RenderEffect, r::make_compute([self, sink = std::move(sink)](r::ValueRef) {
                     return self->keyed_update(sink);
                   }));
  if (has_patch_sink_) {
    r::create_effect(r::NodeKind::RenderEffect,
                     r::make_compute([self, patch_sink = std::move(patch_sink)](r::ValueRef) {
                       return self->keyed_refresh(patch_sink);
                     }));
  }
  return {};
}

template <class Traits>
r::OptionalHandle ElementFlow<Traits>::entry_owner() const {
  if (mount_owner_.tag == r::OptionalHandle::kTaken) return r::current_owner_handle();
  return mount_owner_;
}

template <class Traits>
typename ElementFlow<Traits>::NewRow ElementFlow<Traits>::new_row(const Item& item, uint64_t index) {
  NewRow made;
  // The row's scope is entered before its signals are made and `render_` runs, so disposing this
  // one owner ends them all. A failed render still returns the scope and signals, without
  // builders.
  made.owner = element_flow_detail::handle_of(r::create_owner());
  r::EnterOwnerGuard entered = r::enter_owner(made.owner);
  made.item = r::create_signal(r::make_value<Item>(item), r::Equality::Custom, flow_item_equal<Traits>);
  made.index = r::create_signal(r::make_value<uint64_t>(index), r::Equality::Custom, r::equal_as<uint64_t>);
  components::RenderResult built = render_(made.item, made.index);
  r::restore_owner(entered);
  if (built) {
    made.builders = std::move(*built);
  } else if (!built.error().silent) {
    // A row whose render failed shows nothing; the failure is reported like
    // any computation's, under the row's scope.
    r::current_runtime().failures.push_back({made.owner.index, r::panic_message(built.error())});
  }
  return made;
}

// Brings an old row to `item` and position p; `pending` must be sorted for the binary search. A
// deferred row that was asked for is rendered here and sends built entries in place of its
// placeholder, while other rows send `Keep` entries. A Taken row is being rendered by
// `keyed_refresh`, so its item and index are stored for that method to pick up.
template <class Traits>
void ElementFlow<Traits>::revisit_row(Row& row, const Item& item, uint64_t p, const std::vector<uint64_t>& pending,
                                      components::ChildList& out) {
  if (row.state == FlowRowState::Rendered) {
    element_flow_detail::set_row_item(row.item_signal, item);
  } else {
    row.item = item;
  }
  if (row.state == FlowRowState::Deferred && std::binary_search(pending.begin(), pending.end(), row.row_id)) {
    NewRow made = new_row(item, p);
    row.state = FlowRowState::Rendered;
    row.owner = made.owner;
    row.item_signal = made.item;
    row.index_signal = made.index;
    row.index.reset();
    row.child_keys = build_children(out, row.row_id, made.owner, std::move(made.builders));
  } else {
    element_flow_detail::keep_row_children(out, row.child_keys);
  }
  // Tested again because the branch above may have changed the state. `keyed_update` cleared the
  // index map, so a still deferred row records its new position.
  if (row.state == FlowRowState::Deferred) deferred_index_[row.row_id] = p;
  if (row.state == FlowRowState::Rendered) {
    (void)write_index_signal(row.index_signal, p);
  } else {
    row.index = p;
  }
}

template <class Traits>
void ElementFlow<Traits>::drop_row(Row& row) {
  // A deferred row has no scope yet, and `keyed_refresh` disposes the scope of a taken row it
  // can't find again.
  if (row.state == FlowRowState::Rendered) r::dispose_owner_handle(row.owner);
  row.child_keys.clear();
}

template <class Traits>
r::Computed ElementFlow<Traits>::keyed_update(const ChildSinkRef& sink) {
  Items items;
  if (const Items* owned = std::get_if<Items>(&source_)) {
    items = *owned;
  } else {
    // The source runs before tracking is turned off, so its reads re-run the reconcile while those
    // of row renders don't. A failure returns before the queue and rows are touched, so the old
    // rows stay.
    std::expected<Items, r::Failure> got = std::get<Source>(source_)();
    if (!got) return std::unexpected(std::move(got.error()));
    items = std::move(*got);
  }
  r::ObserverGuard untracked = r::untracked_begin();

  std::vector<uint64_t> pending;
  {
    executor::BorrowFlag::Write write(pending_->borrow);
    pending.swap(pending_->ids);
  }
  std::sort(pending.begin(), pending.end());
  std::vector<Row> old;
  {
    executor::BorrowFlag::Write write(rows_borrow_);
    old.swap(rows_);
  }
  deferred_index_.clear();
  std::vector<Row> rows;
  rows.reserve(items.size());
  components::ChildList out;
  out.reserve(items.size());
  // One slot more than the limit, so that a ninth created row shows the limit was passed.
  uint64_t created[kCreatedPositions + 1];
  size_t created_count = 0;
  const r::OptionalHandle owner = entry_owner();

  // Rows of `old` that were reused or dropped.
  std::vector<uint8_t> gone(old.size(), 0);
  size_t i = 0;
  if (in_order_) {
    // Stops at the first key that differs. With old keys A B C and items A B D, rows 0 and 1 are
    // reused here, D goes to the lookup below and C is dropped at the end.
    for (; i < items.size() && i < old.size() && Traits::same_key(old[i].key, Traits::key_of(items[i])); ++i) {
      revisit_row(old[i], items[i], i, pending, out);
      gone[i] = 1;
      rows.push_back(std::move(old[i]));
    }
  }
  if (i < items.size()) {
    std::unordered_map<Key, size_t, KeyHash, KeyEq> by_key;
    by_key.reserve(old.size() - std::min(i, old.size()));
    for (size_t j = i; j < old.size(); ++j) {
      auto [at, inserted] = by_key.try_emplace(old[j].key, j);
      if (!inserted) {
        // The later row of a key takes its place; the earlier one goes like
        // any row without a match.
        drop_row(old[at->second]);
        gone[at->second] = 1;
        at->second = j;
      }
    }
    for (; i < items.size(); ++i) {
      const uint64_t p = i;
      Key key = Traits::key_of(items[i]);
      if (auto found = by_key.find(key); found != by_key.end()) {
        const size_t j = found->second;
        // An old row serves one item: a second item with the same key finds nothing here and gets
        // a new row.
        by_key.erase(found);
        revisit_row(old[j], items[i], p, pending, out);
        gone[j] = 1;
        rows.push_back(std::move(old[j]));
        continue;
      }
      Row row;
      // Child keys and build requests go by this number, not the item's key, so two rows with
      // equal keys stay distinct.
      row.row_id = next_row_id_++;
      row.key = std::move(key);
      // Without a patch sink there is no build effect to render a deferred row later. With one, a
      // new row at position 31 is rendered and one at 32 gets a placeholder.
      if (p < kRenderedAtOnce || !has_patch_sink_) {
        NewRow made = new_row(items[i], p);
        row.owner = made.owner;
        row.item_signal = made.item;
        row.index_signal = made.index;
        row.child_keys = build_children(out, row.row_id, made.owner, std::move(made.builders));
      } else {
        row.state = FlowRowState::Deferred;
        row.item = items[i];
        row.index = p;
        row.child_keys.push_back(make_deferred_row(out, row.row_id, owner, pending_, refresh_counter_));
        deferred_index_[row.row_id] = p;
      }
      if (created_count <= kCreatedPositions) created[created_count++] = p;
      rows.push_back(std::move(row));
    }
  }
  for (size_t j = 0; j < old.size(); ++j) {
    if (!gone[j]) drop_row(old[j]);
  }

  // Chooses the next run's path. Items A B A on an empty flow create rows 0, 1 and 2; rows 0 and 2
  // share a key, so the in-order pass is turned off. Ten new rows also turn it off, and a rerun
  // with the same distinct keys creates none and turns it on again.
  bool unique = created_count <= kCreatedPositions;
  for (size_t c = 0; unique && c < created_count; ++c) {
    const uint64_t p = created[c];
    if (p >= rows.size()) qel_util::invariant_stop("index out of range: a created row");
    for (size_t k = 0; k < rows.size(); ++k) {
      if (k != p && Traits::same_key(rows[k].key, rows[p].key)) {
        unique = false;
        break;
      }
    }
  }
  in_order_ = unique;
  {
    executor::BorrowFlag::Write write(rows_borrow_);
    rows_ = std::move(rows);
  }
  r::untracked_end(untracked);
  sink->call(std::move(out));
  return r::ValueRef();
}

template <class Traits>
r::Computed ElementFlow<Traits>::keyed_refresh(const RowPatchSinkRef& sink) {
  // This tracked read subscribes the effect to the version that `request_row_build` bumps; what
  // follows is untracked, so renders add no dependencies.
  std::expected<r::ValueRef, r::Failure> counter =
      r::read_typed(refresh_counter_->index, refresh_counter_->generation, kSignalWord, true, r::type_id<uint32_t>());
  if (!counter) return std::unexpected(std::move(counter.error()));
  r::ObserverGuard untracked = r::untracked_begin();
  std::vector<uint64_t> ids;
  {
    executor::BorrowFlag::Write write(pending_->borrow);
    ids.swap(pending_->ids);
  }
  std::vector<components::RowPatch> patches;
  for (uint64_t id : ids) {
    // An id queued twice is built once, as its entry is erased on first use. An id whose row is
    // gone or already rendered has no entry and is skipped.
    auto at = deferred_index_.find(id);
    if (at == deferred_index_.end()) continue;
    const uint64_t index = at->second;
    deferred_index_.erase(at);
    if (index >= rows_.size() || rows_[index].row_id != id) continue;
    if (rows_[index].state != FlowRowState::Deferred) continue;
    // Copied, and the row marked Taken, because a reconcile during the render may move or drop the
    // row and replace its item.
    const Item item = rows_[index].item;
    rows_[index].state = FlowRowState::Taken;
    rows_[index].index.reset();
    NewRow made = new_row(item, index);

    // A reconcile during the render may have moved the row, say from 40 to 38, so it is searched
    // by id when position 40 no longer holds it.
    size_t found = index;
    if (found >= rows_.size() || rows_[found].row_id != id) {
      found = rows_.size();
      for (size_t k = 0; k < rows_.size(); ++k) {
        if (rows_[k].row_id == id) {
          found = k;
          break;
        }
      }
    }
    // The row was dropped meanwhile; `drop_row` leaves a taken row's scope alone, so the new scope
    // is disposed here.
    if (found == rows_.size() || rows_[found].state != FlowRowState::Taken) {
      r::dispose_owner_handle(made.owner);
      continue;
    }
    Row& row = rows_[found];
    // Read before `child_keys` is overwritten: the patch carries the placeholder's key along with
    // the entries that replace it.
    RowKey previous_key = row.child_keys.empty() ? RowKey() : row.child_keys.front();
    components::ChildList entries;
    row.child_keys = build_children(entries, id, made.owner, std::move(made.builders));
    row.owner = made.owner;
    row.item_signal = made.item;
    row.index_signal = made.index;
    row.state = FlowRowState::Rendered;
    // A reconcile during the render stored a newer item or index.
    if (!Traits::same_item(row.item, item)) element_flow_detail::set_row_item(row.item_signal, row.item);
    // `row.index` was reset before the render, so a value here comes from a reconcile: built at 40
    // and moved to 38, the row gets 38 written.
    if (row.index && *row.index != index) (void)write_index_signal(row.index_signal, *row.index);
    row.index.reset();
    if (previous_key.present()) {
      patches.push_back(components::RowPatch{std::move(previous_key), std::move(entries), found, made.owner});
    }
  }
  r::untracked_end(untracked);
  if (!patches.empty()) sink->call(std::move(patches));
  return r::ValueRef();
}

template <class Traits>
void ElementFlow<Traits>::keyed_teardown() {
  // Takes the rows out before disposing them, so cleanups that run meanwhile find the flow empty.
  std::vector<Row> rows;
  {
    executor::BorrowFlag::Write write(rows_borrow_);
    rows.swap(rows_);
  }
  deferred_index_.clear();
  for (Row& row : rows) drop_row(row);
}

}  // namespace qel_core::components::flow
