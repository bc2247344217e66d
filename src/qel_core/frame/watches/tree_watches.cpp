/*
 * Turns structural, focus and scroll changes into calls of the registered watch callbacks. Changed
 * element ids and their ancestors are matched against the scopes of the order watches, and the
 * marked watches then sort their items by tree path. Focus watches follow a flag on the focus
 * chain, while scroll watches are polled in each cycle. Each run copies entries under a read
 * borrow and gives the borrow up before calling out; focus and scroll state is then written back
 * by entry id under a short write borrow. Marking has to come before the order watches run.
 */
#include "qel_core/frame/watches/tree_watches.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <iterator>
#include <utility>

#include "qel_core/tree/dirty_bits.h"
#include "qel_core/executor/watch_registry.h"
#include "qel_core/frame/watches/tree_order.h"
#include "qel_core/style/utility/compiler.h"
#include "qel_util/log.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame::watches {

namespace reactive = reactive;
namespace task = executor;
namespace wr = executor;
using layout::kNoNode;
using records::NodeId;
using tree::ElementNode;
using tree::ElementTree;

namespace {

// Calls `f` with tracking suspended; answers the failure's message when it
// throws.
template <class F>
std::optional<std::string> call_untracked(F&& f) {
  try {
    reactive::untracked(std::forward<F>(f));
  } catch (...) {
    return task::failure_text(std::current_exception());
  }
  return std::nullopt;
}

void log_failure(std::string_view prefix, const std::string& message) {
  QEL_ERROR(reactive::kScriptLogTarget, "{}{}", prefix, message);
}

void run_queued_tasks(state::CoreState& core) { core.executor->run_queued_records(); }

// Null when the core has no executor or the executor has no registry; the callers treat both as
// having no watches.
wr::WatchRegistry* registry_of(state::CoreState& core) {
  return core.executor && core.executor->watches ? core.executor->watches.get() : nullptr;
}

// The element an item's reference names, when it is live.
std::optional<std::uint32_t> item_key(const ElementTree& tree, reactive::ReactiveHandle handle) {
  const executor::NodeId ref = executor::node_id(handle);
  if (!ref.mounted) return std::nullopt;
  return tree.find(ref.id);
}

// Appends the child positions from `root` down to `key` as one path; none
// when the element does not hang under the root.
PathKey append_path(const ElementTree& tree, std::uint32_t root, std::uint32_t key, TreePaths& paths) {
  // Remembered so that a walk that fails can cut its partial steps off again, leaving the paths of
  // earlier items untouched.
  const auto start = static_cast<std::uint32_t>(paths.steps.size());
  // When `key` is the root itself the loop does not run, and the result is a present path of
  // length 0, which differs from having no path.
  for (std::uint32_t k = key; k != root;) {
    const std::uint32_t parent = tree.element(k).parent;
    if (parent == kNoNode) {
      paths.steps.resize(start);
      return {};
    }
    const auto& siblings = tree.element(parent).children;
    auto at = std::find(siblings.begin(), siblings.end(), k);
    if (at == siblings.end()) {
      paths.steps.resize(start);
      return {};
    }
    paths.steps.push_back(static_cast<std::uint32_t>(at - siblings.begin()));
    k = parent;
  }
  // The walk went upwards, so the steps stand leaf first. For the second child of the root's first
  // child it pushed 1, then 0, and the reversal makes that {0, 1}.
  std::reverse(paths.steps.begin() + start, paths.steps.end());
  return {true, start, static_cast<std::uint32_t>(paths.steps.size() - start)};
}

// The deepest element on every present item's path, by walking the first
// path down for the length of the common prefix.
std::optional<NodeId> common_scope(const ElementTree& tree, std::uint32_t root, const TreePaths& paths) {
  const PathKey* first = nullptr;
  std::size_t common = 0;
  for (const PathKey& key : paths.keys) {
    // Items without a path do not narrow the scope; with no present item at all there is none, and
    // the watch is then marked at any structural change.
    if (!key.present) continue;
    if (!first) {
      first = &key;
      // With a single present item the whole path is common, so the scope is that item's own
      // element.
      common = key.length;
      continue;
    }
    std::span<const std::uint32_t> a = paths.path(*first);
    std::span<const std::uint32_t> b = paths.path(key);
    std::size_t same = 0;
    while (same < common && same < b.size() && a[same] == b[same]) ++same;
    // The prefix can only shrink. Paths {0, 0} and {0, 1} leave {0}, the root's first child; {0,
    // 0} and {0, 0, 0} leave {0, 0}, the ancestor of the two.
    common = same;
  }
  if (!first) return std::nullopt;
  std::uint32_t k = root;
  std::span<const std::uint32_t> steps = paths.path(*first);
  for (std::size_t i = 0; i < common; ++i) {
    const auto& children = tree.element(k).children;
    if (steps[i] >= children.size()) return std::nullopt;
    k = children[steps[i]];
  }
  return tree.element(k).id;
}

// Evaluates one order watch; true when its items were handed a new order.
bool evaluate_order_watch(state::CoreState& core, const wr::OrderWatch& watch, TreePaths& paths) {
  std::vector<reactive::ReactiveHandle> items;
  if (std::optional<std::string> failed = call_untracked([&] { items = (*watch.items)(); })) {
    log_failure(kOrderWatchFailed, *failed);
    // The scope of the last successful evaluation stays in place. The dirty flag is already
    // cleared, so the watch waits for its next mark instead of failing again in each cycle.
    return false;
  }
  const ElementTree& tree = core.tree();
  const std::uint32_t root = tree.root();
  paths.clear();
  paths.keys.reserve(items.size());
  for (reactive::ReactiveHandle handle : items) {
    std::optional<std::uint32_t> key = item_key(tree, handle);
    // A dead or detached item still gets a key, so that key i belongs to item i and the sorted
    // positions can index the items.
    paths.keys.push_back(key ? append_path(tree, root, *key, paths) : PathKey{});
  }
  *watch.scope = common_scope(tree, root, paths);
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  sort_by_tree_order(order, paths);
  bool in_order = true;
  // order[i] is the index of the item that stands i-th in the tree. Only the identity means
  // nothing to do; no items or a single one end here as well.
  for (std::size_t i = 0; i < order.size() && in_order; ++i) in_order = order[i] == i;
  if (in_order) return false;
  // A failing `reorder` is logged but still counts as a new order, so the queued tasks run and the
  // result is true.
  if (std::optional<std::string> failed = call_untracked([&] { (*watch.reorder)(order); })) {
    log_failure(kOrderWatchFailed, *failed);
  }
  run_queued_tasks(core);
  return true;
}

// Finds the live entry with `id` under a write borrow (a borrowed registry
// stops the thread) and applies `f` to it; a removed entry is skipped.
template <class W, class F>
void with_entry(wr::WatchRegistry& registry, std::vector<W> wr::WatchRegistry::*list, std::uint32_t id, F&& f) {
  // The borrow lasts until `f` returns, so `f` must not borrow the registry itself. The callers
  // only store fields here and run the watch callbacks afterwards. The entry is searched by id
  // because the caller holds a copy, which says nothing about where the entry stands now.
  task::BorrowFlag::Write w(registry.borrow);
  std::vector<W>& watches = registry.*list;
  auto it = std::find_if(watches.begin(), watches.end(), [&](const W& e) { return e.id == id; });
  if (it != watches.end()) f(*it);
}

// What a scroll watch's target reports: a text input its recorded metrics
// (zoom 1), a laid-out scroll view or list its offsets, zoomed content
// size, viewport and zoom; nothing for an element that is not mounted.
std::optional<wr::ScrollMetrics> scroll_metrics(state::CoreState& core, std::uint32_t key) {
  const ElementNode& n = core.tree().element(key);
  if (!n.mounted) return std::nullopt;
  if (const tree::InputRecord* input = n.input()) {
    if (!input->scroll_metrics_known) return std::nullopt;
    // The six values are already in the order of ScrollMetrics: offset x and y, content width and
    // height, viewport width and height.
    const std::array<float, 6>& m = input->scroll_metrics;
    return wr::ScrollMetrics{m[0], m[1], m[2], m[3], m[4], m[5], 1.0f};
  }
  const tree::ScrollViewRecord* record = n.scroll_view();
  if (!record) return std::nullopt;
  const float width = n.window_rect[2];
  const float height = n.window_rect[3];
  // Without a laid-out box the metrics would hold NaN, which never equals
  // itself: the watch would report in every cycle.
  if (std::isnan(width) || std::isnan(height)) return std::nullopt;
  const auto [x, y] = tree::reported_offset(*record);
  // Starts from the viewport size, which stays the answer when neither list extents nor a layout
  // node are available.
  float content_width = width;
  float content_height = height;
  if (auto list = core.dispatcher.lists().find(key);
      list != core.dispatcher.lists().end() && !std::isnan(list->second->sent_extent)) {
    // The extent runs along the list's axis and the cross size across it, so axis 0 puts the
    // extent into the height. A list whose extent is still NaN takes its size from the layout
    // below.
    const bool vertical = list->second->axis == 0;
    content_width = vertical ? list->second->sent_cross : list->second->sent_extent;
    content_height = vertical ? list->second->sent_extent : list->second->sent_cross;
  } else if (n.layout) {
    const auto& size = core.tree().layout_tree().node(*n.layout).result().content_size;
    // Content smaller than the box counts as filling it, so the unzoomed content size is never
    // below the viewport here.
    content_width = std::max(size.width, width);
    content_height = std::max(size.height, height);
  }
  const float zoom = record->zoom_scale;
  // Only the content is scaled: a content width of 200 at zoom 1.5 is reported as 300, while the
  // offsets and the viewport stay as they are.
  return wr::ScrollMetrics{x, y, content_width * zoom, content_height * zoom, width, height, zoom};
}

}  // namespace

