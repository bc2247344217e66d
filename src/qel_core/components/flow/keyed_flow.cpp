#include "qel_core/components/flow/keyed_flow.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qel_core/reactive/owner.h"
#include "qel_util/panic.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::core::components::inline flow {

namespace owner = element::owner;
using element::flow::Built;
using element::flow::ChildList;
using element::flow::Keep;
using element::flow::RowPatch;

namespace {

constexpr std::string_view kSignalWord = "a signal";

r::OptionalHandle handle_of(uint32_t index) {
  if (index == r::kDetached) return r::OptionalHandle::detached();
  return r::OptionalHandle::of({index, r::slot_generation(r::current_runtime(), index)});
}

// Writes an item signal when the value differs; a dead signal is misuse.
void set_row_item(r::ReactiveHandle signal, ChildRef item) {
  if (!r::current_runtime().alive(signal)) {
    qel_util::invariant_stop(fmt::format("{}{}", kSignalWord, r::kDisposedSuffix));
  }
  (void)r::write_typed<ChildRef>(signal, item, kSignalWord);
}

void set_row_index(r::ReactiveHandle signal, uint64_t index) {
  r::set_signal_value(signal, index);
}

void keep_row_children(ChildList& out, const std::vector<RowKey>& keys) {
  for (const RowKey& key : keys) out.emplace_back(Keep{key});
}

// The placeholder element's handler.
class RowRefresh final : public EventHandler {
 public:
  RowRefresh(qel_util::Rc<PendingRefresh> pending, uint64_t row_id, r::ReactiveHandle counter)
      : pending_(std::move(pending)), row_id_(row_id), counter_(counter) {}
  void call(const element_event::EventPayload&) override { request_row_refresh(*pending_, row_id_, counter_); }

 private:
  qel_util::Rc<PendingRefresh> pending_;
  uint64_t row_id_;
  r::ReactiveHandle counter_;
};

}  // namespace

RowKey row_child_key(uint64_t row_id, uint64_t i) { return StrRef::copy_of(fmt::format("\x01{}.{}", row_id, i)); }

RowKey placeholder_key(uint64_t row_id) { return StrRef::copy_of(fmt::format("\x01{}p", row_id)); }

std::vector<RowKey> build_children(ChildList& out, uint64_t row_id, r::OptionalHandle owner,
                                   std::vector<ElementBuilder> builders) {
  std::vector<RowKey> keys;
  keys.reserve(builders.size());
  for (size_t i = 0; i < builders.size(); ++i) {
    builders[i].key = row_child_key(row_id, i);
    keys.push_back(builders[i].key);
    out.emplace_back(Built{owner, std::make_unique<ElementBuilder>(std::move(builders[i]))});
  }
  return keys;
}

void request_row_refresh(PendingRefresh& pending, uint64_t row_id, r::ReactiveHandle counter) {
  r::ReactiveRuntime* rt = r::try_current_runtime();
  if (rt == nullptr || !rt->live(counter)) return;
  {
    element::task::BorrowFlag::Write write(pending.borrow);
    pending.ids.push_back(row_id);
  }
  std::expected<r::ValueRef, r::Failure> value =
      r::read_typed(counter.index, counter.generation, kSignalWord, false, r::type_id<uint32_t>());
  if (!value) qel_util::invariant_stop(kSignalTypeMessage);
  const uint32_t next = *r::value_as<uint32_t>(*value) + 1;
  (void)r::write_typed<uint32_t>(counter, next, kSignalWord);
}

KeyedFlow::KeyedFlow(std::variant<ChildRefs, Source> source, Render render)
    : source_(std::move(source)), render_(std::move(render)), pending_(new PendingRefresh) {}

