// Tree watches: what components ask the core to tell them about the
// element tree once it is laid out. An order watch names a set of items by
// their element references and hears the order in which those elements now
// stand; a focus watch hears whether focus is inside an element; a scroll
// watch hears how a scrolling element is scrolled. The registry is held by
// the engine's task executor; the watch step evaluates it in every settle
// cycle, and the handle returned by registration removes the watch when it
// is dropped.
//
// Engine thread only. The watch step works on copies of the entries and
// holds no borrow while a callback runs, so callbacks may register and drop
// watches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/node_id.h"

namespace qel_core::element::watch_registry {

// How a scrolling element is scrolled: offsets, content size (zoomed),
// viewport size and zoom. Compared exactly; NaN never equals.
struct ScrollMetrics {
  float offset_x = 0;
  float offset_y = 0;
  float content_width = 0;
  float content_height = 0;
  float viewport_width = 0;
  float viewport_height = 0;
  float zoom = 1;
  friend bool operator==(const ScrollMetrics&, const ScrollMetrics&) = default;
};

// Each item's element reference signal (an `element_ref::ElementRef`).
using ItemsFn = std::shared_ptr<const std::function<std::vector<reactive::ReactiveHandle>()>>;
// Entry i: the index in the items list of the item that belongs at place i.
using ReorderFn = std::shared_ptr<const std::function<void(std::span<const std::size_t>)>>;
using TargetFn = std::shared_ptr<const std::function<std::optional<node_id::NodeId>()>>;
using FocusFn = std::shared_ptr<const std::function<void(bool)>>;
using ScrollFn = std::shared_ptr<const std::function<void(const ScrollMetrics&)>>;

// A focus watch's state before its first evaluation.
inline constexpr std::uint8_t kFocusNotEvaluated = 2;

struct OrderWatch {
  ItemsFn items;
  ReorderFn reorder;
  // Set when the watch must be evaluated (a new watch starts dirty).
  std::shared_ptr<bool> dirty;
  // The deepest element that contained every present item at the last
  // evaluation.
  std::shared_ptr<std::optional<node_id::NodeId>> scope;
  std::uint32_t id = 0;
};

struct FocusWatch {
  TargetFn target;
  FocusFn changed;
  std::uint32_t id = 0;
  // 0 focus is not within the target, 1 it is, kFocusNotEvaluated.
  std::uint8_t state = kFocusNotEvaluated;
};

struct ScrollWatch {
  // `metrics` holds the last reported metrics.
  bool known = false;
  ScrollMetrics metrics;
  TargetFn target;
  ScrollFn changed;
  std::uint32_t id = 0;
};

struct WatchRegistry {
  task::BorrowFlag borrow;
  std::uint32_t next_id = 0;
  std::vector<ScrollWatch> scroll_watches;
  std::vector<OrderWatch> order_watches;
  std::vector<FocusWatch> focus_watches;
};

enum class WatchKind : std::uint8_t { Order, Focus, Scroll };

// Removes its watch from the registry when dropped (a registry that is
// gone is skipped).
class WatchHandle {
 public:
  WatchHandle() = default;
  WatchHandle(std::weak_ptr<WatchRegistry> registry, WatchKind kind, std::uint32_t id, std::shared_ptr<bool> dirty)
      : registry_(std::move(registry)), dirty_(std::move(dirty)), id_(id), kind_(kind) {}
  WatchHandle(WatchHandle&& other) noexcept;
  WatchHandle& operator=(WatchHandle&& other) noexcept;
  WatchHandle(const WatchHandle&) = delete;
  WatchHandle& operator=(const WatchHandle&) = delete;
  ~WatchHandle() { remove(); }

  std::uint32_t id() const { return id_; }
  // Asks for the order watch to be evaluated in the next settle cycle.
  void mark_dirty() const {
    if (dirty_) *dirty_ = true;
  }
  void remove();

 private:
  std::weak_ptr<WatchRegistry> registry_;
  std::shared_ptr<bool> dirty_;
  std::uint32_t id_ = 0;
  WatchKind kind_ = WatchKind::Order;
};

WatchHandle watch_order(task::TaskExecutor& executor, ItemsFn items, ReorderFn reorder);
WatchHandle watch_focus(task::TaskExecutor& executor, TargetFn target, FocusFn changed);
WatchHandle watch_scroll(task::TaskExecutor& executor, TargetFn target, ScrollFn changed);

}  // namespace qel_core::element::watch_registry
