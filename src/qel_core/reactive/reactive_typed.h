// Typed nodes and closures of the reactive runtime (reactive.h): a memo or
// signal of T keeps its T in its node's own cell, overwritten in place on
// each change and compared with T's own ==; a typed read answers the value
// where the node holds it, taking no reference; a typed closure is called
// through a plain function pointer with its record as the context, and ends
// its run and stores its result itself, answering no cell.
//
// Kept apart from reactive.h so that the header nearly every module includes
// stays as it is; the runtime (reactive.cpp) includes this one.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "qel_core/reactive/reactive.h"

namespace qel_core::reactive {

// ---------------------------------------------------------------------------
// Reads in place

namespace detail {
// The leading bytes of a node (kind, state, disposed, invalid) in one load:
// zero but for a memo's kind bit exactly when a read takes the value as it
// is by its state alone (a signal, or a clean valid memo, not disposed).
// Anything else goes the general way, which decides exactly.
static_assert(std::endian::native == std::endian::little);
static_assert(offsetof(ReactiveNode, kind) == 0 && offsetof(ReactiveNode, state) == 1 &&
              offsetof(ReactiveNode, disposed) == 2 && offsetof(ReactiveNode, invalid) == 3);
[[gnu::always_inline]] inline bool readable_by_head(const ReactiveNode& n) {
  uint32_t head;
  std::memcpy(&head, &n, sizeof(head));
  return (head & ~static_cast<uint32_t>(NodeKind::Memo)) == 0;
}

// The leading eight bytes of a node (kind, state, disposed, invalid, stale,
// equality, links) in one load.
static_assert(offsetof(ReactiveNode, stale) == 4 && offsetof(ReactiveNode, equality) == 5 &&
              offsetof(ReactiveNode, links) == 6);
[[gnu::always_inline]] inline uint64_t head_of(const ReactiveNode& n) {
  uint64_t head;
  std::memcpy(&head, &n, sizeof(head));
  return head;
}
inline constexpr uint64_t kHeadState = uint64_t{0xFF} << 8;

// Changes a node's state from `kFrom` to `kTo` by a store of its whole head
// (`head`, as just loaded, with nothing written to the node since: so in
// state `kFrom`). The flush's look at a queued node and a read's test of a
// node load the head, or its first four bytes, soon after a state change. A
// load that a store in flight contains takes its value from that store, but
// a load wider than the store waits until the store has reached the cache:
// on a chain of memos, where each memo's end makes the next one dirty just
// before the flush looks at it, a store of the state byte alone cost about a
// tenth of the chain's time.
template <NodeState kFrom, NodeState kTo>
[[gnu::always_inline]] inline void change_state_by_head(ReactiveNode& n, uint64_t head) {
  head ^= uint64_t{static_cast<uint8_t>(kFrom) ^ static_cast<uint8_t>(kTo)} << 8;
  std::memcpy(static_cast<void*>(&n), &head, sizeof(head));
}

// Whether an index names a slot of the arena.
[[gnu::always_inline]] inline bool in_arena(const ReactiveRuntime& rt, uint32_t index) {
  return index < rt.nodes.size();
}

// `record_readable` is `record_read` for a node that the read found readable
// as it is, so not being disposed. The observer's own disposal needs no test
// either: a disposal unlinks the node's sources before any user code runs,
// and a disposed node gains no edge, so a disposed observer never finds an
// edge at its cursor and goes the general way, which leaves it alone.
// `read_at_cursor` is its common case alone: no observer, or the observer's
// edge at its cursor; false when the edge must be linked.
[[gnu::always_inline]] inline bool read_at_cursor(ReactiveRuntime& rt, uint32_t index) {
  const uint32_t o = rt.observer;
  if (!in_arena(rt, o)) return true;
  ReactiveNode& obs = rt.nodes[o];
  const uint32_t c = obs.read_cursor;
  if (c < obs.sources.size() && obs.sources[c].node == index) [[likely]] {
    obs.read_cursor = c + 1;
    return true;
  }
  return false;
}
[[gnu::always_inline]] inline void record_readable(ReactiveRuntime& rt, uint32_t index) {
  if (!read_at_cursor(rt, index)) [[unlikely]]
    link_read(rt, index);
}

// The cell of T of a signal or an up-to-date memo that a read takes as it
// is (alive, not disposed, clean and valid); null for anything else.
template <class T>
[[gnu::always_inline]] inline const Boxed<T>* readable_cell(const ReactiveRuntime* rt, uint32_t index,
                                                            uint32_t generation) {
  if (rt == nullptr || !in_arena(*rt, index)) [[unlikely]]
    return nullptr;
  const ReactiveNode& n = rt->nodes[index];
  if (n.generation != generation || !readable_by_head(n)) [[unlikely]]
    return nullptr;
  const ValueBox* box = n.value.get();
  if (box == nullptr || !box->holds<T>()) [[unlikely]]
    return nullptr;
  return static_cast<const Boxed<T>*>(box);
}

// The common case of a typed read: the value of a signal or an up-to-date
// memo of T, read where its cell holds it, with no reference taken and the
// type checked once; null when the read needs the general path.
template <class T>
[[gnu::always_inline]] inline const T* typed_value(ReactiveHandle h, bool tracked) {
  // The handle's halves taken from the register it comes in (split field
  // by field, the compiler goes through memory).
  const uint64_t packed = std::bit_cast<uint64_t>(h);
  const uint32_t index = static_cast<uint32_t>(packed);
  const uint32_t generation = static_cast<uint32_t>(packed >> 32);
  const Boxed<T>* box = readable_cell<T>(t_runtime, index, generation);
  if (box == nullptr) [[unlikely]]
    return nullptr;
  // An edge to link goes the general way too: with no call left on it, the
  // common path needs no frame.
  if (tracked && !read_at_cursor(*t_runtime, index)) [[unlikely]]
    return nullptr;
  return &box->value;
}
}  // namespace detail

// Typed read of the value where the node holds it, taking no reference: the
// pointer stays valid until the node is next written, run or disposed. A
// read that brings a memo up to date and thereby disposes it fails as a read
// of a dead handle (nothing holds the value any more).
namespace detail {
template <class T>
// Cold, so that the common path of a read keeps no frame for it.
[[gnu::noinline, gnu::cold]] std::expected<const T*, Failure> get_ref_slow(ReactiveHandle h, std::string_view what,
                                                                         bool tracked) {
  // A read the common path left for its edge alone (an observer's first
  // read of the node, or one in another order): the edge is linked, which
  // runs no user code, and the value is where it was.
  if (tracked) {
    if (const Boxed<T>* box = readable_cell<T>(t_runtime, h.index, h.generation)) {
      link_read(*t_runtime, h.index);
      return &box->value;
    }
  }
  auto v = read_typed(h.index, h.generation, what, tracked, type_id<T>());
  if (!v) return std::unexpected(std::move(v.error()));
  const ReactiveRuntime& rt = current_runtime();
  if (!rt.alive(h) || rt.nodes[h.index].value.get() != v->get()) return std::unexpected(dead_handle_failure(what));
  return value_as<T>(*v);
}
}  // namespace detail

template <class T>
[[gnu::always_inline]] inline std::expected<const T*, Failure> get_ref(ReactiveHandle h,
                                                                      std::string_view what = "a signal",
                                                                      bool tracked = true) {
  if (const T* value = detail::typed_value<T>(h, tracked)) [[likely]]
    return value;
  return detail::get_ref_slow<T>(h, what, tracked);
}

// A tracked read's cell without a reference, when the read needs nothing
// else (a signal, or an up-to-date memo, with a value): valid until the node
// is next written, run or disposed. Null otherwise: the caller then reads
// with `track_and_get`.
inline const ValueBox* track_and_peek(uint32_t index) {
  ReactiveRuntime& rt = current_runtime();
  const ReactiveNode& n = rt.nodes[index];
  if (!detail::readable_as_is(n) || !n.value) return nullptr;
  detail::record_readable(rt, index);
  return n.value.get();
}

// ---------------------------------------------------------------------------
// Typed computations

// What the end of a run leaves to do with its result.
enum class StoreStep : uint8_t {
  None = 0,     // nothing: no result, or the node was disposed, ran again or was confirmed meanwhile
  Replace = 1,  // its first finished run, or an effect's: stored without comparing
  Compare = 2,  // a memo's later run: stored and notified when the equality says it changed
};

// What a run keeps from its start to its end.
// Every field but the held closure is set by the run that makes it.
struct RunFrame {
  uint32_t node;
  uint32_t generation;
  // The read cursor of a run of the same node that this run interrupted.
  uint32_t outer_cursor;
  // Started by the flush itself, or with no observer, owner or computation
  // current and no run of the same node interrupted: only the marks'
  // indices are kept then.
  bool from_top;
  // Set by a flush loop at the top (see `LoopFrame` in reactive.cpp), which
  // puts the observer, owner and current computation back itself before
  // any step it does not run itself: a scalar memo's run that ends the
  // common way and stores in place then leaves them as the run set them.
  bool loop_puts_back = false;
  uint64_t epoch;
  uint64_t stamp;
  // The observer, owner and current computation the run replaced, set when
  // the run starts (so left unset here): their indices side by side, as the
  // runtime holds them, so that a run puts all three back in two moves; a
  // run that saved them (not from the top) keeps their generations and run
  // stamps, as `SavedNode`s hold them, apart.
  uint32_t observer;
  uint32_t owner;
  uint32_t current;
  struct Mark {
    uint32_t generation;
    uint64_t run_stamp;
  };
  Mark observer_mark;
  Mark owner_mark;
  Mark current_mark;
  Compute* compute;
  // A run nested in a run of the same node holds its closure. Optional, so
  // that the frames of other runs end without a release to call.
  std::optional<ComputeRef> nested_hold;
};

// Bit of a node's `links` byte: its closure is a `DirectCompute`, whose
// function the run calls in place of `Compute::run`. The closure sets it on
// its node at its first run.
inline constexpr uint8_t kLinkDirect = 8;

// Bit of a node's `links` byte: the node's equality is `equal_as<T>` of the
// T of its typed memo closure, with no stateful check (`create_typed_memo`
// sets it as it makes the node), so that the store of a result need not look
// at the equality's fields in the cold half. `set_equality` and
// `set_equality_check` clear it; a clear bit only sends the store the
// general way, which decides by the fields themselves.
inline constexpr uint8_t kLinkOwnEquality = 16;

// Gives a node another equality: its mode and, for `Equality::Custom`, its
// function (clearing the bit above).
void set_equality(uint32_t index, Equality mode, EqualityFn fn);

// A closure that runs without the virtual call, answering no cell: `direct`
// calls the closure's function with the record as its context. A memo's
// ends the run and stores its value in place itself, as does an effect's
// whose closure failed, and answers true; an effect's whose closure
// answered answers false, leaving the end of the run (`reactive::detail::end_run`)
// to its caller.
class DirectCompute : public Compute {
 public:
  using Run = bool (*)(DirectCompute& self, RunFrame& frame);
  const Run direct;

