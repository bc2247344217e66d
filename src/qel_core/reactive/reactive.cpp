#include "qel_core/reactive/reactive.h"
#include "qel_core/reactive/reactive_slots.h"
#include "qel_core/reactive/reactive_typed.h"

#include <algorithm>

#include "qel_core/reactive/component_event.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::reactive {

namespace {

// ---------------------------------------------------------------------------
// Small helpers over the arena. They take the runtime record by reference:
// the record itself never moves during an operation, only its node vector
// may grow, so nodes are always reached by index after user code ran.

// Whether an index names a slot of the arena.
[[gnu::always_inline]] inline bool real(const ReactiveRuntime& rt, uint32_t index) { return detail::in_arena(rt, index); }

// ReactiveRuntime::alive, with the check above.
[[gnu::always_inline]] inline bool alive_at(const ReactiveRuntime& rt, uint32_t index, uint32_t generation) {
  return real(rt, index) && rt.nodes[index].generation == generation && rt.nodes[index].kind != NodeKind::Free;
}
[[gnu::always_inline]] inline bool alive_at(const ReactiveRuntime& rt, ReactiveHandle h) {
  return alive_at(rt, h.index, h.generation);
}

[[gnu::always_inline]] inline SavedNode save(const ReactiveRuntime& rt, uint32_t index) {
  if (!real(rt, index)) return {index, 0, 0};
  const ReactiveNode& n = rt.nodes[index];
  return {index, n.generation, n.run_stamp};
}

// The saved node is still the one that was saved: same generation, not
// disposed, same run stamp.
[[gnu::always_inline]] inline bool still_same(const ReactiveRuntime& rt, const SavedNode& s) {
  if (!real(rt, s.index)) return false;
  const ReactiveNode& n = rt.nodes[s.index];
  return n.kind != NodeKind::Free && n.generation == s.generation && !n.disposed && n.run_stamp == s.run_stamp;
}

// Restores a saved index: the node when it is still the same, `fallback`
// when it is gone, and a saved non-index unchanged.
[[gnu::always_inline]] inline uint32_t restored(const ReactiveRuntime& rt, const SavedNode& s, uint32_t fallback) {
  if (!real(rt, s.index)) return s.index;
  return still_same(rt, s) ? s.index : fallback;
}

// Keeps a saved node in a frame, as its index and its mark.
void keep(const SavedNode& s, uint32_t& index, RunFrame::Mark& mark) {
  index = s.index;
  mark = {s.generation, s.run_stamp};
}
SavedNode saved_of(uint32_t index, const RunFrame::Mark& m) { return {index, m.generation, m.run_stamp}; }

// Whether the observer, owner and current computation are all markers (none
// or detached), in one test; a stale index past the arena is not.
[[gnu::always_inline]] inline bool markers_at_top(const ReactiveRuntime& rt) {
  return (rt.observer & rt.owner & rt.current) >= kDetached;
}

// Keeps the observer, owner and current computation in a frame: only their
// indices for a run at the top (`top`), else as a run saves them.
[[gnu::always_inline]] inline void keep_markers(const ReactiveRuntime& rt, RunFrame& frame, bool top) {
  frame.from_top = top;
  if (top) {
    frame.observer = rt.observer;
    frame.owner = rt.owner;
    frame.current = rt.current;
  } else {
    keep(save(rt, rt.observer), frame.observer, frame.observer_mark);
    keep(save(rt, rt.owner), frame.owner, frame.owner_mark);
    keep(save(rt, rt.current), frame.current, frame.current_mark);
  }
}

template <class T>
void clear_and_bound(SmallList<T>& v) {
  v.clear_and_bound(kKeptListCapacity);
}

template <class T>
void clear_and_bound(std::vector<T>& v) {
  v.clear();
  if (v.capacity() > kKeptListCapacity) {
    std::vector<T> smaller;
    smaller.reserve(kKeptListCapacity);
    v.swap(smaller);
  }
}

Queue take_spare(ReactiveRuntime& rt) {
  if (rt.spare_queues.empty()) return Queue();
  Queue q = std::move(rt.spare_queues.back());
  rt.spare_queues.pop_back();
  return q;
}

// The largest spare queue kept: a wave as wide as the graph keeps its buffer.
size_t spare_queue_bound(const ReactiveRuntime& rt) {
  return std::max(kMaxSpareQueueCapacity, 2 * rt.nodes.size());
}

void recycle(ReactiveRuntime& rt, Queue q) {
  if (q.capacity() >= 1 && q.capacity() <= spare_queue_bound(rt) && rt.spare_queues.size() < kMaxSpareQueues) {
    q.clear();
    rt.spare_queues.push_back(std::move(q));
  }
}

std::optional<Queue> take(std::optional<Queue>& slot) {
  std::optional<Queue> out = std::move(slot);
  slot.reset();
  return out;
}

// Puts a fresh (spare when one is kept) queue in `slot` and recycles the old one.
void swap_queue(ReactiveRuntime& rt, std::optional<Queue>& slot) {
  Queue fresh = take_spare(rt);
  std::optional<Queue> old = take(slot);
  slot = std::move(fresh);
  if (old) recycle(rt, std::move(*old));
}

// Attaches a new node to the current owner when that is a real node.
void attach_to_owner(ReactiveRuntime& rt, uint32_t index, bool share_context, bool as_child) {
  uint32_t owner = rt.owner;
  if (!real(rt, owner)) return;
  ReactiveNode& o = rt.nodes[owner];
  ReactiveNode& n = rt.nodes[index];
  ColdSlot& oc = rt.cold(owner);
  ColdSlot& nc = rt.cold(index);
  if (share_context) nc.context = oc.context;
  nc.owner = owner;
  nc.owner_generation = o.generation;
  n.links |= kLinkOwner;
  if (as_child) {
    oc.children.push_back(index);
    o.links |= kLinkOwns;
  }
}

// Swap-removes position `pos` of node `s`'s subscriber list and repoints the
// twin of the entry that moved into it.
void remove_subscriber_at(ReactiveRuntime& rt, uint32_t s, uint32_t pos) {
  EdgeList& subs = rt.cold(s).subscribers;
  uint32_t last = subs.size() - 1;
  if (pos != last) {
    Edge moved = subs[last];
    subs[pos] = moved;
    rt.nodes[moved.node].sources[moved.twin].twin = pos;
  }
  subs.pop_back();
  if (subs.empty()) rt.nodes[s].links &= ~kLinkSubscribers;
}

// Moves source entry `from` of node r to position `to` and repoints its twin.
void move_source(ReactiveRuntime& rt, uint32_t r, uint32_t from, uint32_t to) {
  EdgeList& srcs = rt.nodes[r].sources;
  Edge moved = srcs[from];
  srcs[to] = moved;
  rt.cold(moved.node).subscribers[moved.twin].twin = to;
}

// Appends a copy of node r's source entry `pos` and repoints its twin to it;
// the caller overwrites `pos`.
void move_source_to_end(ReactiveRuntime& rt, uint32_t r, uint32_t pos) {
  EdgeList& srcs = rt.nodes[r].sources;
  const Edge moved = srcs[pos];
  srcs.push_back(moved);
  rt.cold(moved.node).subscribers[moved.twin].twin = srcs.size() - 1;
}

// Removes position `pos` of node r's source list. While r runs, the edges
// its run has read stay packed before the cursor: the last read one fills
// the hole, and the last edge fills its place.
void remove_source_at(ReactiveRuntime& rt, uint32_t r, uint32_t pos) {
  ReactiveNode& reader = rt.nodes[r];
  const uint32_t last = reader.sources.size() - 1;
  const uint32_t cursor = reader.read_cursor;
  if (pos < cursor && cursor <= reader.sources.size()) {
    const uint32_t boundary = cursor - 1;
    if (pos != boundary) move_source(rt, r, boundary, pos);
    reader.read_cursor = boundary;
    pos = boundary;
  }
  if (pos != last) move_source(rt, r, last, pos);
  rt.nodes[r].sources.pop_back();
}

void unlink_sources(ReactiveRuntime& rt, uint32_t n) {
  while (!rt.nodes[n].sources.empty()) {
    Edge e = rt.nodes[n].sources.back();
    rt.nodes[n].sources.pop_back();
    remove_subscriber_at(rt, e.node, e.twin);
  }
  if (rt.nodes[n].read_cursor != kNotRunning) rt.nodes[n].read_cursor = 0;
}

// Unlinks the edges that a run of n left unread past its cursor, and puts
// back the cursor of the run it interrupted (a run of the same node further
// up the stack goes on appending after this one's edges).
void finish_reads(ReactiveRuntime& rt, uint32_t n, uint32_t outer_cursor) {
  const uint32_t kept = std::min(rt.nodes[n].read_cursor, rt.nodes[n].sources.size());
  while (rt.nodes[n].sources.size() > kept) {
    Edge e = rt.nodes[n].sources.back();
    rt.nodes[n].sources.pop_back();
    remove_subscriber_at(rt, e.node, e.twin);
  }
  rt.nodes[n].read_cursor = outer_cursor == kNotRunning ? kNotRunning : rt.nodes[n].sources.size();
}

void unlink_subscribers(ReactiveRuntime& rt, uint32_t n) {
  while (!rt.cold(n).subscribers.empty()) {
    Edge e = rt.cold(n).subscribers.back();
    rt.cold(n).subscribers.pop_back();
    remove_source_at(rt, e.node, e.twin);
  }
  rt.nodes[n].links &= ~kLinkSubscribers;
}

// The source entries that count for node n: all of them, or while n runs,
// those its run has read so far.
uint32_t counted_sources(const ReactiveNode& n) { return std::min(n.read_cursor, n.sources.size()); }

// Whether a subscriber entry counts: not when its reader is running and has
// not read this source again yet.
bool edge_counts(const Edge& e, const ReactiveNode& reader) { return e.twin < reader.read_cursor; }

// Whether a node finished a run at `epoch` or later.
bool verified_since(const ReactiveNode& n, uint64_t epoch) { return n.verified_at > epoch; }

void record_failure(ReactiveRuntime& rt, const Failure& failure) {
  if (failure.silent) return;
  rt.failures.push_back({rt.owner, panic_message(failure)});
}

[[gnu::always_inline]] inline void enqueue(ReactiveRuntime& rt, uint32_t index, NodeKind kind) {
  if (kind == NodeKind::Memo) {
    if (!rt.memo_queue) [[unlikely]]
      rt.memo_queue = take_spare(rt);
    rt.memo_queue->push_back(index);
    return;
  }
  if (!rt.effect_queue) [[unlikely]] {
    rt.effect_queue = take_spare(rt);
    rt.effect_queue_first_pass = 0;
  }
  // Counted before the append, so that the kind need not outlive the
  // append's possible growth.
  if (kind != NodeKind::Effect) ++rt.effect_queue_first_pass;
  rt.effect_queue->push_back(index);
}

// Brings a check-state node's sources up to date inside a batch of its own,
// with the caller's memo queue set aside so that the pull does not drain it.
void refresh_check(ReactiveRuntime& rt, uint32_t n, uint32_t excluded) {
  std::optional<Queue> set_aside = take(rt.memo_queue);
  BatchToken token = open_batch(false);
  check_sources(n, excluded);
  end_batch(token);
  if (rt.memo_queue) recycle(rt, std::move(*take(rt.memo_queue)));
  rt.memo_queue = std::move(set_aside);
}

void trip_guard(ReactiveRuntime& rt) {
  swap_memo_queue();
  swap_effect_queue();
  if (rt.run_counter == kRunawayLimit + 1) {
    ++rt.runaway_trips;
    QEL_ERROR(kScriptLogTarget, "{}", kRunawayMessage);
  }
}

// A walk over more than `kWideWave` nodes asks for the nodes it will reach
// ahead of reaching them: a wave that fits the caches gains nothing from
// asking early, a wider one waits on memory for every node unless the
// request goes out several nodes before. A flush step (a run) takes long
// enough for a request a dozen nodes ahead to arrive; a marking step is a
// few instructions and asks further ahead.
constexpr uint32_t kWideWave = 4096;
constexpr uint32_t kFarAhead = 12;
constexpr uint32_t kFarAheadMarking = 48;
// Asks for the first line of the node queued `kFarAhead` places after i
// (all that the run of an effect without owner or children touches), and
// for the line of the closure of the node half as far ahead, whose own line
// was asked for earlier. The loops ask while there are nodes that far
// ahead, and go on without asking for the last ones.
[[gnu::always_inline]] inline void prefetch_queued(const ReactiveRuntime& rt, const uint32_t* at) {
  __builtin_prefetch(&rt.nodes[at[kFarAhead]], 1);
  __builtin_prefetch(rt.nodes[at[(kFarAhead + 1) / 2]].compute.get());
}
[[gnu::always_inline]] inline void prefetch_queued(const ReactiveRuntime& rt, const Queue& q, size_t i) {
  prefetch_queued(rt, q.data() + i);
}

bool count_update(ReactiveRuntime& rt) { return ++rt.run_counter < kRunawayLimit + 1; }

// Disposes a child named in n's children list, but only when it still names n
// as its owner: a child disposed on its own leaves its index in the list, and
// the slot may since have been reused by an unrelated node.
void dispose_child(ReactiveRuntime& rt, uint32_t owner, uint32_t child) {
  if (!real(rt, child)) return;
  const ColdSlot& c = rt.cold(child);
  if (c.owner != owner || c.owner_generation != rt.nodes[owner].generation) return;
  dispose_node(child);
}

// Owner chain of update_node: a few entries inline (left uninitialised, as
// this sits on the hottest path), more on the heap.
class OwnerChain {
 public:
  void push(ReactiveHandle h) {
    if (size_ < kInline) {
      inline_[size_++] = {h.index, h.generation};
    } else {
      overflow_.push_back(h);
      ++size_;
    }
  }
  size_t size() const { return size_; }
  ReactiveHandle operator[](size_t i) const {
    if (i < kInline) return {inline_[i].index, inline_[i].generation};
    return overflow_[i - kInline];
  }