void mark_order_watches(state::CoreState& core) {
  std::vector<NodeId>& changed = core.dispatcher.changed_ids();
  if (changed.empty()) return;
  std::vector<NodeId> ids = std::move(changed);
  // A moved-from vector has an unspecified content, so it is emptied explicitly.
  changed.clear();
  // Only a watch not yet due asks which elements the changes reached: with
  // none (a page without order watches, or all of them due already), the
  // changed elements' ancestors are not walked.
  wr::WatchRegistry* registry = registry_of(core);
  bool pending = false;
  if (registry) {
    task::BorrowFlag::Read r(registry->borrow);
    pending = std::any_of(registry->order_watches.begin(), registry->order_watches.end(),
                          [](const wr::OrderWatch& watch) { return !*watch.dirty; });
  }
  if (pending) {
    const ElementTree& tree = core.tree();
    std::unordered_set<std::uint32_t>& touched = core.watch_touched;
    touched.clear();
    bool all = false;
    for (NodeId id : ids) {
      std::optional<std::uint32_t> key = tree.find(id);
      if (!key) {
        // An element that is gone has no ancestors left to walk, so it cannot be told which scopes
        // it was in; one such id marks all the watches.
        all = true;
        break;
      }
      // Collects the element and its ancestors, stopping at the first one already in the set
      // because an earlier walk has added everything above it. In a chain 1 > 2 > 3 a change at 3
      // touches 3, 2 and 1, which marks a watch with scope 2 but not one whose scope is a sibling
      // of 3.
      for (std::uint32_t k = *key; k != kNoNode && touched.insert(k).second;) k = tree.element(k).parent;
    }
    // `pending` is only set when there is a registry, so the pointer is not null here.
    task::BorrowFlag::Read r(registry->borrow);
    for (const wr::OrderWatch& watch : registry->order_watches) {
      if (*watch.dirty) continue;
      const std::optional<NodeId>& scope = *watch.scope;
      std::optional<std::uint32_t> scope_key = scope ? tree.find(*scope) : std::nullopt;
      // A watch without a scope, or whose scope element is gone, has nothing to compare with and
      // is marked at any change.
      if (all || !scope_key || touched.contains(*scope_key)) *watch.dirty = true;
    }
  }
  // The list keeps its storage for the next cycle.
  ids.clear();
  // The storage goes back only while the list is still empty, so that ids recorded in the meantime
  // are not overwritten.
  if (changed.empty()) changed = std::move(ids);
}