r::Done KeyedFlow::start(ChildSinkRef sink, RowPatchSinkRef patch_sink) {
  has_patch_sink_ = static_cast<bool>(patch_sink);
  if (has_patch_sink_) {
    refresh_counter_ = r::create_signal(r::make_value<uint32_t>(0u), r::Equality::Custom, r::equal_as<uint32_t>);
  }
  mount_owner_ = owner::current_owner_handle();
  KeyedFlowRef self(this);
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

r::OptionalHandle KeyedFlow::entry_owner() const {
  if (mount_owner_.tag == r::OptionalHandle::kTaken) return owner::current_owner_handle();
  return mount_owner_;
}

KeyedFlow::NewRow KeyedFlow::new_row(ChildRef item, uint64_t index) {
  NewRow made;
  made.owner = handle_of(r::create_owner());
  r::EnterOwnerGuard entered = r::enter_owner(made.owner);
  made.item = r::create_signal(r::make_value<ChildRef>(item), r::Equality::Custom, r::equal_as<ChildRef>);
  made.index = r::create_signal(r::make_value<uint64_t>(index), r::Equality::Custom, r::equal_as<uint64_t>);
  element::flow::RenderResult built = render_(made.item, made.index);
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

void KeyedFlow::revisit_row(FlowRow& row, ChildRef item, uint64_t p, const std::vector<uint64_t>& pending,
                            ChildList& out, r::OptionalHandle entry_owner) {
  (void)entry_owner;
  if (row.state == FlowRow::State::Rendered) {
    set_row_item(row.item_signal, item);
  } else {
    row.item = item;
  }
  if (row.state == FlowRow::State::Deferred && std::binary_search(pending.begin(), pending.end(), row.row_id)) {
    NewRow made = new_row(item, p);
    row.state = FlowRow::State::Rendered;
    row.owner = made.owner;
    row.item_signal = made.item;
    row.index_signal = made.index;
    row.index.reset();
    row.child_keys = build_children(out, row.row_id, made.owner, std::move(made.builders));
  } else {
    keep_row_children(out, row.child_keys);
  }
  if (row.state == FlowRow::State::Deferred) deferred_index_[row.row_id] = p;
  if (row.state == FlowRow::State::Rendered) {
    set_row_index(row.index_signal, p);
  } else {
    row.index = p;
  }
}

void KeyedFlow::drop_row(FlowRow& row) {
  if (row.state == FlowRow::State::Rendered) owner::dispose_owner_handle(row.owner);
  row.child_keys.clear();
}

r::Computed KeyedFlow::keyed_update(const ChildSinkRef& sink) {
  ChildRefs items;
  if (const ChildRefs* owned = std::get_if<ChildRefs>(&source_)) {
    items = *owned;
  } else {
    std::expected<ChildRefs, r::Failure> got = std::get<Source>(source_)();
    if (!got) return std::unexpected(std::move(got.error()));
    items = std::move(*got);
  }
  r::ObserverGuard untracked = r::untracked_begin();

  std::vector<uint64_t> pending;
  {
    element::task::BorrowFlag::Write write(pending_->borrow);
    pending.swap(pending_->ids);
  }
  std::sort(pending.begin(), pending.end());
  std::vector<FlowRow> old;
  {
    element::task::BorrowFlag::Write write(rows_borrow_);
    old.swap(rows_);
  }
  deferred_index_.clear();
  std::vector<FlowRow> rows;
  rows.reserve(items.size());
  ChildList out;
  out.reserve(items.size());
  uint64_t created[kCreatedPositions + 1];
  size_t created_count = 0;
  const r::OptionalHandle owner = entry_owner();

  // Rows of `old` that were reused or dropped.
  std::vector<uint8_t> gone(old.size(), 0);
  size_t i = 0;
  if (in_order_) {
    for (; i < items.size() && i < old.size() && old[i].key == items[i].node; ++i) {
      revisit_row(old[i], items[i], i, pending, out, owner);
      gone[i] = 1;
      rows.push_back(std::move(old[i]));
    }
  }
  if (i < items.size()) {
    std::unordered_map<uint32_t, size_t> by_key;
    by_key.reserve(old.size() - std::min(i, old.size()));
    for (size_t j = i; j < old.size(); ++j) {
      auto [at, inserted] = by_key.try_emplace(old[j].key, j);
      if (!inserted) {
        // The later row of a key takes its place; the earlier one goes.
        drop_row(old[at->second]);
        gone[at->second] = 1;
        at->second = j;
      }
    }
    for (; i < items.size(); ++i) {
      const uint64_t p = i;
      if (auto found = by_key.find(items[i].node); found != by_key.end()) {
        const size_t j = found->second;
        by_key.erase(found);
        revisit_row(old[j], items[i], p, pending, out, owner);
        gone[j] = 1;
        rows.push_back(std::move(old[j]));
        continue;
      }
      FlowRow row;
      row.row_id = next_row_id_++;
      row.key = items[i].node;
      if (p < kRenderedAtOnce || !has_patch_sink_) {
        NewRow made = new_row(items[i], p);
        row.owner = made.owner;
        row.item_signal = made.item;
        row.index_signal = made.index;
        row.child_keys = build_children(out, row.row_id, made.owner, std::move(made.builders));
      } else {
        row.state = FlowRow::State::Deferred;
        row.item = items[i];
        row.index = p;
        ElementBuilder placeholder;
        placeholder.payload = HandlerPayload{
            EventHandlerRef(new RowRefresh(pending_, row.row_id, refresh_counter_.value_or(r::ReactiveHandle{})))};
        placeholder.key = placeholder_key(row.row_id);
        row.child_keys.push_back(placeholder.key);
        out.emplace_back(Built{owner, std::make_unique<ElementBuilder>(std::move(placeholder))});
        deferred_index_[row.row_id] = p;
      }
      if (created_count <= kCreatedPositions) created[created_count++] = p;
      rows.push_back(std::move(row));
    }
  }
  for (size_t j = 0; j < old.size(); ++j) {
    if (!gone[j]) drop_row(old[j]);
  }

  bool unique = created_count <= kCreatedPositions;
  for (size_t c = 0; unique && c < created_count; ++c) {
    const uint64_t p = created[c];
    if (p >= rows.size()) qel_util::invariant_stop("index out of range: a created row");
    for (size_t k = 0; k < rows.size(); ++k) {
      if (k != p && rows[k].key == rows[p].key) {
        unique = false;
        break;
      }
    }
  }
  in_order_ = unique;
  {
    element::task::BorrowFlag::Write write(rows_borrow_);
    rows_ = std::move(rows);
  }
  r::untracked_end(untracked);
  sink->call(std::move(out));
  return r::ValueRef();
}

r::Computed KeyedFlow::keyed_refresh(const RowPatchSinkRef& sink) {
  std::expected<r::ValueRef, r::Failure> counter =
      r::read_typed(refresh_counter_->index, refresh_counter_->generation, kSignalWord, true, r::type_id<uint32_t>());
  if (!counter) return std::unexpected(std::move(counter.error()));
  r::ObserverGuard untracked = r::untracked_begin();
  std::vector<uint64_t> ids;
  {
    element::task::BorrowFlag::Write write(pending_->borrow);
    ids.swap(pending_->ids);
  }
  std::vector<RowPatch> patches;
  for (uint64_t id : ids) {
    auto at = deferred_index_.find(id);
    if (at == deferred_index_.end()) continue;
    const uint64_t index = at->second;
    deferred_index_.erase(at);
    if (index >= rows_.size() || rows_[index].row_id != id) continue;
    if (rows_[index].state != FlowRow::State::Deferred) continue;
    const ChildRef item = rows_[index].item;
    rows_[index].state = FlowRow::State::Taken;
    rows_[index].index.reset();
    NewRow made = new_row(item, index);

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
    if (found == rows_.size() || rows_[found].state != FlowRow::State::Taken) {
      owner::dispose_owner_handle(made.owner);
      continue;
    }
    FlowRow& row = rows_[found];
    RowKey previous_key = row.child_keys.empty() ? RowKey() : row.child_keys.front();
    ChildList entries;
    row.child_keys = build_children(entries, id, made.owner, std::move(made.builders));
    row.owner = made.owner;
    row.item_signal = made.item;
    row.index_signal = made.index;
    row.state = FlowRow::State::Rendered;
    // A reconcile during the render stored a newer item or index.
    if (row.item != item) set_row_item(row.item_signal, row.item);
    if (row.index && *row.index != index) set_row_index(row.index_signal, *row.index);
    row.index.reset();
    if (previous_key.present()) {
      patches.push_back(RowPatch{std::move(previous_key), std::move(entries), found, made.owner});
    }
  }
  r::untracked_end(untracked);
  if (!patches.empty()) sink->call(std::move(patches));
  return r::ValueRef();
}

void KeyedFlow::keyed_teardown() {
  std::vector<FlowRow> rows;
  {
    element::task::BorrowFlag::Write write(rows_borrow_);
    rows.swap(rows_);
  }
  deferred_index_.clear();
  for (FlowRow& row : rows) drop_row(row);
}

}  // namespace qel_core::core::components::flow