  // Made and dropped with computations: from the cells' block lists (the
  // virtual destructor gives the delete the closure's own size).
  static void* operator new(size_t size) { return detail::box_alloc(size); }
  static void operator delete(void* p, size_t size) noexcept { detail::box_free(p, size); }

 protected:
  explicit DirectCompute(Run run) : direct(run) {}
  // Called at the start of `Compute::run`, which a node's first run takes:
  // the node's later runs take `direct`.
  static void mark_direct() {
    ReactiveRuntime* rt = detail::t_runtime;
    if (rt != nullptr && rt->current < rt->nodes.size()) rt->nodes[rt->current].links |= kLinkDirect;
  }
};

namespace detail {
// Puts back the observer, owner and current computation that a run started
// at the top (`from_top`) found: markers, kept as they were.
[[gnu::always_inline]] inline void put_back_markers(ReactiveRuntime& rt, const RunFrame& frame) {
  rt.observer = frame.observer;
  rt.owner = frame.owner;
  rt.current = frame.current;
}

// Ends a run after its closure was called (`failure` when it answered one):
// the edges it did not read again go, a failure is recorded, the observer,
// owner and current computation come back, and the node's verified epoch
// is set. Answers what is left to do with the result.
StoreStep finish_run(RunFrame& frame, const Failure* failure);

// The common end of a run, with its checks folded: a run started at the top
// (`from_top`, so not nested in a run of the same node), with a result,
// every edge read again, and its node still the current computation. That
// last one says the node is alive with its generation and not disposed: a
// disposal of the current computation makes the current one the detached
// marker, and a run that ends puts back only a node that is still itself.
// So its closure is not parked either: only the disposal of a running node
// parks the node's closure. Answers false, having changed nothing, for any
// other end. `kRanBefore` says that the node is a memo that has finished a
// run before (see `end_and_store_result`), so that this is not its first
// and its result is compared. With
// `kLeave` the observer, owner and current computation stay as the run set
// them, for a flush loop at the top that puts them back itself; with
// `kLeaveToLoop` they stay so when the frame's loop puts them back
// (`loop_puts_back`), and the caller puts them back before any step that
// may run user code or look at them (`put_back_left`).
template <bool kRanBefore = false, bool kLeave = false, bool kLeaveToLoop = false>
[[gnu::always_inline]] inline bool end_run_fast(ReactiveRuntime& rt, RunFrame& frame, StoreStep& step) {
  const uint32_t n = frame.node;
  if (!frame.from_top || rt.current != n) return false;
  ReactiveNode& node = rt.nodes[n];
  if (node.read_cursor < node.sources.size()) return false;
  node.read_cursor = kNotRunning;
  if constexpr (!kLeave) {
    if (!kLeaveToLoop || !frame.loop_puts_back) put_back_markers(rt, frame);
  }
  // A run of the node nested in this one gave it a new stamp. With none,
  // nothing confirmed the node meanwhile either: only a run's end sets its
  // verified epoch, and epochs only grow, so no later one can be there yet.
  // Nor did anything mark it invalid: only a failed end of one of its runs
  // does, and the run began with the mark clear (`run_node` clears it, and
  // the flush runs a node itself only without it).
  if (node.run_stamp != frame.stamp) {
    step = StoreStep::None;
    return true;
  }
  if constexpr (kRanBefore) {
    node.verified_at = frame.epoch + 1;
    // A memo's closure runs for its memo only. One disposed meanwhile holds
    // no cell any more, so the compare finds none and the store is the plain
    // one, with nothing to notify (its subscribers went with it), as any
    // store into a disposed node.
    step = StoreStep::Compare;
  } else {
    const bool first_run = node.verified_at == kNeverVerified;
    node.verified_at = frame.epoch + 1;
    step = first_run || node.kind != NodeKind::Memo ? StoreStep::Replace : StoreStep::Compare;
  }
  return true;
}

// Puts back the observer, owner and current computation that a run's end
// left to its loop (`end_run_fast` with `kLeaveToLoop`).
[[gnu::always_inline]] inline void put_back_left(ReactiveRuntime& rt, const RunFrame& frame) {
  if (frame.loop_puts_back) put_back_markers(rt, frame);
}

// Ends a run: the common end in place, any other through `finish_run`.
// `rt` is the current runtime.
[[gnu::always_inline]] inline StoreStep end_run(ReactiveRuntime& rt, RunFrame& frame, const Failure* failure) {
  StoreStep step;
  if (failure == nullptr && end_run_fast(rt, frame, step)) [[likely]]
    return step;
  return finish_run(frame, failure);
}

// Whether marking takes node sn again when it reaches it: clean, or stale
// (left pending by a runaway flush). Any other is marked already.
[[gnu::always_inline]] inline bool unmarked(const ReactiveNode& sn) {
  return sn.state == NodeState::Clean || sn.stale != 0;
}

// A node's state, disposed and stale bytes, by one load of the four bytes
// from its state on (state, disposed, invalid, stale); `kMarksOf<S>` is that
// of a node in state S, not disposed, not stale.
static_assert(offsetof(ReactiveNode, state) == 1 && offsetof(ReactiveNode, disposed) == 2 &&
              offsetof(ReactiveNode, stale) == 4);
[[gnu::always_inline]] inline uint32_t marks_of(const ReactiveNode& n) {
  uint32_t marks;
  std::memcpy(&marks, reinterpret_cast<const unsigned char*>(&n) + offsetof(ReactiveNode, state), sizeof(marks));
  return marks & 0xFF00FFFFu;
}
template <NodeState S>
inline constexpr uint32_t kMarksOf = static_cast<uint8_t>(S);

// Makes subscriber e of a changed node dirty when it is marked already (not
// clean, not stale, no walk pending), as marking would, and answers true;
// answers false when it needs the whole of `mark_subscribers`. A subscriber
// that is disposed, or running and not yet reading the node again, is
// passed over.
[[gnu::always_inline]] inline bool mark_marked(ReactiveRuntime& rt, Edge e) {
  ReactiveNode& sn = rt.nodes[e.node];
  // The common states told by one load: dirty already (a diamond's sum after
  // the first of its memos that changed), or to check (a chain's next memo),
  // not disposed and not stale.
  const uint32_t marks = marks_of(sn);
  if (marks == kMarksOf<NodeState::Dirty>) return true;
  if (marks == kMarksOf<NodeState::Check>) {
    // The flush looks at the node soon (a chain's next memo is the next in
    // its queue).
    if (e.twin < sn.read_cursor) change_state_by_head<NodeState::Check, NodeState::Dirty>(sn, head_of(sn));
    return true;
  }
  // Disposed, or clean or stale (unmarked): passed over, or left to marking.
  return sn.disposed || e.twin >= sn.read_cursor;
}

// `mark_marked` over the subscribers of n; answers false at the first one
// that needs the whole of `mark_subscribers`, which does the rest (setting
// dirty again what this made dirty changes nothing). A single subscriber
// (a chain's next memo, a diamond's sum) is taken without the loop.
[[gnu::always_inline]] inline bool mark_marked_subscribers(ReactiveRuntime& rt, uint32_t n) {
  const EdgeList& subs = rt.cold(n).subscribers;
  if (subs.size() == 1) return mark_marked(rt, subs[0]);
  for (const Edge& e : subs) {
    if (!mark_marked(rt, e)) return false;
  }
  return true;
}

// Puts a value of T into a node: in place when the node alone holds a cell
// of T, else into a new cell. Answers the displaced cell, which the caller
// releases once the node is consistent (its destructor may re-enter).
template <class T>
[[gnu::always_inline]] inline ValueRef put_value(ReactiveNode& node, T& value) {
  ValueBox* box = node.value.get();
  if constexpr (std::is_move_assignable_v<T>) {
    if (box != nullptr && node.value.use_count() == 1 && box->holds<T>()) {
      T& held = static_cast<Boxed<T>*>(box)->value;
      if constexpr (std::is_trivially_destructible_v<T>) {
        held = std::move(value);
        return nullptr;
      } else {
        // The old value's destructor may dispose the node: the cell is held
        // across the assignment.
        ValueRef hold = node.value;
        held = std::move(value);
        return hold;
      }
    }
  }
  return std::exchange(node.value, make_value<T>(std::move(value)));
}

// Tells node n's subscribers of its new value, which replaced one of T.
template <class T>
[[gnu::always_inline]] inline void notify_changed(ReactiveRuntime& rt, uint32_t n, uint32_t generation) {
  // A value that went without a destructor ran no user code: the node is
  // still alive, and inside a flush its subscribers most often only become
  // dirty (see notify_subscribers).
  if constexpr (std::is_trivially_destructible_v<T>) {
    if (rt.memo_queue && mark_marked_subscribers(rt, n)) return;
  }
  notify_subscribers(n, generation);
}

template <class T>
[[gnu::always_inline]] inline void commit_value(uint32_t n, uint32_t generation, T& value, bool notify) {
  ReactiveRuntime& rt = *t_runtime;
  ValueRef displaced = put_value<T>(rt.nodes[n], value);
  notify = notify && (rt.nodes[n].links & kLinkSubscribers) != 0;
  displaced.reset();
  if (notify) notify_changed<T>(rt, n, generation);
}

// Whether a node decides a change of its value by T's own == alone: custom
// equality by `equal_as<T>`, with no stateful check.
template <class T>
[[gnu::always_inline]] inline bool equal_by_own_eq(const ReactiveRuntime& rt, uint32_t n) {
  const ColdSlot& cold = rt.cold(n);
  return rt.nodes[n].equality == Equality::Custom && !cold.equality_check && cold.equality_fn == &equal_as<T>;
}

// Stores a typed run's result by `step` (see `store_result` for the common
// case), deciding a change as `store_and_notify` decides it for a new cell;
// a node whose equality is T's own == compares in place, any other custom
// equality is asked with the value in a cell on the stack. Nothing is
// allocated unless another holder shares the node's cell.
template <class T>
[[gnu::always_inline]] inline void store_result_any(const RunFrame& frame, StoreStep step, T& value) {
  const uint32_t n = frame.node;
  if (step == StoreStep::Compare) {
    const ReactiveNode& node = t_runtime->nodes[n];
    if (const ValueBox* old = node.value.get()) {
      if (node.equality == Equality::Custom) {
        if constexpr (std::equality_comparable<T>) {
          if (equal_by_own_eq<T>(*t_runtime, n)) {
            if (old->holds<T>()) [[likely]] {
              // The node's own cell, of T: compared and, when the node alone
              // holds it, overwritten without a second look at its type.
              T& held = static_cast<Boxed<T>*>(const_cast<ValueBox*>(old))->value;
              if (held == value) return;
              if constexpr (std::is_trivially_destructible_v<T> && std::is_move_assignable_v<T>) {
                // Looked up again: T's == is the type's own code.
                ReactiveRuntime& rt = *t_runtime;
                ReactiveNode& now = rt.nodes[n];
                if (now.value.get() == old && now.value.use_count() == 1) [[likely]] {
                  held = std::move(value);
                  if ((now.links & kLinkSubscribers) != 0) notify_changed<T>(rt, n, frame.generation);
                  return;
                }
              }
            }
            commit_value<T>(n, frame.generation, value, true);
            return;
          }
        }
        Boxed<T> probe(std::move(value));
        const WriteAnswer answer = check_custom_equality(n, frame.generation, probe);
        if (answer == WriteAnswer::Gone || answer == WriteAnswer::Equal) return;
        commit_value<T>(n, frame.generation, probe.value, true);
        return;
      }
      if (node.equality == Equality::Flag &&
          *static_cast<const uint8_t*>(old->data()) == *reinterpret_cast<const uint8_t*>(std::addressof(value)))
        return;
    }
  }
  commit_value<T>(n, frame.generation, value, step == StoreStep::Compare);
}

template <class T>
[[gnu::noinline]] void store_result_general(const RunFrame& frame, StoreStep step, T& value) {
  store_result_any<T>(frame, step, value);
}
// The same for a scalar, taken by value: a run whose common end stores in
// place then keeps its result in a register, its address never taken.
template <class T>
[[gnu::noinline]] void store_scalar_general(const RunFrame& frame, StoreStep step, T value) {
  store_result_any<T>(frame, step, value);
}

// `store_result_any`, with the common case of a scalar T in place: a later
// result of a memo equal by T's own ==, in the node's own cell that only
// the node holds. Each call it makes for a scalar is its last step, so a
// run that ends with it keeps nothing but its frame across calls.
// A scalar's store runs no user code and looks at no marker until it
// leaves the in-place case: the observer, owner and current computation
// that the end of the run left to its loop (`end_run_fast` with
// `kLeaveToLoop`) are put back only before the general steps.
template <class T>
[[gnu::always_inline]] inline void store_result(const RunFrame& frame, StoreStep step, T& value) {
  if constexpr (std::is_scalar_v<T>) {
    ReactiveRuntime& rt = *t_runtime;
    if (step == StoreStep::Compare) {
      const uint32_t n = frame.node;
      ReactiveNode& node = rt.nodes[n];
      ValueBox* const old = node.value.get();
      if (old != nullptr && (node.links & kLinkOwnEquality) != 0 && old->holds<T>() &&
          node.value.use_count() == 1) [[likely]] {
        T& held = static_cast<Boxed<T>*>(old)->value;
        if (held == value) return;
        held = value;
        if ((node.links & kLinkSubscribers) == 0) return;
        // A scalar has no destructor: inside a flush the subscribers most
        // often only become dirty (see `notify_changed`).
        if (rt.memo_queue && mark_marked_subscribers(rt, n)) return;
        put_back_left(rt, frame);
        notify_subscribers(n, frame.generation);
        return;
      }
    }
    put_back_left(rt, frame);
    store_scalar_general<T>(frame, step, value);
  } else {
    store_result_any<T>(frame, step, value);
  }
}

// The end of a typed run that `end_run_fast` does not take, and the store of
// its result (none after a failure: `finish_run` then answers no step).
template <class T>
[[gnu::noinline]] void end_and_store(RunFrame& frame, const Failure* failure, T* value) {
  const StoreStep step = finish_run(frame, failure);
  if (step != StoreStep::None) store_result_general<T>(frame, step, *value);
}
// The same for a scalar result (none after a failure), taken by value.
template <class T>
[[gnu::noinline]] void end_and_store_scalar(RunFrame& frame, const Failure* failure, T value) {
  end_and_store<T>(frame, failure, failure == nullptr ? &value : nullptr);
}

// Ends a typed memo's direct run and stores its result: the value, or the
// failure (value null). Every call is the last step, as in `store_result`.
// A direct run whose end is the common one is not its node's first: the
// first run goes through `Compute::run`, which marks the node direct as it
// starts, so a direct run that started with the node not running (the
// common end's `from_top`) started after the first run had ended, and every
// end of a run sets the verified epoch, or leaves it to the nested run of
// the node that did.
template <class T>
[[gnu::always_inline]] inline void end_and_store_result(RunFrame& frame, const Failure* failure, T* value) {
  StoreStep step;
  // A scalar's store puts back what the end left to the loop before any
  // step that needs it; any other store needs it put back at once.
  if (failure == nullptr && end_run_fast<true, false, std::is_scalar_v<T>>(*t_runtime, frame, step)) [[likely]] {
    if (step != StoreStep::None) store_result<T>(frame, step, *value);
  } else {
    if constexpr (std::is_scalar_v<T>) {
      end_and_store_scalar<T>(frame, failure, failure == nullptr ? *value : T{});
    } else {
      end_and_store<T>(frame, failure, value);
    }
  }
}

// Whether a type is a `std::expected`.
template <class A>
inline constexpr bool kIsExpected = false;
template <class V, class E>
inline constexpr bool kIsExpected<std::expected<V, E>> = true;
}  // namespace detail

// A memo's closure over a value type T. `f` answers a T or a
// `std::expected<T, Failure>`; it is called with the previous value (a
// `const T*`, null before the first) when it takes one, else with nothing.
template <class T, class F>
class TypedMemo final : public DirectCompute {
 public:
  explicit TypedMemo(F f) : DirectCompute(&run_direct), f_(std::move(f)) {}