bool run_order_watches(state::CoreState& core) {
  wr::WatchRegistry* registry = registry_of(core);
  if (!registry) return false;
  std::vector<wr::OrderWatch> due;
  {
    task::BorrowFlag::Read r(registry->borrow);
    for (const wr::OrderWatch& watch : registry->order_watches) {
      // The flag is cleared before the evaluation, not after it, so a watch marked while callbacks
      // run stays due for the next cycle.
      if (!*watch.dirty) continue;
      *watch.dirty = false;
      // The copy holds the same `dirty` and `scope` pointers as the registry entry, so a scope
      // written during the evaluation is the one that marking reads later.
      due.push_back(watch);
    }
  }
  if (due.empty()) return false;
  reactive::RuntimeScope scope(*core.reactive_runtime);
  // Shared by the due watches to reuse its storage; each evaluation clears it first.
  TreePaths paths;
  bool reordered = false;
  // The call stands left of `||`, so an earlier reorder does not keep the remaining watches from
  // being evaluated.
  for (const wr::OrderWatch& watch : due) reordered = evaluate_order_watch(core, watch, paths) || reordered;
  return reordered;
}

bool run_focus_watches(state::CoreState& core) {
  // Consumed even when there is no registry or no due watch. A watch registered later loses
  // nothing by it, since the unevaluated state makes it due on its own.
  const bool chain_changed = std::exchange(core.focus_chain.chain_changed, false);
  wr::WatchRegistry* registry = registry_of(core);
  if (!registry) return false;
  std::vector<wr::FocusWatch> due;
  {
    task::BorrowFlag::Read r(registry->borrow);
    for (const wr::FocusWatch& watch : registry->focus_watches) {
      if (chain_changed || watch.state == wr::kFocusNotEvaluated) due.push_back(watch);
    }
  }
  if (due.empty()) return false;
  reactive::RuntimeScope scope(*core.reactive_runtime);
  bool fired = false;
  for (const wr::FocusWatch& watch : due) {
    std::optional<NodeId> target;
    if (std::optional<std::string> failed = call_untracked([&] { target = (*watch.target)(); })) {
      log_failure(kFocusWatchFailed, *failed);
      // The state is left as it was: a watch not yet evaluated is tried again in the next cycle,
      // an evaluated one when the focus chain changes next.
      continue;
    }
    // Stays 0 when the target names an element that is not in the tree, or when an evaluated watch
    // has lost its target; a watch that last saw focus inside then reports that it left.
    std::uint8_t value = 0;
    if (target) {
      if (std::optional<std::uint32_t> key = core.tree().find(*target)) {
        value = (core.tree().element(*key).class_state.state_flags & style::utility::kStateFocusWithin) != 0;
      }
    } else if (watch.state == wr::kFocusNotEvaluated) {
      // Without a target there is nothing to judge yet, so the watch remains unevaluated and is
      // asked again in the next cycle.
      continue;
    }
    // Stored before the callback, so a callback that fails is not called again for the same value.
    // `watch` is the copy and still holds the previous state for the comparison below.
    with_entry(*registry, &wr::WatchRegistry::focus_watches, watch.id, [&](wr::FocusWatch& e) { e.state = value; });
    // A first evaluation reports only focus inside: a panel that took the
    // focus in the frame it mounted is heard as it is.
    if (watch.state == value || (watch.state == wr::kFocusNotEvaluated && value == 0)) continue;
    if (std::optional<std::string> failed = call_untracked([&] { (*watch.changed)(value == 1); })) {
      log_failure(kFocusWatchFailed, *failed);
    }
    run_queued_tasks(core);
    fired = true;
  }
  return fired;
}