 private:
  struct Raw {
    uint32_t index;
    uint32_t generation;
  };
  static constexpr size_t kInline = 16;
  Raw inline_[kInline];
  std::vector<ReactiveHandle> overflow_;
  size_t size_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Value cells

namespace detail {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer every cell goes to the allocator so that a use after
// free is caught.
void* box_alloc(size_t size) { return ::operator new(size); }
void box_free(void* p, size_t) noexcept { ::operator delete(p); }
#else
namespace {
struct FreeBlock {
  FreeBlock* next;
};
constexpr size_t kGranule = 16;
constexpr size_t kClasses = 16;  // cells up to 256 bytes
constexpr uint32_t kMaxFreePerClass = 4096;
// Plain pointers and counts: nothing to destroy at thread exit, so a cell
// freed late (by another thread-local's destructor) still finds valid lists.
thread_local FreeBlock* t_free[kClasses];
thread_local uint32_t t_free_count[kClasses];
}  // namespace

void* box_alloc(size_t size) {
  size_t c = (size + kGranule - 1) / kGranule - 1;
  if (c >= kClasses) return ::operator new(size);
  if (FreeBlock* b = t_free[c]) {
    t_free[c] = b->next;
    --t_free_count[c];
    return b;
  }
  return ::operator new((c + 1) * kGranule);
}

void box_free(void* p, size_t size) noexcept {
  size_t c = (size + kGranule - 1) / kGranule - 1;
  if (c < kClasses && (t_free_count[c] < kMaxFreePerClass ||
                       (t_runtime != nullptr && t_free_count[c] < t_runtime->nodes.size()))) {
    auto* b = static_cast<FreeBlock*>(p);
    b->next = t_free[c];
    t_free[c] = b;
    ++t_free_count[c];
    return;
  }
  ::operator delete(p);
}
#endif

}  // namespace detail

std::string panic_message(const Failure& failure) {
  if (failure.text.empty()) return std::string(kUnknownFailureText);
  return failure.text;
}

// ---------------------------------------------------------------------------
// The per-thread slot

ReactiveRuntime::ReactiveRuntime() = default;

void queue_component_event(uint32_t instance, std::unique_ptr<ComponentEventBox> event) {
  current_runtime().component_events.push_back(PendingComponentEvent{instance, std::move(event)});
}

ReactiveRuntime::~ReactiveRuntime() {
  if (detail::t_runtime == this) detail::t_runtime = nullptr;
}

void detail::stop_without_runtime() { qel_util::invariant_stop(kNoRuntimeMessage); }

Failure reactive_failure(std::string text) {
  ReactiveRuntime& rt = current_runtime();
  if (rt.current == kNone) qel_util::invariant_stop(text);
  return Failure{std::move(text), false};
}

void set_signal_value(ReactiveHandle h, uint64_t value, std::source_location where) {
  if (!current_runtime().alive(h)) qel_util::invariant_stop(std::string("a signal") + std::string(kDisposedSuffix), where);
  (void)write_typed<uint64_t>(h, value);
}

Failure dead_handle_failure(std::string_view what) {
  ReactiveRuntime& rt = current_runtime();
  std::string text = std::string(what) + std::string(kDisposedSuffix);
  if (rt.current == kDetached) return Failure{std::move(text), true};
  return reactive_failure(std::move(text));
}

// ---------------------------------------------------------------------------
// Queues

void Queue::grow(size_t wanted) {
  const size_t capacity = std::max({wanted, 2 * capacity_, size_t{8}});
  auto* buffer = static_cast<uint32_t*>(::operator new(capacity * sizeof(uint32_t)));
  if (size_ != 0) std::memcpy(buffer, data_, size_ * sizeof(uint32_t));
  ::operator delete(data_);
  data_ = buffer;
  capacity_ = capacity;
}

void Queue::append(const uint32_t* first, const uint32_t* last) {
  const size_t count = static_cast<size_t>(last - first);
  if (count == 0) return;
  std::memcpy(room_for(count), first, count * sizeof(uint32_t));
  size_ += count;
}

// ---------------------------------------------------------------------------
// The arena

namespace {
// The gap after the hot halves of a buffer of `capacity` slots that starts
// the cold halves half a page (modulo the page size) after the hot ones.
constexpr size_t kPage = 4096;
size_t cold_gap(size_t capacity) {
  const size_t hot_end = capacity * sizeof(ReactiveNode) % kPage;
  return (kPage + kPage / 2 - hot_end) % kPage;
}
}  // namespace

void NodeArena::emplace_back() {
  if (size_ == capacity_) reallocate(capacity_ < 64 ? 64 : capacity_ * 2);
  new (&hot_[size_]) ReactiveNode();
  new (&cold_[size_]) ColdSlot();
  ++size_;
}

void NodeArena::pop_back() {
  --size_;
  hot_[size_].~ReactiveNode();
  cold_[size_].~ColdSlot();
}

void NodeArena::reallocate(size_t capacity) {
  static_assert(std::is_nothrow_move_constructible_v<ReactiveNode> && std::is_nothrow_move_constructible_v<ColdSlot>);
  const size_t hot_bytes = capacity * sizeof(ReactiveNode) + cold_gap(capacity);
  auto* buffer = static_cast<std::byte*>(
      ::operator new(hot_bytes + capacity * sizeof(ColdSlot), std::align_val_t{alignof(ReactiveNode)}));
  auto* hot = reinterpret_cast<ReactiveNode*>(buffer);
  auto* cold = reinterpret_cast<ColdSlot*>(buffer + hot_bytes);
  for (size_t i = 0; i < size_; ++i) {
    new (&hot[i]) ReactiveNode(std::move(hot_[i]));
    new (&cold[i]) ColdSlot(std::move(cold_[i]));
  }
  const size_t size = size_;
  release();
  buffer_ = buffer;
  hot_ = hot;
  cold_ = cold;
  size_ = size;
  capacity_ = capacity;
}

void NodeArena::release() {
  for (size_t i = 0; i < size_; ++i) {
    hot_[i].~ReactiveNode();
    cold_[i].~ColdSlot();
  }
  if (buffer_ != nullptr) ::operator delete(buffer_, std::align_val_t{alignof(ReactiveNode)});
  buffer_ = nullptr;
  hot_ = nullptr;
  cold_ = nullptr;
  size_ = capacity_ = 0;
}

// ---------------------------------------------------------------------------
// Nodes and owners

namespace {
void reuse_slot(ReactiveRuntime& rt, uint32_t index, NodeKind kind);
}  // namespace

uint32_t alloc_node(NodeKind kind) {
  ReactiveRuntime& rt = current_runtime();
  if (rt.free_slots.empty()) {
    rt.nodes.emplace_back();
    rt.cleanups.emplace_back();
    ReactiveNode& n = rt.nodes.back();
    n.kind = kind;
    n.generation = rt.next_generation;
    return static_cast<uint32_t>(rt.nodes.size() - 1);
  }
  uint32_t index = rt.free_slots.back();
  rt.free_slots.pop_back();
  // Cleanups a freed slot was given after its disposal are released once
  // it is consistent again, as everything else it still holds (below); most
  // often there are none, and no list is taken.
  if (!rt.cleanups[index].empty()) [[unlikely]] {
    std::vector<CleanupBox> left_over = std::move(rt.cleanups[index]);
    reuse_slot(rt, index, kind);
    return index;
  }
  reuse_slot(rt, index, kind);
  return index;
}

namespace {
// Makes freed slot `index` a fresh node of `kind` with the next generation.
void reuse_slot(ReactiveRuntime& rt, uint32_t index, NodeKind kind) {
  ReactiveNode& n = rt.nodes[index];
  ColdSlot& c = rt.cold(index);
  // Whatever a freed slot still holds is released only after the slot is
  // consistent again, because destructors may re-enter the runtime.
  ValueRef value = std::move(n.value);
  ComputeRef compute = std::move(n.compute);
  ContextRef context = std::move(c.context);
  EqualityCheckRef check = std::move(c.equality_check);
  n.kind = kind;
  n.links = 0;
  n.generation = n.generation == 0xFFFFFFFF ? 1 : n.generation + 1;
  n.state = NodeState::Clean;
  n.equality = Equality::SameInstance;
  c.equality_fn = nullptr;
  n.verified_at = kNeverVerified;
  n.read_cursor = kNotRunning;
  clear_and_bound(n.sources);
  clear_and_bound(c.subscribers);
  c.owner = kNone;
  c.owner_generation = 0;
  clear_and_bound(c.children);
  clear_and_bound(rt.cleanups[index]);
  n.run_stamp = 0;
  n.disposed = 0;
  n.invalid = 0;
  n.stale = 0;
}
}  // namespace

ReactiveHandle create_signal(ValueRef value, Equality mode, EqualityFn fn) {
  uint32_t index = alloc_node(NodeKind::Signal);
  ReactiveRuntime& rt = current_runtime();
  {
    ReactiveNode& n = rt.nodes[index];
    n.value = std::move(value);
    n.equality = mode;
    rt.cold(index).equality_fn = fn;
  }
  attach_to_owner(rt, index, false, true);
  uint32_t generation = rt.nodes[index].generation;
  if (rt.owner == kDetached) dispose_node(index);
  return {index, generation};
}

uint32_t create_owner() {
  ReactiveRuntime& rt = current_runtime();
  if (rt.owner == kDetached) return kDetached;
  uint32_t index = alloc_node(NodeKind::Owner);
  // Not a child of the current owner: whoever made it decides its lifetime.
  attach_to_owner(rt, index, true, false);
  return index;
}

uint32_t create_computation(NodeKind kind, ComputeRef compute) {
  uint32_t index = alloc_node(kind);
  ReactiveRuntime& rt = current_runtime();
  ValueRef old_value;
  {
    ReactiveNode& n = rt.nodes[index];
    n.compute = std::move(compute);
    old_value = std::move(n.value);
    n.state = NodeState::Dirty;
  }
  attach_to_owner(rt, index, true, true);
  return index;
}

ReactiveHandle create_memo_here(ComputeRef compute, EqualityFn fn) {
  ReactiveRuntime& rt = current_runtime();
  uint32_t owner = rt.owner;
  uint32_t index = create_computation(NodeKind::Memo, std::move(compute));
  rt.nodes[index].equality = Equality::Custom;
  rt.cold(index).equality_fn = fn;
  uint32_t generation = rt.nodes[index].generation;
  if (owner == kDetached) {
    dispose_node(index);
  } else {
    run_node(index);
  }
  return {index, generation};
}

namespace {
// What cleaning a node does besides unlinking its sources: the nodes listed
// to go with it, then its children newest first, then its cleanups newest
// first. A run does this but keeps its edges, to reuse them as it reads.
void clean_owned(ReactiveRuntime& rt, uint32_t n, uint32_t generation) {
  if (!rt.dependents.empty()) {
    auto it = rt.dependents.find(n);
    if (it != rt.dependents.end()) {
      std::vector<ReactiveHandle> listed = std::move(it->second);
      rt.dependents.erase(it);
      for (size_t i = listed.size(); i-- > 0;) {
        if (alive_at(rt, listed[i])) dispose_node(listed[i].index);
      }
    }
  }

  // Newest child first; each disposal may change the list.
  while (alive_at(rt, n, generation) && !rt.cold(n).children.empty()) {
    uint32_t child = rt.cold(n).children.back();
    rt.cold(n).children.pop_back();
    dispose_child(rt, n, child);
  }

  // Newest cleanup first; each runs at most once, a failing one is recorded.
  while (alive_at(rt, n, generation) && !rt.cleanups[n].empty()) {
    CleanupBox cleanup = std::move(rt.cleanups[n].back());
    rt.cleanups[n].pop_back();
    Done done = cleanup->run();
    if (!done) record_failure(rt, done.error());
  }

  if (alive_at(rt, n, generation)) {
    ReactiveNode& node = rt.nodes[n];
    node.state = NodeState::Clean;
    if (rt.cold(n).children.empty() && rt.cleanups[n].empty() && (rt.dependents.empty() || !rt.dependents.contains(n)))
      node.links &= ~kLinkOwns;
  }
}
}  // namespace

void clean_node(uint32_t n) {
  ReactiveRuntime& rt = current_runtime();
  if (!real(rt, n)) qel_util::invariant_stop("reactive node index out of range");
  uint32_t generation = rt.nodes[n].generation;
  unlink_sources(rt, n);
  // Without the owns bit there are no children, cleanups or listed
  // dependents: cleaning leaves the node clean and nothing else.
  if ((rt.nodes[n].links & kLinkOwns) == 0) {
    rt.nodes[n].state = NodeState::Clean;
  } else {
    clean_owned(rt, n, generation);
  }
}

void dispose_node(uint32_t n) {
  if (n > kMaxSlotIndex) return;
  ReactiveRuntime& rt = current_runtime();
  if (!real(rt, n)) qel_util::invariant_stop("reactive node index out of range");
  if (rt.nodes[n].disposed) return;
  rt.nodes[n].disposed = 1;
  if (rt.owner == n) rt.owner = kDetached;
  if (rt.current == n) rt.current = kDetached;

  clean_node(n);
  unlink_subscribers(rt, n);

  ReactiveNode& node = rt.nodes[n];
  ColdSlot& cold = rt.cold(n);
  node.state = NodeState::Clean;
  node.stale = 0;
  node.equality = Equality::SameInstance;
  cold.equality_fn = nullptr;
  ContextRef context = std::move(cold.context);
  ValueRef value = std::move(node.value);
  ComputeRef compute = std::move(node.compute);
  EqualityCheckRef check = std::move(cold.equality_check);
  // A node disposed in the middle of its own run: its closure is still being
  // called (without a reference of the run's own, see run_node).
  if (node.read_cursor != kNotRunning && compute) rt.retired_computes.push_back(std::move(compute));
  node.kind = NodeKind::Free;
  node.read_cursor = kNotRunning;
  rt.free_slots.push_back(n);
  // Released only now, so destructors that re-enter see a free slot.
  value.reset();
  compute.reset();
  context.reset();
  check.reset();
}

void set_equality_check(uint32_t index, EqualityCheckRef check) {
  ReactiveRuntime& rt = current_runtime();
  if (!real(rt, index)) qel_util::invariant_stop("reactive node index out of range");
  rt.nodes[index].links &= ~kLinkOwnEquality;
  EqualityCheckRef old = std::exchange(rt.cold(index).equality_check, std::move(check));
}

void set_equality(uint32_t index, Equality mode, EqualityFn fn) {
  ReactiveRuntime& rt = current_runtime();
  if (!real(rt, index)) qel_util::invariant_stop("reactive node index out of range");
  rt.nodes[index].links &= ~kLinkOwnEquality;
  rt.nodes[index].equality = mode;
  rt.cold(index).equality_fn = fn;
}

bool trim_arena(ReactiveRuntime& rt) {
  if (rt.observer != kNone || rt.owner != kNone || rt.free_slots.empty()) return false;
  // The trailing free slots go; a later slot at one of their indices must
  // not repeat a generation a stale handle may still carry.
  std::vector<ReactiveNode> removed;
  std::vector<ColdSlot> removed_cold;
  std::vector<std::vector<CleanupBox>> removed_cleanups;
  while (!rt.nodes.empty() && rt.nodes.back().kind == NodeKind::Free) {
    uint32_t above = rt.nodes.back().generation + 1;
    if (above == 0) above = 1;
    if (above > rt.next_generation) rt.next_generation = above;
    removed.push_back(std::move(rt.nodes.back()));
    removed_cold.push_back(std::move(rt.cold(static_cast<uint32_t>(rt.nodes.size() - 1))));
    rt.nodes.pop_back();
    if (!rt.cleanups.back().empty()) removed_cleanups.push_back(std::move(rt.cleanups.back()));
    rt.cleanups.pop_back();
  }
  const uint32_t length = static_cast<uint32_t>(rt.nodes.size());
  std::erase_if(rt.free_slots, [length](uint32_t index) { return index >= length; });
  // Reused from the back: the lowest free index goes first.
  std::sort(rt.free_slots.begin(), rt.free_slots.end(), std::greater<>());
  auto too_large = [](const auto& list) {
    return list.capacity() > kTrimFloor && list.capacity() > 2 * list.size();
  };
  auto smaller_capacity = [](const auto& list) { return std::max(list.size() + list.size() / 4, kTrimFloor); };
  auto shrink = [&](auto& list) {
    if (too_large(list)) {
      std::remove_reference_t<decltype(list)> smaller;
      smaller.reserve(smaller_capacity(list));
      for (auto& item : list) smaller.push_back(std::move(item));
      list.swap(smaller);
    }
  };
  if (too_large(rt.nodes)) rt.nodes.reallocate(smaller_capacity(rt.nodes));
  shrink(rt.cleanups);
  shrink(rt.free_slots);
  // Spare queues sized for the larger graph go with it.
  const size_t bound = spare_queue_bound(rt);
  std::erase_if(rt.spare_queues, [bound](const Queue& q) { return q.capacity() > bound; });
  // The removed slots' contents are released last: their destructors may
  // re-enter the runtime, which is consistent again by now.
  removed.clear();
  removed_cold.clear();
  removed_cleanups.clear();
  return true;
}

void dispose_with(OptionalHandle anchor, OptionalHandle key) {
  if (!anchor.present() || !key.present()) return;
  ReactiveRuntime& rt = current_runtime();
  ReactiveHandle a = anchor.handle();
  ReactiveHandle k = key.handle();
  if (!rt.live(a) || !rt.live(k) || a == k) return;
  std::vector<ReactiveHandle>& list = rt.dependents[k.index];
  if (!list.empty() && list.size() == list.capacity()) {
    std::erase_if(list, [&rt](ReactiveHandle h) { return !rt.live(h); });
  }
  list.push_back(a);
  // The key's next clean disposes the list: the key has something to clean.
  rt.nodes[k.index].links |= kLinkOwns;
}

std::optional<ReactiveHandle> owner_of(ReactiveHandle h) {
  ReactiveRuntime& rt = current_runtime();
  if (!alive_at(rt, h)) return std::nullopt;
  uint32_t owner = rt.cold(h.index).owner;
  if (!real(rt, owner)) return std::nullopt;
  return ReactiveHandle{owner, rt.nodes[owner].generation};
}

namespace {
// create_effect, with the node's `links` starting as `links` (`kLinkDirect`
// for a typed closure, whose first run then takes the direct path too).
ReactiveHandle create_effect_with(NodeKind kind, ComputeRef compute, uint8_t links) {
  ReactiveRuntime& rt = current_runtime();
  uint32_t owner = rt.owner;
  uint32_t index = create_computation(kind, std::move(compute));
  rt.nodes[index].links |= links;
  const ReactiveHandle handle{index, rt.nodes[index].generation};
  if (owner == kDetached) {
    dispose_node(index);
    return handle;
  }
  if (kind == NodeKind::Effect && rt.effect_queue && rt.run_counter <= kRunawayLimit) {
    queue_effect(index);
  } else {
    run_node(index);
  }
  return handle;
}
}  // namespace

ReactiveHandle create_effect(NodeKind kind, ComputeRef compute) { return create_effect_with(kind, std::move(compute), 0); }

ReactiveHandle detail::create_direct_effect(NodeKind kind, ComputeRef compute) {
  return create_effect_with(kind, std::move(compute), kLinkDirect);
}

namespace {
// A cleanup whose registration can withdraw it: the shared flag stays set
// while the callback sits in its owner's list.
class RegisteredCleanup final : public Cleanup {
 public:
  RegisteredCleanup(CleanupBox inner, qel_util::Rc<CleanupRegistration::Flag> flag)
      : inner_(std::move(inner)), flag_(std::move(flag)) {}
  ~RegisteredCleanup() override { flag_->registered = false; }
  Done run() override { return inner_->run(); }