  // The first run (and any run outside the direct path) answers a cell.
  Computed run(ValueRef previous) override {
    mark_direct();
    std::expected<T, Failure> result = call(value_as<T>(previous));
    if (!result) return std::unexpected(std::move(result.error()));
    return make_value<T>(std::move(*result));
  }

  const F& closure() const { return f_; }

 private:
  static constexpr bool kTakesPrevious = std::is_invocable_v<F&, const T*>;

  // What `f` answers, as a value (a copy of anything it answers by
  // reference, whose holder may not outlive the call): a value for a T, or
  // a `std::expected`.
  auto call([[maybe_unused]] const T* previous) {
    if constexpr (kTakesPrevious) {
      return f_(previous);
    } else {
      return f_();
    }
  }
  static constexpr bool kAnswersValue = !detail::kIsExpected<std::remove_cvref_t<decltype(
      std::declval<TypedMemo&>().call(nullptr))>>;

  static bool run_direct(DirectCompute& self, RunFrame& frame) {
    auto answer = [&]() {
      if constexpr (kTakesPrevious) {
        // Held for the call: the function may write or dispose its own node.
        ValueRef previous = detail::t_runtime->nodes[frame.node].value;
        return static_cast<TypedMemo&>(self).call(value_as<T>(previous));
      } else {
        return static_cast<TypedMemo&>(self).call(nullptr);
      }
    };
    // The closure may be gone once it has answered (released with a
    // disposed node).
    if constexpr (kAnswersValue) {
      // A plain T, held as it is: nothing to destroy when the run is over.
      T result = answer();
      detail::end_and_store_result<T>(frame, nullptr, &result);
    } else {
      std::expected<T, Failure> result = answer();
      detail::end_and_store_result<T>(frame, result ? nullptr : &result.error(), result ? &*result : nullptr);
    }
    return true;
  }