bool run_scroll_watches(state::CoreState& core) {
  wr::WatchRegistry* registry = registry_of(core);
  if (!registry) return false;
  std::vector<wr::ScrollWatch> watches;
  {
    task::BorrowFlag::Read r(registry->borrow);
    watches = registry->scroll_watches;
  }
  std::vector<NodeId> candidates;
  bool fired = false;
  // An empty list skips only the evaluation. The call at the end must still run, because it
  // switches off the inputs whose last watch is gone.
  if (!watches.empty()) {
    reactive::RuntimeScope scope(*core.reactive_runtime);
    for (const wr::ScrollWatch& watch : watches) {
      std::optional<NodeId> target;
      if (std::optional<std::string> failed = call_untracked([&] { target = (*watch.target)(); })) {
        log_failure(kScrollWatchFailed, *failed);
        // The input this watch targeted is not collected either, so it stops reporting unless
        // another watch names it.
        continue;
      }
      std::optional<std::uint32_t> key = target ? core.tree().find(*target) : std::nullopt;
      std::optional<wr::ScrollMetrics> metrics;
      if (key) {
        const ElementNode& n = core.tree().element(*key);
        // Collected before the metrics are looked at, so an input that has none recorded yet is
        // still switched to reporting.
        if (n.input() && n.input()->bar_mode == 1) candidates.push_back(n.id);
        metrics = scroll_metrics(core, *key);
      }
      if (!metrics) {
        // Forgetting the old metrics makes the next available ones count as new, even when they
        // are equal to the last reported ones.
        if (watch.known) {
          with_entry(*registry, &wr::WatchRegistry::scroll_watches, watch.id, [](wr::ScrollWatch& e) { e.known = false; });
        }
        continue;
      }
      if (watch.known && watch.metrics == *metrics) continue;
      // Stored before the callback runs: if it fails, the same metrics are not offered again, only
      // the next different ones.
      with_entry(*registry, &wr::WatchRegistry::scroll_watches, watch.id, [&](wr::ScrollWatch& e) {
        e.known = true;
        e.metrics = *metrics;
      });
      if (std::optional<std::string> failed = call_untracked([&] { (*watch.changed)(*metrics); })) {
        log_failure(kScrollWatchFailed, *failed);
      }
      run_queued_tasks(core);
      fired = true;
    }
  }
  // Stands left of `||` so that the set is updated even when a watch has already fired.
  return set_scroll_reporting_inputs(core, std::move(candidates)) || fired;
}