 private:
  CleanupBox inner_;
  qel_util::Rc<CleanupRegistration::Flag> flag_;
};
}  // namespace

void on_cleanup(CleanupBox cleanup) {
  ReactiveRuntime& rt = current_runtime();
  if (real(rt, rt.owner)) {
    rt.cleanups[rt.owner].push_back(std::move(cleanup));
    rt.nodes[rt.owner].links |= kLinkOwns;
  } else if (rt.owner == kDetached) {
    Done done = cleanup->run();
    if (!done) record_failure(rt, done.error());
  }
}

CleanupRegistration register_cleanup(CleanupBox cleanup) {
  ReactiveRuntime& rt = current_runtime();
  CleanupRegistration reg;
  reg.flag = qel_util::Rc<CleanupRegistration::Flag>::make();
  auto wrapped = std::make_unique<RegisteredCleanup>(std::move(cleanup), reg.flag);
  reg.identity = wrapped.get();
  if (real(rt, rt.owner)) {
    reg.node = OptionalHandle::of({rt.owner, rt.nodes[rt.owner].generation});
  }
  on_cleanup(std::move(wrapped));
  return reg;
}

void drop_cleanup_handle(CleanupRegistration& registration) {
  OptionalHandle node = std::exchange(registration.node, OptionalHandle{OptionalHandle::kTaken, 0, 0});
  if (node.present() && registration.flag && registration.flag->registered) {
    if (ReactiveRuntime* rt = try_current_runtime(); rt && rt->live(node.handle())) {
      std::vector<CleanupBox>& list = rt->cleanups[node.index];
      auto it = std::find_if(list.begin(), list.end(),
                             [&](const CleanupBox& c) { return c.get() == registration.identity; });
      if (it != list.end()) {
        CleanupBox dropped = std::move(*it);
        list.erase(it);
      }
    }
  }
  registration.flag.reset();
}

void provide_context(TypeId key, ValueRef value) {
  ReactiveRuntime& rt = current_runtime();
  if (!real(rt, rt.owner)) return;
  auto cell = ContextRef::make();
  cell->next = rt.cold(rt.owner).context;
  cell->key = key;
  cell->value = std::move(value);
  rt.cold(rt.owner).context = std::move(cell);
}

ValueRef use_context(TypeId key) {
  ReactiveRuntime& rt = current_runtime();
  if (!real(rt, rt.owner)) return nullptr;
  for (const ContextCell* c = rt.cold(rt.owner).context.get(); c; c = c->next.get()) {
    if (c->key == key) return c->value;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Reads and writes

namespace detail {

void link_read(ReactiveRuntime& rt, uint32_t n) {
  if (rt.nodes[n].disposed) return;
  const uint32_t o = rt.observer;
  if (!real(rt, o)) return;
  ReactiveNode& obs = rt.nodes[o];
  if (obs.disposed || !obs.is_computation()) return;
  EdgeList& srcs = obs.sources;
  const uint32_t size = srcs.size();
  const uint32_t c = std::min(obs.read_cursor, size);
  // An immediate repeat of the last read records nothing.
  if (c > 0 && srcs[c - 1].node == n) return;
  if (c < size && srcs[c].node == n) {
    obs.read_cursor = c + 1;
    return;
  }
  EdgeList& subs = rt.cold(n).subscribers;
  const uint32_t twin = subs.size();
  if (c < size) {
    // A read in another order than the previous run's: the new edge takes
    // the cursor's place and the entry there moves to the end, among the
    // edges not read yet.
    move_source_to_end(rt, o, c);
    srcs[c] = {n, twin};
  } else {
    srcs.push_back({n, twin});
  }
  subs.push_back({o, c});
  rt.nodes[n].links |= kLinkSubscribers;
  if (obs.read_cursor != kNotRunning) obs.read_cursor = c + 1;
}

ValueRef track_and_get_slow(uint32_t n) {
  ReactiveRuntime& rt = current_runtime();
  {
    ReactiveNode& node = rt.nodes[n];
    if (node.kind == NodeKind::Memo && !node.disposed && (node.state != NodeState::Clean || node.invalid)) {
      uint32_t generation = node.generation;
      ValueRef remembered = node.value;
      if (node.state == NodeState::Dirty || node.invalid) {
        run_node(n);
      } else {
        refresh_check(rt, n, kNone);
      }
      if (!alive_at(rt, n, generation)) return remembered;
    }
  }
  record_read(rt, n);
  return rt.nodes[n].value;
}

std::expected<ValueRef, Failure> read_typed_slow(uint32_t index, uint32_t generation, std::string_view what,
                                                 bool tracked, TypeId type) {
  ReactiveRuntime& rt = current_runtime();
  if (!alive_at(rt, index, generation)) return std::unexpected(dead_handle_failure(what));
  ValueRef value;
  if (tracked) {
    value = track_and_get(index);
  } else {
    const ReactiveNode& n = rt.nodes[index];
    if (n.kind != NodeKind::Memo || n.disposed || (n.state == NodeState::Clean && !n.invalid)) {
      value = n.value;
    } else {
      ObserverGuard guard = suspend_observer();
      value = track_and_get(index);
      restore_observer(guard);
    }
  }
  if (!value) return std::unexpected(reactive_failure(std::string(kNoValueMessage)));
  if (value->type() != type) return std::unexpected(reactive_failure(std::string(kWrongTypeMessage)));
  return value;
}

}  // namespace detail

WriteAnswer check_custom_equality(uint32_t n, uint32_t generation, const ValueBox& new_value) {
  ReactiveRuntime& rt = current_runtime();
  if (rt.nodes[n].equality == Equality::Custom && rt.nodes[n].value) {
    bool equal;
    {
      ValueRef current = rt.nodes[n].value;
      if (EqualityCheckRef check = rt.cold(n).equality_check) {
        equal = check->equal(*current, new_value);
      } else {
        equal = rt.cold(n).equality_fn(*current, new_value);
      }
    }
    if (!alive_at(rt, n, generation) || rt.nodes[n].disposed) return WriteAnswer::Gone;
    if (equal) return WriteAnswer::Equal;
  }
  return (rt.nodes[n].links & kLinkSubscribers) == 0 ? WriteAnswer::Store : WriteAnswer::StoreAndNotify;
}

void finish_write(uint32_t n, WriteAnswer answer, uint32_t generation, ValueRef displaced) {
  displaced.reset();
  if (answer == WriteAnswer::StoreAndNotify) notify_subscribers(n, generation);
}

void store_and_notify(uint32_t n, ValueRef new_value) {
  ReactiveRuntime& rt = current_runtime();
  uint32_t generation = rt.nodes[n].generation;
  bool changed = true;
  switch (rt.nodes[n].equality) {
    case Equality::SameInstance:
      changed = rt.nodes[n].value.get() != new_value.get();
      break;
    case Equality::Always:
      break;
    case Equality::Flag: {
      const ValueRef& old = rt.nodes[n].value;
      if (old && new_value) {
        changed = *static_cast<const uint8_t*>(old->data()) != *static_cast<const uint8_t*>(new_value->data());
      } else {
        changed = static_cast<bool>(old) != static_cast<bool>(new_value);
      }
      break;
    }
    case Equality::Custom: {
      if (!rt.nodes[n].value) {
        changed = static_cast<bool>(new_value);
      } else if (!new_value) {
        changed = true;
      } else {
        {
          ValueRef current = rt.nodes[n].value;
          if (EqualityCheckRef check = rt.cold(n).equality_check) {
            changed = !check->equal(*current, *new_value);
          } else {
            changed = !rt.cold(n).equality_fn(*current, *new_value);
          }
        }
        if (!alive_at(rt, n, generation) || rt.nodes[n].disposed) return;
      }
      break;
    }
  }
  if (!changed) return;
  ValueRef old = std::exchange(rt.nodes[n].value, std::move(new_value));
  bool has_subscribers = (rt.nodes[n].links & kLinkSubscribers) != 0;
  old.reset();
  if (has_subscribers) notify_subscribers(n, generation);
}


void notify_subscribers(uint32_t n, uint32_t generation) {
  ReactiveRuntime& rt = current_runtime();
  if (!alive_at(rt, n, generation)) return;
  // Inside a batch (a memo's new value during a flush) the batch would open
  // nothing and end with nothing to do. There most often every subscriber
  // was marked by the write that started the flush, and only becomes dirty.
  if (rt.memo_queue) {
    if (!detail::mark_marked_subscribers(rt, n)) mark_subscribers(n);
    return;
  }
  BatchToken token = open_batch(false);
  mark_subscribers(n);
  end_batch(token);
}

namespace {
// Whether marking a write takes node sn (reached by edge e): not when it is
// disposed or its running reader has not read this source again yet.
[[gnu::always_inline]] inline bool markable(const Edge& e, const ReactiveNode& sn) {
  return !sn.disposed && edge_counts(e, sn);
}

// Whether a walk would mark a node's single subscriber (reached by e): it
// counts and is clean or stale. One found marked already is kept in
// `settled`: within one marking pass a marked node stays marked (marking
// runs no user code and only marks), so a node whose single subscriber it
// is too need not look at it again (the memos of a diamond share their sum).
[[gnu::always_inline]] inline bool single_would_mark(const ReactiveNode* nodes, Edge e, uint32_t& settled) {
  if (e.node == settled) return false;
  const ReactiveNode& sn = nodes[e.node];
  if (!markable(e, sn)) return false;
  if (detail::unmarked(sn)) return true;
  settled = e.node;
  return false;
}

// Whether a walk from a node (its cold half) would mark anything: a
// subscriber that counts and is clean or stale. Most often none is (the
// other paths of a diamond).
[[gnu::always_inline]] inline bool walk_would_mark(const ReactiveNode* nodes, const ColdSlot& cold,
                                                   uint32_t& settled) {
  const EdgeList& subs = cold.subscribers;
  if (subs.size() == 1) return single_would_mark(nodes, subs[0], settled);
  for (const Edge& e : subs) {
    const ReactiveNode& sn = nodes[e.node];
    if (markable(e, sn) && detail::unmarked(sn)) return true;
  }
  return false;
}

// A node's kind, state, disposed and stale bytes and its subscribers bit in
// its head (`reactive::detail::head_of`), by which marking tells the common
// subscribers in one load: a clean effect with no subscribers (a fan-out's),
// made dirty by one store of its head, and a clean memo, with subscribers
// of its own or without.
constexpr uint64_t kHeadSubscribers = uint64_t{kLinkSubscribers} << 48;
constexpr uint64_t kMarkKeyMask = uint64_t{0xFFFFFF} | (uint64_t{0xFF} << 32) | kHeadSubscribers;
constexpr uint64_t kCleanPlainEffect = static_cast<uint8_t>(NodeKind::Effect);
constexpr uint64_t kCleanMemo = static_cast<uint8_t>(NodeKind::Memo);
static_assert(offsetof(ReactiveNode, stale) == 4 && offsetof(ReactiveNode, links) == 6);

// The stretch of a walk down a chain: while the node walked has one
// subscriber and that is a clean memo with subscribers of its own (not
// disposed, not stale, reading the node again if it runs), the memo is
// marked to check by one store of its head and appended to `memos` through
// a pointer kept in a register, and the walk goes down into it. Answers
// the node where the stretch stopped, whose subscribers the general walk
// takes from their first. What it marks, and in which order, is what the
// general walk would: a marked memo of one subscriber pushes nothing on the
// walk's stack.
[[gnu::always_inline]] inline uint32_t walk_chain(ReactiveNode* nodes, const ColdSlot* cold, uint32_t node,
                                                  Queue& memos) {
  uint32_t* at = memos.end();
  uint32_t* room_end = memos.begin() + memos.capacity();
  for (;;) {
    const EdgeList& subs = cold[node].subscribers;
    if (subs.size() != 1) break;
    const Edge e = subs[0];
    ReactiveNode& sn = nodes[e.node];
    const uint64_t head = detail::head_of(sn);
    if ((head & kMarkKeyMask) != (kCleanMemo | kHeadSubscribers) || !edge_counts(e, sn)) break;
    if (at == room_end) [[unlikely]] {
      memos.set_end(at);
      at = memos.room_for(1);
      room_end = memos.begin() + memos.capacity();
    }
    *at++ = e.node;
    detail::change_state_by_head<NodeState::Clean, NodeState::Check>(sn, head);
    node = e.node;
  }
  memos.set_end(at);
  return node;
}

// The walk of mark_descendants, depth first and in subscriber order, as a
// recursive walk would go. The node being walked and the next subscriber
// position to visit stay in registers; a node is pushed on the stack only
// when the walk goes down before its last subscriber, so a chain walks
// without touching the stack. A node already marked is not entered again,
// so each edge is walked once. The memos it reaches go into `memos`, the
// other nodes into the effect queue.
void walk_descendants(ReactiveRuntime& rt, uint32_t n, Queue& memos) {
  std::vector<Edge>& stack = rt.mark_stack;
  const size_t base = stack.size();
  // Marking makes no node, so the arena stays where it is.
  ReactiveNode* const nodes = rt.nodes.data();
  const ColdSlot* const cold = rt.nodes.cold_data();
  uint32_t node = n;
  uint32_t pos = 0;
  for (;;) {
    if (pos == 0) node = walk_chain(nodes, cold, node, memos);
    const EdgeList& subs = cold[node].subscribers;
    if (pos >= subs.size()) {
      if (stack.size() == base) return;
      node = stack.back().node;
      pos = stack.back().twin;
      stack.pop_back();
      continue;
    }
    const Edge e = subs[pos++];
    ReactiveNode& sn = nodes[e.node];
    if (!markable(e, sn)) continue;
    if (!detail::unmarked(sn)) continue;
    if (sn.state == NodeState::Clean) sn.state = NodeState::Check;
    if (sn.kind == NodeKind::Memo) {
      memos.push_back(e.node);
    } else {
      enqueue(rt, e.node, sn.kind);
    }
    sn.stale = 0;
    if ((sn.links & kLinkSubscribers) == 0) continue;
    // Down into sn; the rest of this node's subscribers wait on the stack.
    if (pos < subs.size()) stack.push_back({node, pos});
    node = e.node;
    pos = 0;
  }
}

// Where a marking pass appends to the memo and effect queues, through plain
// pointers into room made ahead, so that an append is one store. Each direct
// subscriber appends at most one entry to each queue (a memo itself to the
// memos and the node of its walk done in place to the effects, any other
// node itself to the effects), so room for one entry a subscriber left
// suffices. A walk appends effects by `enqueue`: the effects' end is taken
// in before it and room made again after it (the memos it reaches wait in a
// list of their own).
struct MarkAppends {
  uint32_t* memos = nullptr;
  uint32_t* effects = nullptr;

  void make_room(ReactiveRuntime& rt, size_t count) {
    memos = rt.memo_queue->room_for(count);
    effects = rt.effect_queue->room_for(count);
  }
  void take_in(ReactiveRuntime& rt) const {
    rt.memo_queue->set_end(memos);
    rt.effect_queue->set_end(effects);
  }
  // `enqueue` of a node that is not a memo.
  void append_effect(ReactiveRuntime& rt, uint32_t index, NodeKind kind) {
    if (kind != NodeKind::Effect) ++rt.effect_queue_first_pass;
    *effects++ = index;
  }
};

// What marking below a subscriber that it queued (reached by edge e, a memo
// when `memo`) does, when the subscriber has subscribers of its own; the
// rest as for `mark_one`.
template <bool kRoom>
[[gnu::always_inline]] inline void mark_below(ReactiveRuntime& rt, ReactiveNode* nodes, Edge e, bool memo,
                                              size_t left, MarkAppends& appends, std::optional<Queue>& walked,
                                              uint32_t& settled) {
  const ColdSlot& cold = rt.cold(e.node);
  bool walk;
  if (kRoom && memo && cold.subscribers.size() == 1) {
    const Edge only = cold.subscribers[0];
    walk = single_would_mark(nodes, only, settled);
    if (walk) {
      ReactiveNode& leaf = nodes[only.node];
      if (leaf.kind != NodeKind::Memo && (leaf.links & kLinkSubscribers) == 0) {
        if (leaf.state == NodeState::Clean) leaf.state = NodeState::Check;
        appends.append_effect(rt, only.node, leaf.kind);
        leaf.stale = 0;
        walk = false;
      }
    }
  } else {
    walk = walk_would_mark(nodes, cold, settled);
  }
  if (walk) {
    if (!walked) walked = take_spare(rt);
    if constexpr (kRoom) rt.effect_queue->set_end(appends.effects);
    walk_descendants(rt, e.node, *walked);
    if constexpr (kRoom) appends.effects = rt.effect_queue->room_for(left);
  }
}


// Marks one subscriber (reached by the edge at `at`, of those up to `end`)
// for mark_each. With `kRoom` the queues have room made
// ahead, and the walk from a memo whose single subscriber is no memo and
// has no subscribers of its own is done in place: that subscriber is marked
// as the walk would mark it.
template <bool kRoom>
[[gnu::always_inline]] inline void mark_one(ReactiveRuntime& rt, ReactiveNode* nodes, const Edge* at,
                                            const Edge* end, MarkAppends& appends, std::optional<Queue>& walked,
                                            uint32_t& settled) {
  const Edge e = *at;
  // How many subscribers come after this one: room for their appends.
  auto left = [at, end] { return static_cast<size_t>(end - at - 1); };
  ReactiveNode& sn = nodes[e.node];
  if constexpr (kRoom) {
    const uint64_t head = detail::head_of(sn);
    const uint64_t key = head & kMarkKeyMask;
    if (key == kCleanPlainEffect) {
      if (!edge_counts(e, sn)) return;
      *appends.effects++ = e.node;
      detail::change_state_by_head<NodeState::Clean, NodeState::Dirty>(sn, head);
      return;
    }
    if ((key & ~kHeadSubscribers) == kCleanMemo) {
      if (!edge_counts(e, sn)) return;
      *appends.memos++ = e.node;
      if (key != kCleanMemo) mark_below<kRoom>(rt, nodes, e, true, left(), appends, walked, settled);
      sn.state = NodeState::Dirty;
      return;
    }
  }
  if (!markable(e, sn)) return;
  if (detail::unmarked(sn)) {
    const bool memo = sn.kind == NodeKind::Memo;
    if constexpr (kRoom) {
      if (memo) {
        *appends.memos++ = e.node;
      } else {
        appends.append_effect(rt, e.node, sn.kind);
      }
    } else {
      enqueue(rt, e.node, sn.kind);
    }
    sn.stale = 0;
    if ((sn.links & kLinkSubscribers) != 0) mark_below<kRoom>(rt, nodes, e, memo, left(), appends, walked, settled);
  }
  sn.state = NodeState::Dirty;
}

// mark_subscribers' pass over the subscribers of a node, asking for each
// subscriber's line well ahead when the list is wide (`kWide`). The memos
// the walks reach collect in `walked`, taken at the first walk.
template <bool kWide, bool kRoom>
[[gnu::always_inline]] inline void mark_each(ReactiveRuntime& rt, const Edge* edges, uint32_t count,
                                             std::optional<Queue>& walked) {
  // Marking makes no node, so the arena stays where it is.
  ReactiveNode* const nodes = rt.nodes.data();
  MarkAppends appends;
  if constexpr (kRoom) appends.make_room(rt, count);
  uint32_t settled = kNone;
  const Edge* const end = edges + count;
  const Edge* e = edges;
  if constexpr (kWide) {
    for (; e + kFarAheadMarking < end; ++e) {
      __builtin_prefetch(&nodes[e[kFarAheadMarking].node], 1);
      mark_one<kRoom>(rt, nodes, e, end, appends, walked, settled);
    }
  }
  for (; e != end; ++e) mark_one<kRoom>(rt, nodes, e, end, appends, walked, settled);
  if constexpr (kRoom) appends.take_in(rt);
}

// mark_each appending by `enqueue`, for a batch that has not opened both
// queues (a batch of effects alone opens no memo queue).
template <bool kWide>
[[gnu::noinline]] void mark_each_enqueueing(ReactiveRuntime& rt, const Edge* edges, uint32_t count,
                                            std::optional<Queue>& walked) {
  mark_each<kWide, false>(rt, edges, count, walked);
}
}  // namespace

namespace {
// Appends the memos a marking walk reached to the memo queue, in the order
// the walk reached them, and gives their list back.
void queue_walked(ReactiveRuntime& rt, Queue walked) {
  if (!walked.empty()) {
    if (!rt.memo_queue) rt.memo_queue = take_spare(rt);
    rt.memo_queue->append(walked.begin(), walked.end());
  }
  recycle(rt, std::move(walked));
}
}  // namespace

void mark_subscribers(uint32_t n) {
  ReactiveRuntime& rt = current_runtime();
  // No user code runs while marking: the list stays where it is.
  const EdgeList& subs = rt.cold(n).subscribers;
  const Edge* const edges = subs.data();
  const uint32_t count = subs.size();
  // One pass over the subscribers, each walk made when its node is met, so
  // effects queue in the order of a plain depth-first walk. The memos among
  // the subscribers still run before everything the walks reach: the memos
  // a walk reaches wait in a list of their own and join the memo queue
  // behind the direct ones at the end. A memo that reads several of them (a
  // diamond's sum) then starts once they are all up to date, instead of
  // pulling each of them from inside its own run.
  std::optional<Queue> walked;
  const bool wide = count > kWideWave;
  if (!rt.memo_queue || !rt.effect_queue) [[unlikely]] {
    if (wide) {
      mark_each_enqueueing<true>(rt, edges, count, walked);
    } else {
      mark_each_enqueueing<false>(rt, edges, count, walked);
    }
  } else if (wide) {
    mark_each<true, true>(rt, edges, count, walked);
  } else {
    mark_each<false, true>(rt, edges, count, walked);
  }
  if (walked) queue_walked(rt, std::move(*walked));
}

void mark_descendants(uint32_t n) {
  ReactiveRuntime& rt = current_runtime();
  uint32_t settled = kNone;
  if (!walk_would_mark(rt.nodes.data(), rt.cold(n), settled)) return;
  Queue walked = take_spare(rt);
  walk_descendants(rt, n, walked);
  queue_walked(rt, std::move(walked));
}

void queue_memo(uint32_t index) { enqueue(current_runtime(), index, NodeKind::Memo); }

void queue_effect(uint32_t index) { enqueue(current_runtime(), index, NodeKind::Effect); }

void set_value(ReactiveHandle h, ValueRef value) {
  ReactiveRuntime& rt = current_runtime();
  if (!alive_at(rt, h)) return;
  store_and_notify(h.index, std::move(value));
}

std::expected<ValueRef, Failure> take_value(ReactiveHandle h) {
  ReactiveRuntime& rt = current_runtime();
  if (!alive_at(rt, h)) return std::unexpected(dead_handle_failure("a signal"));
  return std::exchange(rt.nodes[h.index].value, nullptr);
}

// ---------------------------------------------------------------------------
// Batches and the flush

BatchToken open_batch(bool skip_memo_queue) {
  ReactiveRuntime& rt = current_runtime();
  if (rt.memo_queue) return 2;
  if (!skip_memo_queue) swap_memo_queue();
  BatchToken token = 1;
  if (!rt.effect_queue) {
    swap_effect_queue();
    token = 0;
  }
  ++rt.epoch;
  return token;
}

BatchToken begin_batch() { return open_batch(false); }

void end_batch(BatchToken token) {
  if (token != 2) flush_batch(token);
}

void swap_memo_queue() {
  ReactiveRuntime& rt = current_runtime();
  swap_queue(rt, rt.memo_queue);
}

void swap_effect_queue() {
  ReactiveRuntime& rt = current_runtime();
  swap_queue(rt, rt.effect_queue);
  rt.effect_queue_first_pass = 0;
}

namespace {
// Each half of a slot is a cache line: its address is one shift of its index.
static_assert(sizeof(ReactiveNode) == 64 && sizeof(ColdSlot) == 64);

// Fields of a node's head (`reactive::detail::head_of`).
static_assert(offsetof(ReactiveNode, disposed) == 2 && offsetof(ReactiveNode, invalid) == 3);
using detail::head_of;
using detail::kHeadState;
constexpr uint64_t kHeadDisposed = uint64_t{0xFF} << 16;
constexpr uint64_t kHeadInvalidStale = uint64_t{0xFFFF} << 24;
constexpr uint64_t kHeadLinks = uint64_t{kLinkOwner | kLinkOwns | kLinkDirect} << 48;

// Makes node n the observer, owner and current computation of a run that
// starts.
[[gnu::always_inline]] inline void make_running(ReactiveRuntime& rt, uint32_t n) {
  rt.observer = n;
  rt.owner = n;
  rt.current = n;
}

// Whether the flush runs a queued node itself: dirty, not disposed, neither
// invalid nor stale (so that the run need not clear them), with a typed
// closure (only computations have one) and neither owner nor anything to
// clean (`kLinkOwns`).
[[gnu::always_inline]] inline bool direct_from_flush(uint64_t head) {
  return (head & (kHeadState | kHeadDisposed | kHeadInvalidStale | kHeadLinks)) ==
         ((uint64_t{static_cast<uint8_t>(NodeState::Dirty)} << 8) | (uint64_t{kLinkDirect} << 48));
}

// The frame for the runs a flush loop starts itself: what every such run
// shares is set once, the rest by each run. A loop at the top (nothing
// current) keeps only the markers' indices, and its runs end with the
// checks folded; any other keeps them as a run saves them, and its runs end
// the general way. Every run puts the observer, owner and current
// computation back at its end, so what the loop found at its start holds at
// each of its steps; but an effect's run that a loop at the top ends itself
// leaves them to the loop's next run, which sets all three as it starts
// (`end_effect_run`). The loop puts them back before any other step, and as
// it stops.
struct LoopFrame {
  ReactiveRuntime& rt;
  RunFrame frame;
  explicit LoopFrame(ReactiveRuntime& runtime) : rt(runtime) {
    frame.outer_cursor = kNotRunning;
    keep_markers(rt, frame, markers_at_top(rt));
    frame.loop_puts_back = frame.from_top;
  }
  LoopFrame(const LoopFrame&) = delete;
  LoopFrame& operator=(const LoopFrame&) = delete;
  ~LoopFrame() { put_back(rt, frame); }

  // Puts back what a loop at the top found (any other loop's runs put back
  // their own).
  [[gnu::always_inline]] static void put_back(ReactiveRuntime& rt, const RunFrame& frame) {
    if (frame.from_top) detail::put_back_markers(rt, frame);
  }
};

// The end of an effect's run that a flush loop started and the closure
// answered (see `reactive::detail::end_run_fast`): at the top, with every edge read
// again and the node still the current computation, the run ends here and
// leaves the observer, owner and current computation to the loop (see
// `LoopFrame`); any other end puts them back the general way.
[[gnu::always_inline]] inline void end_effect_run(ReactiveRuntime& rt, RunFrame& frame) {
  StoreStep unused;
  if (!detail::end_run_fast<false, true>(rt, frame, unused)) [[unlikely]]
    (void)detail::finish_run(frame, nullptr);
}

// `end_effect_run` for a loop known to be at the top (`kTop`): answers
// false, having changed nothing, when the end is not the common one.
[[gnu::always_inline]] inline bool end_effect_run_at_top(ReactiveRuntime& rt, const RunFrame& frame) {
  const uint32_t n = frame.node;
  if (rt.current != n) return false;
  ReactiveNode& node = rt.nodes[n];
  if (node.read_cursor < node.sources.size()) return false;
  node.read_cursor = kNotRunning;
  // An effect's verified epoch is looked at only by a walk up the owner
  // links of a node it owns (`update_node`: an owner that ran in this epoch
  // ends the walk). The loop runs an effect itself only with no owner and
  // nothing owned as the run starts, so one that owns nothing as it ends
  // leaves no node to walk through it, and its epoch is not kept (a node
  // given to it as its owner later in the same epoch, while it is pending
  // again, then waits for its run, as under any pending owner). A run of
  // the node nested in this one gave it a new stamp, and its own epoch.
  if ((node.links & kLinkOwns) != 0 && node.run_stamp == frame.stamp) node.verified_at = frame.epoch + 1;
  return true;
}

// run_node for a queued node that `direct_from_flush` takes (its head is
// `head`), with no run of its own in progress and nothing current: what
// run_node would check is known here, so the run starts at once. `kTop`
// says that the loop is at the top (its frame's `from_top`).
template <bool kTop>
[[gnu::always_inline]] inline void run_direct_from_flush(ReactiveRuntime& rt, uint32_t n, ReactiveNode& node,
                                                         uint64_t head, RunFrame& frame) {
  frame.node = n;
  frame.generation = node.generation;
  node.read_cursor = 0;
  // Dirty, as `direct_from_flush` found it.
  detail::change_state_by_head<NodeState::Dirty, NodeState::Clean>(node, head);
  frame.epoch = rt.epoch;
  auto* direct = static_cast<DirectCompute*>(node.compute.get());
  frame.compute = direct;
  make_running(rt, n);
  frame.stamp = ++node.run_stamp;
  if (direct->direct(*direct, frame)) return;
  if constexpr (kTop) {
    if (end_effect_run_at_top(rt, frame)) [[likely]]
      return;
    (void)detail::finish_run(frame, nullptr);
  } else {
    end_effect_run(rt, frame);
  }
}

// update_node for a queued node: a dirty computation with no owner runs at
// once, anything else takes the whole of update_node.
template <bool kTop = false>
[[gnu::always_inline]] inline void update_queued(ReactiveRuntime& rt, uint32_t n, RunFrame& frame) {
  ReactiveNode& node = rt.nodes[n];
  const uint64_t head = head_of(node);
  if (direct_from_flush(head) && node.read_cursor == kNotRunning) [[likely]] {
    run_direct_from_flush<kTop>(rt, n, node, head, frame);
    return;
  }
  LoopFrame::put_back(rt, frame);
  if (node.state == NodeState::Dirty && (node.links & kLinkOwner) == 0 && !node.disposed &&
      node.is_computation()) {
    run_node(n);
  } else {
    update_node(n);
  }
}

// Whether `count` more updates keep the flush under the runaway limit. A
// loop that knows how many it will run counts them all before it starts
// when they fit, so that its steps need not count. The flush as a whole
// still runs at most the limit's number: the updates that nested flushes
// run meanwhile count their own, against a count that holds the loop's
// already. So a runaway may be stopped up to a loop's width early, and a
// loop counted ahead finishes its steps when a nested flush (a pull that
// set its queue aside) trips the guard; the next loop stops. Near the
// limit a loop counts each step, so the guard stops it exactly there.
[[gnu::always_inline]] inline bool fits_under_guard(const ReactiveRuntime& rt, size_t count) {
  return count <= kRunawayLimit && rt.run_counter + count <= kRunawayLimit;
}

// One step of an effect pass: the node, unless `kOnly` (0 or 1) leaves out
// its kind, with the runaway guard's count unless the pass counted ahead
// (`kCounted`). Answers whether it left the node out.
template <int kOnly, bool kCounted, bool kTop>
[[gnu::always_inline]] inline bool effect_step(ReactiveRuntime& rt, uint32_t n, RunFrame& frame) {
  if constexpr (kOnly >= 0) {
    if ((rt.nodes[n].kind == NodeKind::Effect) != (kOnly == 1)) return true;
  }
  if (kCounted || count_update(rt)) [[likely]] {
    update_queued<kTop>(rt, n, frame);
  } else {
    LoopFrame::put_back(rt, frame);
    trip_guard(rt);
  }
  return false;
}

template <bool kWide, int kOnly, bool kCounted, bool kTop>
[[gnu::always_inline]] inline size_t effect_steps(ReactiveRuntime& rt, const Queue& q, RunFrame& frame) {
  // The queue was taken for the pass: nothing else reaches it, so its
  // entries stay where they are.
  const uint32_t* at = q.begin();
  const uint32_t* const end = q.end();
  size_t left_out = 0;
  if constexpr (kWide) {
    if (q.size() > kFarAhead) {
      for (const uint32_t* const asked = end - kFarAhead; at != asked; ++at) {
        prefetch_queued(rt, at);
        left_out += effect_step<kOnly, kCounted, kTop>(rt, *at, frame);
      }
    }
  }
  for (; at != end; ++at) left_out += effect_step<kOnly, kCounted, kTop>(rt, *at, frame);
  return left_out;
}

// One pass of the flush over a taken effect queue: every node, or with
// `kOnly` set, those whose kind-is-effect matches it. A wave wider than the
// caches asks for its nodes ahead of their runs (`kWide`). A pass counts
// its whole queue ahead when it fits, and gives back the count of the nodes
// it left out once it is over. `kTop` says that the loop is at the top.
template <bool kWide, int kOnly, bool kTop>
void run_effect_pass(ReactiveRuntime& rt, const Queue& q, RunFrame& frame) {
  const size_t count = q.size();
  if (fits_under_guard(rt, count)) {
    rt.run_counter += count;
    rt.run_counter -= effect_steps<kWide, kOnly, true, kTop>(rt, q, frame);
  } else {
    effect_steps<kWide, kOnly, false, kTop>(rt, q, frame);
  }
}

template <bool kWide, bool kTop>
void run_effect_pass(ReactiveRuntime& rt, const Queue& q, int only, RunFrame& frame) {
  if (only < 0) {
    run_effect_pass<kWide, -1, kTop>(rt, q, frame);
  } else if (only == 0) {
    run_effect_pass<kWide, 0, kTop>(rt, q, frame);
  } else {
    run_effect_pass<kWide, 1, kTop>(rt, q, frame);
  }
}

template <bool kWide>
void run_effect_pass(ReactiveRuntime& rt, const Queue& q, int only) {
  LoopFrame loop(rt);
  if (loop.frame.from_top) {
    run_effect_pass<kWide, true>(rt, q, only, loop.frame);
  } else {
    run_effect_pass<kWide, false>(rt, q, only, loop.frame);
  }
}
}  // namespace

namespace {
// Updates the memo queue's entries from `from` up to `end`, or until the
// queue is taken, and leaves `from` where it stopped; answers whether the
// runaway guard stopped them. A wide wave asks for nodes ahead while there
// are that many before `end`. With `kCounted` the stretch was counted
// ahead, and the caller gives back the count of what it did not reach.
template <bool kWide, bool kCounted>
bool drain_stretch(ReactiveRuntime& rt, size_t& from, size_t end, RunFrame& frame) {
  // The position in a register of its own while the updates run.
  size_t i = from;
  bool tripped = false;
  for (; i < end && rt.memo_queue; ++i) {
    const Queue& q = *rt.memo_queue;
    if constexpr (kWide) {
      if (i + kFarAhead < end) prefetch_queued(rt, q, i);
    }
    if (!kCounted && !count_update(rt)) [[unlikely]] {
      LoopFrame::put_back(rt, frame);
      trip_guard(rt);
      tripped = true;
      break;
    }
    update_queued(rt, q[i], frame);
  }
  from = i;
  return tripped;
}

template <bool kWide>
bool drain_stretch(ReactiveRuntime& rt, size_t& from, size_t end, RunFrame& frame) {
  if (!fits_under_guard(rt, end - from)) return drain_stretch<kWide, false>(rt, from, end, frame);
  rt.run_counter += end - from;
  drain_stretch<kWide, true>(rt, from, end, frame);
  // `from` is where the stretch stopped: what lies beyond it did not run.
  rt.run_counter -= end - from;
  return false;
}
}  // namespace

void drain_memo_queue() {
  ReactiveRuntime& rt = current_runtime();
  LoopFrame loop(rt);
  // Updates append to the queue and may move its buffer, or take it, but
  // never shorten it (a pull sets it aside and puts it back as it was): the
  // queue is looked up every step, its length each time the loop reaches
  // the end it knew.
  size_t i = 0;
  bool tripped = false;
  while (!tripped && rt.memo_queue && i < rt.memo_queue->size()) {
    const size_t end = rt.memo_queue->size();
    tripped = end > kWideWave ? drain_stretch<true>(rt, i, end, loop.frame)
                              : drain_stretch<false>(rt, i, end, loop.frame);
  }
  if (rt.memo_queue) recycle(rt, std::move(*take(rt.memo_queue)));
}

void flush_batch(BatchToken token) {
  ReactiveRuntime& rt = current_runtime();
  drain_memo_queue();
  if (token != 0) return;
  for (;;) {
    std::optional<Queue> taken = take(rt.effect_queue);
    if (!taken) break;
    if (taken->empty()) {
      recycle(rt, std::move(*taken));
      break;
    }
    const bool two_passes = rt.effect_queue_first_pass != 0;
    swap_memo_queue();
    swap_effect_queue();
    ++rt.epoch;
    // Memos and render effects first, then effects, each in queue order.
    const bool wide = taken->size() > kWideWave;
    for (int pass = two_passes ? 0 : 1; pass < 2; ++pass) {
      const int only = two_passes ? pass : -1;
      if (wide) {
        run_effect_pass<true>(rt, *taken, only);
      } else {
        run_effect_pass<false>(rt, *taken, only);
      }
    }
    recycle(rt, std::move(*taken));
    drain_memo_queue();
  }
  end_flush_count(rt);
}

void end_flush_count(ReactiveRuntime& rt) {
  if (rt.run_counter >= kRunawayLimit + 1) {
    for (ReactiveNode& n : rt.nodes) {
      if (n.is_computation() && !n.disposed && n.state != NodeState::Clean) n.stale = 1;
    }
  }
  rt.run_counter = 0;
}

void update_node(uint32_t n) {
  ReactiveRuntime& rt = current_runtime();
  {
    const ReactiveNode& node = rt.nodes[n];
    if (node.state == NodeState::Clean || node.disposed || !node.is_computation()) return;
    if (node.state == NodeState::Check) {
      check_sources(n, kNone);
      return;
    }
  }
  // Owners that are themselves pending run first: re-running an owner
  // disposes what it owns, which may make this run unnecessary. Most often
  // none is pending, and the node just runs.
  if ((rt.nodes[n].links & kLinkOwner) == 0) {
    run_node(n);
    return;
  }
  uint32_t m = rt.cold(n).owner;
  uint32_t mg = rt.cold(n).owner_generation;
  for (;;) {
    if (!alive_at(rt, m, mg)) {
      run_node(n);
      return;
    }
    const ReactiveNode& owner = rt.nodes[m];
    if (verified_since(owner, rt.epoch)) {
      run_node(n);
      return;
    }
    if (owner.is_computation() && owner.state != NodeState::Clean) break;
    mg = rt.cold(m).owner_generation;
    m = rt.cold(m).owner;
  }
  const uint32_t generation = rt.nodes[n].generation;
  OwnerChain chain;
  m = rt.cold(n).owner;
  mg = rt.cold(n).owner_generation;
  while (alive_at(rt, m, mg)) {
    const ReactiveNode& owner = rt.nodes[m];
    if (verified_since(owner, rt.epoch)) break;
    if (owner.is_computation() && owner.state != NodeState::Clean) chain.push({m, mg});
    mg = rt.cold(m).owner_generation;
    m = rt.cold(m).owner;
  }
  auto handle = [&rt, n](ReactiveHandle h) {
    if (!alive_at(rt, h) || rt.nodes[h.index].disposed) return;
    NodeState state = rt.nodes[h.index].state;
    if (state == NodeState::Dirty) {
      run_node(h.index);
    } else if (state == NodeState::Check) {
      refresh_check(rt, h.index, n);
    }
  };
  for (size_t i = chain.size(); i-- > 0;) handle(chain[i]);
  // The slot may hold a new node by now; only the one queued is run.
  handle({n, generation});
}

void check_sources(uint32_t n, uint32_t excluded) {
  ReactiveRuntime& rt = current_runtime();
  rt.nodes[n].state = NodeState::Clean;
  rt.nodes[n].stale = 0;
  uint32_t generation = rt.nodes[n].generation;
  for (uint32_t i = 0; alive_at(rt, n, generation) && i < counted_sources(rt.nodes[n]); ++i) {
    uint32_t s = rt.nodes[n].sources[i].node;
    if (rt.nodes[s].kind != NodeKind::Memo) continue;
    if (rt.nodes[s].state == NodeState::Check) check_sources(s, excluded);
    const ReactiveNode& source = rt.nodes[s];
    if (source.state == NodeState::Dirty && s != excluded && !verified_since(source, rt.epoch)) update_node(s);
  }
}

namespace {

// Makes node frame.node the observer, owner and current computation, saving
// what was (a run of the flush itself has nothing to save but the markers,
// which come back unchanged), and stamps the run.
[[gnu::always_inline]] inline void begin_run(ReactiveRuntime& rt, RunFrame& frame) {
  // A stale index past the arena takes the saving path, which keeps it as
  // it is, as does a run nested in a run of the same node.
  keep_markers(rt, frame, frame.outer_cursor == kNotRunning && markers_at_top(rt));
  const uint32_t n = frame.node;
  make_running(rt, n);
  frame.stamp = ++rt.nodes[n].run_stamp;
  rt.nodes[n].invalid = 0;
}

// Releases the parked closure `compute` (see run_node), when it is parked.
void release_retired(ReactiveRuntime& rt, Compute* compute) {
  std::vector<ComputeRef>& list = rt.retired_computes;
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i].get() != compute) continue;
    ComputeRef released = std::move(list[i]);
    list[i] = std::move(list.back());
    list.pop_back();
    return;  // `released` goes here; its destructor may re-enter
  }
}
}  // namespace

void run_node(uint32_t n) {
  ReactiveRuntime& rt = current_runtime();
  RunFrame frame;
  frame.node = n;
  frame.compute = nullptr;
  {
    ReactiveNode& node = rt.nodes[n];
    if (node.disposed || node.kind == NodeKind::Free) return;
    frame.generation = node.generation;
    node.invalid = 0;
    node.stale = 0;
    // From here on the edges of the previous run count as absent until this
    // run reads them again.
    frame.outer_cursor = node.read_cursor;
    node.read_cursor = 0;
  }
  if ((rt.nodes[n].links & kLinkOwns) == 0) {
    rt.nodes[n].state = NodeState::Clean;
  } else {
    clean_owned(rt, n, frame.generation);
    if (!alive_at(rt, n, frame.generation)) return;
  }

  frame.epoch = rt.epoch;
  // The closure is called without a reference of the run's own (that would
  // write to its line on every run): a disposal during the call parks it in
  // the retired list, and this run releases it afterwards. A run nested in a
  // run of the same node holds a reference, as the outer run releases it.
  Compute* const compute = rt.nodes[n].compute.get();
  if (compute == nullptr) {
    finish_reads(rt, n, frame.outer_cursor);
    return;
  }
  frame.compute = compute;
  if (frame.outer_cursor != kNotRunning) frame.nested_hold = rt.nodes[n].compute;
  // A typed closure calls its function, ends the run and stores in place.
  if ((rt.nodes[n].links & kLinkDirect) != 0) {
    auto* direct = static_cast<DirectCompute*>(compute);
    begin_run(rt, frame);
    if (!direct->direct(*direct, frame)) (void)detail::end_run(rt, frame, nullptr);
    return;
  }
  ValueRef previous = rt.nodes[n].value;
  begin_run(rt, frame);
  Computed result = compute->run(std::move(previous));
  const StoreStep step = detail::end_run(rt, frame, result ? nullptr : &result.error());
  if (step == StoreStep::None) return;
  if (step == StoreStep::Replace) {
    ValueRef old = std::exchange(rt.nodes[n].value, std::move(*result));
  } else {
    store_and_notify(n, std::move(*result));
  }
}

namespace detail {

StoreStep finish_run(RunFrame& frame, const Failure* failure) {
  ReactiveRuntime& rt = current_runtime();
  const uint32_t n = frame.node;
  const uint32_t generation = frame.generation;
  if (alive_at(rt, n, generation)) finish_reads(rt, n, frame.outer_cursor);
  if (failure != nullptr) record_failure(rt, *failure);
  if (!rt.retired_computes.empty() && frame.outer_cursor == kNotRunning) release_retired(rt, frame.compute);
  frame.nested_hold.reset();

  if (frame.from_top) {
    detail::put_back_markers(rt, frame);
  } else {
    rt.observer = restored(rt, saved_of(frame.observer, frame.observer_mark), kNone);
    rt.owner = restored(rt, saved_of(frame.owner, frame.owner_mark), kDetached);
    if (!real(rt, frame.current)) {
      rt.current = frame.current;
    } else {
      const ReactiveNode& c = rt.nodes[frame.current];
      bool alive = c.kind != NodeKind::Free && c.generation == frame.current_mark.generation && !c.disposed;
      rt.current = alive ? frame.current : kDetached;
    }
  }

  if (!alive_at(rt, n, generation) || rt.nodes[n].run_stamp != frame.stamp) return StoreStep::None;

  ReactiveNode& node = rt.nodes[n];
  if (failure == nullptr) {
    if (node.disposed || verified_since(node, frame.epoch + 1)) return StoreStep::None;
    const bool first_run = node.verified_at == kNeverVerified;
    node.verified_at = frame.epoch + 1;
    node.invalid = 0;
    return first_run || node.kind != NodeKind::Memo ? StoreStep::Replace : StoreStep::Compare;
  }

  // No result: a memo keeps its previous value but loses what this run made,
  // and runs again at its next read.
  if (node.kind == NodeKind::Memo) {
    SmallList<uint32_t> made = std::move(rt.cold(n).children);
    rt.cold(n).children.clear();
    for (uint32_t child : made) {
      if (alive_at(rt, n, generation)) dispose_child(rt, n, child);
    }
  }
  if (!alive_at(rt, n, generation) || rt.nodes[n].run_stamp != frame.stamp) return StoreStep::None;
  ReactiveNode& after = rt.nodes[n];
  if (after.kind == NodeKind::Memo && !after.disposed) after.invalid = 1;
  after.verified_at = frame.epoch + 1;
  return StoreStep::None;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Scope guards

ObserverGuard suspend_observer() {
  ReactiveRuntime& rt = current_runtime();
  ObserverGuard guard{save(rt, rt.observer)};
  rt.observer = kNone;
  return guard;
}

void restore_observer(const ObserverGuard& guard) {
  ReactiveRuntime& rt = current_runtime();
  rt.observer = restored(rt, guard.observer, kNone);
}

OwnerGuard push_owner(uint32_t index) {
  ReactiveRuntime& rt = current_runtime();
  OwnerGuard guard{save(rt, rt.owner), save(rt, rt.observer)};
  rt.owner = index;
  rt.observer = kNone;
  return guard;
}

void pop_owner(const OwnerGuard& guard) {
  ReactiveRuntime& rt = current_runtime();
  rt.owner = restored(rt, guard.owner, kDetached);
  rt.observer = restored(rt, guard.observer, kNone);
}

NewOwnerGuard enter_new_owner() {
  ReactiveRuntime& rt = current_runtime();
  NewOwnerGuard guard;
  uint32_t owner = create_owner();
  guard.new_owner = owner == kDetached ? OptionalHandle::detached()
                                       : OptionalHandle::of({owner, rt.nodes[owner].generation});
  guard.owner_guard = push_owner(owner);
  guard.token = open_batch(true);
  guard.armed = true;
  return guard;
}

void leave_new_owner(NewOwnerGuard& guard) {
  end_batch(guard.token);
  pop_owner(guard.owner_guard);
  ReactiveRuntime& rt = current_runtime();
  if (guard.armed && guard.new_owner.present() && alive_at(rt, guard.new_owner.handle())) {
    ObserverGuard g = suspend_observer();
    dispose_node(guard.new_owner.index);
    restore_observer(g);
  }
  guard.armed = false;
}

namespace {
uint32_t resolve_owner(const ReactiveRuntime& rt, OptionalHandle owner) {
  if (!owner.present()) return kNone;
  return rt.live(owner.handle()) ? owner.index : kDetached;
}
}  // namespace

EnterOwnerGuard enter_owner(OptionalHandle owner) {
  ReactiveRuntime& rt = current_runtime();
  EnterOwnerGuard guard{save(rt, rt.owner)};
  rt.owner = resolve_owner(rt, owner);
  return guard;
}

void restore_owner(const EnterOwnerGuard& guard) {
  ReactiveRuntime& rt = current_runtime();
  rt.owner = restored(rt, guard.owner, kDetached);
}

OwnerBatchGuard enter_owner_batch(OptionalHandle owner) {
  ReactiveRuntime& rt = current_runtime();
  OwnerBatchGuard guard;
  guard.owner_guard = push_owner(resolve_owner(rt, owner));
  guard.token = open_batch(true);
  return guard;
}

void leave_owner_batch(const OwnerBatchGuard& guard) {
  end_batch(guard.token);
  pop_owner(guard.owner_guard);
}

}  // namespace qel_core::reactive
