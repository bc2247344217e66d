/*
 * Registers tree watches and takes them out again. Each registration builds an entry under a write
 * borrow, gives it an id from a counter shared by the three kinds, and returns a handle holding a
 * weak pointer to the registry. The handle's kind picks the list to search and its id finds the
 * entry. Removal moves the entry out first and destroys its callbacks once the borrow has ended,
 * so those destructors can drop further handles.
 */
#include "qel_core/executor/watch_registry.h"

#include <algorithm>
#include <utility>

namespace qel_core::element::watch_registry {

namespace {

// Moves the entry with `id` out of the list, so that its callbacks are
// released by the caller once the registry's borrow has ended.
template <class W>
std::optional<W> take_entry(std::vector<W>& watches, std::uint32_t id) {
  auto it = std::find_if(watches.begin(), watches.end(), [&](const W& w) { return w.id == id; });
  // An id no longer in the list is not an error; the caller gets nothing to release.
  if (it == watches.end()) return std::nullopt;
  std::optional<W> out(std::move(*it));
  watches.erase(it);
  return out;
}

std::uint32_t take_id(WatchRegistry& registry) { return registry.next_id++; }

}  // namespace

// An empty `registry_` is what marks a handle as holding no watch, so the source's destructor then
// does nothing.
WatchHandle::WatchHandle(WatchHandle&& other) noexcept
    : registry_(std::move(other.registry_)), dirty_(std::move(other.dirty_)), id_(other.id_), kind_(other.kind_) {
  other.registry_.reset();
}

WatchHandle& WatchHandle::operator=(WatchHandle&& other) noexcept {
  // Without this check, assigning a handle to itself would remove its own watch.
  if (this != &other) {
    // The watch held so far is removed before its id and kind are overwritten, as they are the
    // only way to find it.
    remove();
    registry_ = std::move(other.registry_);
    dirty_ = std::move(other.dirty_);
    id_ = other.id_;
    kind_ = other.kind_;
    other.registry_.reset();
  }
  return *this;
}

void WatchHandle::remove() {
  std::shared_ptr<WatchRegistry> registry = registry_.lock();
  // Cleared before the lookup, so a second call, or the destructor after an explicit call, returns
  // early.
  registry_.reset();
  if (!registry) return;
  // Dropping a callback may drop other watches: the entry is released
  // after the borrow ends.
  std::optional<OrderWatch> order;
  std::optional<FocusWatch> focus;
  std::optional<ScrollWatch> scroll;
  {
    task::BorrowFlag::Write w(registry->borrow);
    switch (kind_) {
      case WatchKind::Order: order = take_entry(registry->order_watches, id_); break;
      case WatchKind::Focus: focus = take_entry(registry->focus_watches, id_); break;
      case WatchKind::Scroll: scroll = take_entry(registry->scroll_watches, id_); break;
    }
  }
}

WatchHandle watch_order(task::TaskExecutor& executor, ItemsFn items, ReorderFn reorder) {
  WatchRegistry& registry = *executor.watches;
  task::BorrowFlag::Write w(registry.borrow);
  OrderWatch watch{std::move(items), std::move(reorder), std::make_shared<bool>(true),
                   std::make_shared<std::optional<node_id::NodeId>>(), take_id(registry)};
  // Made before the entry is moved into the list, while `watch.id` and `watch.dirty` can still be
  // read. Handle and entry share the one flag, which is how `mark_dirty` reaches the watch.
  WatchHandle handle(executor.watches, WatchKind::Order, watch.id, watch.dirty);
  registry.order_watches.push_back(std::move(watch));
  return handle;
}

WatchHandle watch_focus(task::TaskExecutor& executor, TargetFn target, FocusFn changed) {
  WatchRegistry& registry = *executor.watches;
  task::BorrowFlag::Write w(registry.borrow);
  FocusWatch watch{std::move(target), std::move(changed), take_id(registry)};
  // Focus and scroll watches have no dirty flag, so `mark_dirty` does nothing on their handles.
  WatchHandle handle(executor.watches, WatchKind::Focus, watch.id, nullptr);
  registry.focus_watches.push_back(std::move(watch));
  return handle;
}

WatchHandle watch_scroll(task::TaskExecutor& executor, TargetFn target, ScrollFn changed) {
  WatchRegistry& registry = *executor.watches;
  task::BorrowFlag::Write w(registry.borrow);
  // `known` and `metrics` keep their defaults, so the watch starts with no metrics reported.
  ScrollWatch watch;
  watch.target = std::move(target);
  watch.changed = std::move(changed);
  watch.id = take_id(registry);
  WatchHandle handle(executor.watches, WatchKind::Scroll, watch.id, nullptr);
  registry.scroll_watches.push_back(std::move(watch));
  return handle;
}

}  // namespace qel_core::element::watch_registry