  F f_;
};

// An effect's closure: `f` answers nothing or `Done`.
template <class F>
class TypedEffect final : public DirectCompute {
 public:
  explicit TypedEffect(F f) : DirectCompute(&run_direct), f_(std::move(f)) {}

  Computed run(ValueRef previous) override {
    mark_direct();
    Done done = call();
    if (!done) return std::unexpected(std::move(done.error()));
    return previous;
  }

  const F& closure() const { return f_; }

 private:
  Done call() {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      f_();
      return {};
    } else {
      return f_();
    }
  }

  // A run that answered leaves its end to the caller, which holds the
  // runtime and the node in registers already; a failed one ends here.
  static bool run_direct(DirectCompute& self, RunFrame& frame) {
    Done done = static_cast<TypedEffect&>(self).call();
    if (done) [[likely]]
      return false;
    (void)detail::finish_run(frame, &done.error());
    return true;
  }

  F f_;
};

template <class T, class F>
ComputeRef make_typed_memo(F f) {
  return ComputeRef(new TypedMemo<T, F>(std::move(f)));
}

template <class F>
ComputeRef make_typed_effect(F f) {
  return ComputeRef(new TypedEffect<F>(std::move(f)));
}

// A signal of T, equal by T's own ==.
template <class T>
ReactiveHandle create_typed_signal(T value) {
  return create_signal(make_value<T>(std::move(value)), Equality::Custom, equal_as<T>);
}

// A memo of T under the current owner, equal by T's own ==, run at once.
template <class T, class F>
ReactiveHandle create_typed_memo(F f) {
  const ReactiveHandle h = create_memo_here(make_typed_memo<T>(std::move(f)), equal_as<T>);
  // Told to the store by its bit (its first run, just over, compared nothing);
  // the run may have disposed the node, or changed its equality.
  ReactiveRuntime& rt = current_runtime();
  if (rt.live(h) && detail::equal_by_own_eq<T>(rt, h.index)) rt.nodes[h.index].links |= kLinkOwnEquality;
  return h;
}

// An effect (kind 2 or 3) over a typed closure; see `create_effect`.
namespace detail {
// create_effect for a typed effect's closure (`TypedEffect`): the node is
// marked direct from the start, so its first run calls the closure's
// function as its later runs do.
ReactiveHandle create_direct_effect(NodeKind kind, ComputeRef compute);
}  // namespace detail

template <class F>
ReactiveHandle create_typed_effect(NodeKind kind, F f) {
  return detail::create_direct_effect(kind, make_typed_effect(std::move(f)));
}

}  // namespace qel_core::reactive