bool set_scroll_reporting_inputs(state::CoreState& core, std::vector<NodeId> ids) {
  // std::unique and std::set_difference need sorted input. `current` meets that because the list
  // stored below is a sorted one.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<NodeId>& current = core.scroll_reporting_inputs;
  if (ids == current) return false;
  std::vector<NodeId> removed;
  std::vector<NodeId> added;
  // With `current` {3, 11} and `ids` {11, 12}, 3 is removed and 12 added, while 11 is left alone
  // and not sent again. Both differences must be taken before `current` is overwritten.
  std::set_difference(current.begin(), current.end(), ids.begin(), ids.end(), std::back_inserter(removed));
  std::set_difference(ids.begin(), ids.end(), current.begin(), current.end(), std::back_inserter(added));
  current = std::move(ids);
  ElementTree& tree = core.tree();
  bool updated = false;
  auto apply = [&](NodeId id, bool reporting) {
    std::optional<std::uint32_t> key = tree.find(id);
    // Ids whose element is gone, or is no longer an input, are passed over, so the set can change
    // while the result stays false.
    if (!key) return;
    tree::InputRecord* input = tree.element_mut(*key).input();
    if (!input) return;
    input->report_scroll = reporting;
    // Metrics recorded while reporting would otherwise be handed to a later watch as current;
    // marked unknown, they yield nothing until new ones arrive.
    if (!reporting && !input->builtin_bar) input->scroll_metrics_known = false;
    // The next flush sends the input's record again.
    tree.invalidate_node(*key, tree::dirty::kInputProps);
    updated = true;
  };
  for (NodeId id : removed) apply(id, false);
  for (NodeId id : added) apply(id, true);
  return updated;
}

bool run_tree_watches(state::CoreState& core) {
  mark_order_watches(core);
  // The three results are kept in separate variables, since chaining the calls with `||` would
  // skip the later kinds once one has reported a change.
  const bool reordered = run_order_watches(core);
  const bool focus = run_focus_watches(core);
  const bool scroll = run_scroll_watches(core);
  return reordered || focus || scroll;
}

}  // namespace qel_core::frame::watches
