// The engine thread's reactive runtime: signals, memos, effects and owners.
//
// One arena of slots holds every node (`NodeArena`: the hot half of each
// slot, a `ReactiveNode`, beside the other hot halves, its cold half apart);
// a `ReactiveHandle` names a node by its u32 slot index and the slot's u32
// generation, so a handle to a slot that was freed and reused reads as dead
// instead of reaching the new occupant. Every dependency edge is stored
// twice, in the reader's source list and in the read node's subscriber
// list, and each entry carries the position of its twin, so either side
// removes an edge in constant time by swap-removal.
//
// The graph is push-pull. A write marks direct subscribers dirty and deeper
// ones check, queueing each marked node once; the flush at the end of the
// outermost batch then pulls: a check node brings its memo sources up to date
// first and only runs when one of them really changed. Batch queues come from
// a small list of spare buffers, so a steady-state flush allocates nothing.
//
// Everything here runs on the engine thread. Counts are plain, the runtime is
// reached through a per-thread slot, and every operation re-fetches it and
// re-validates indices by generation after calling user code (compute
// closures, cleanups, equality functions, value destructors), because that
// code may create, dispose and write nodes in the middle of an operation.
//
// Failures are values: a compute closure or cleanup answers a `Failure`, which
// the runtime records in its failure list. Misuse from outside any computation
// (a dead handle, a read of a missing value, no runtime on the thread) is a
// broken invariant of the calling code and stops the thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel_util/rc.h"
#include "qel_util/type_id.h"

namespace qel_core::reactive {
class ComponentEventBox;
}  // namespace qel_core::reactive

namespace qel_core::executor {
class TaskExecutor;
}

namespace qel_core::reactive {

inline constexpr std::string_view kLogTarget = "qel_core::reactive";
// Misuse by application code is reported to the script's log.
inline constexpr std::string_view kScriptLogTarget = "js";

inline constexpr std::string_view kNoRuntimeMessage =
    "no reactive runtime: signals are used on the engine thread, while components run";
inline constexpr std::string_view kDisposedSuffix = " read or written after its owner was disposed";
inline constexpr std::string_view kNoValueMessage = "a signal always holds a value";
inline constexpr std::string_view kWrongTypeMessage = "a handle reads the type it was made with";
inline constexpr std::string_view kRunawayMessage =
    "potential infinite loop: an effect keeps changing what it reads";
inline constexpr std::string_view kUnknownFailureText = "a panic";

// Slot index values that are not slots.
inline constexpr uint32_t kNone = 0xFFFFFFFF;
inline constexpr uint32_t kDetached = 0xFFFFFFFD;
inline constexpr uint32_t kMaxSlotIndex = 0xFFFFFFFC;

// At most this many queued updates run per outermost flush.
inline constexpr uint64_t kRunawayLimit = 1'000'000;

// Spare queue buffers kept for reuse, and the size up to which one is always
// kept; a larger one is kept while it is at most twice the arena's slot
// count, so the queues of a wave as wide as the graph are sized once.
inline constexpr size_t kMaxSpareQueues = 8;
inline constexpr size_t kMaxSpareQueueCapacity = 4096;
// Per-node lists larger than this are shrunk when a slot is reused.
inline constexpr size_t kKeptListCapacity = 64;

enum class NodeKind : uint8_t { Signal = 0, Memo = 1, RenderEffect = 2, Effect = 3, Owner = 4, Free = 5 };
enum class NodeState : uint8_t { Clean = 0, Dirty = 1, Check = 2 };
// How a write decides whether the value changed.
enum class Equality : uint8_t {
  SameInstance = 0,  // changed unless it is the very same shared value
  Always = 1,        // every write is a change
  Flag = 2,          // one-byte flags, equal when the bytes are equal
  Custom = 3,        // the node's equality function decides
};

struct ReactiveHandle {
  uint32_t index = kNone;
  uint32_t generation = 0;
  friend bool operator==(const ReactiveHandle&, const ReactiveHandle&) = default;
};

// The optional form kept by records whose handle may be missing.
struct OptionalHandle {
  static constexpr uint32_t kAbsent = 0;
  static constexpr uint32_t kPresent = 1;
  // Taken, or not built yet (view owners).
  static constexpr uint32_t kTaken = 2;

  uint32_t tag = kAbsent;
  uint32_t index = 0;
  uint32_t generation = 0;

  static OptionalHandle of(ReactiveHandle h) { return {kPresent, h.index, h.generation}; }
  static OptionalHandle detached() { return {kPresent, kDetached, 0}; }
  bool present() const { return tag == kPresent; }
  ReactiveHandle handle() const { return {index, generation}; }
  friend bool operator==(const OptionalHandle&, const OptionalHandle&) = default;
};

// ---------------------------------------------------------------------------
// Dynamically typed shared values

// A 128-bit type identity; only equality is used.
using TypeId = qel_util::TypeId;

namespace detail {
using qel_util::detail::fnv1a_128;
using qel_util::detail::kTypeId;
using qel_util::detail::type_name;
}  // namespace detail

template <class T>
constexpr TypeId type_id() {
  return detail::kTypeId<std::remove_cvref_t<T>>;
}

// The shared cell that a node's value lives in. It keeps the address of
// its type's id (`reactive::detail::kTypeId<T>`, an inline variable: one address in
// the program), which every cell of one type shares, so a typed read tells
// its type by one compare of that address.
class ValueBox : public qel_util::RcCounted {
 public:
  virtual ~ValueBox() = default;
  TypeId type() const { return *type_; }
  // Whether the cell holds a T.
  template <class T>
  bool holds() const {
    return type_ == &detail::kTypeId<std::remove_cvref_t<T>>;
  }
  // Address of the held value, for equality functions that compare raw data.
  virtual const void* data() const = 0;

 protected:
  // `type` is a type's static id (`reactive::detail::kTypeId`), which outlives the cell.
  explicit ValueBox(const TypeId& type) : type_(&type) {}

 private:
  const TypeId* type_;
};

using ValueRef = qel_util::Rc<ValueBox>;

namespace detail {
// Value cells are made and freed on every memo run, closures with every
// computation; a per-thread free list per block size keeps them off the
// general allocator. Blocks are never returned to the system; each list keeps
// at most as many blocks as the thread's arena has slots (and at least
// 4,096), so a burst does not pin more memory than the graph it built.
void* box_alloc(size_t size);
void box_free(void* p, size_t size) noexcept;
}  // namespace detail

template <class T>
class Boxed final : public ValueBox {
 public:
  template <class... Args>
  explicit Boxed(Args&&... args)
      : ValueBox(detail::kTypeId<std::remove_cvref_t<T>>), value(std::forward<Args>(args)...) {}
  const void* data() const override { return &value; }

  static void* operator new(size_t size) { return detail::box_alloc(size); }
  static void operator delete(void* p, size_t size) noexcept { detail::box_free(p, size); }

  T value;
};

template <class T, class... Args>
ValueRef make_value(Args&&... args) {
  return ValueRef(new Boxed<T>(std::forward<Args>(args)...));
}

// The held T, or null when the cell holds another type (or is null).
template <class T>
T* value_as(const ValueBox* box) {
  if (box == nullptr || !box->holds<T>()) return nullptr;
  return &static_cast<Boxed<T>*>(const_cast<ValueBox*>(box))->value;
}
template <class T>
T* value_as(const ValueRef& box) {
  return value_as<T>(box.get());
}

// Custom equality (mode 3): answers whether old and new are equal.
using EqualityFn = bool (*)(const ValueBox& old_value, const ValueBox& new_value);

// Custom equality that carries state of its own (a script's `equals`
// function). When a node has one, it decides in place of the function
// pointer. It may run user code that creates, disposes and writes nodes.
class EqualityCheck : public qel_util::RcCounted {
 public:
  virtual ~EqualityCheck() = default;
  virtual bool equal(const ValueBox& old_value, const ValueBox& new_value) = 0;
};
using EqualityCheckRef = qel_util::Rc<EqualityCheck>;

// The equality function of a value type with ==: values of another type are
// unequal to a T, and two non-T values are equal.
template <class T>
bool equal_as(const ValueBox& a, const ValueBox& b) {
  const T* x = value_as<T>(&a);
  const T* y = value_as<T>(&b);
  if (x && y) return *x == *y;
  return x == nullptr && y == nullptr;
}

// ---------------------------------------------------------------------------
// Failures of computations and cleanups

struct Failure {
  std::string text;
  // Raised when a computation that was disposed during its own run touches a
  // dead handle: the run ends without a value and nothing is reported.
  bool silent = false;
};

using Computed = std::expected<ValueRef, Failure>;
using Done = std::expected<void, Failure>;

// The text recorded for a failure.
std::string panic_message(const Failure& failure);

// A compute closure, shared between a node and the runs that hold it: given
// the previous value (null when there is none) it answers the new one.
class Compute : public qel_util::RcCounted {
 public:
  virtual ~Compute() = default;
  virtual Computed run(ValueRef previous) = 0;
};
using ComputeRef = qel_util::Rc<Compute>;

template <class F>
class ComputeFn final : public Compute {
 public:
  explicit ComputeFn(F f) : f_(std::move(f)) {}
  Computed run(ValueRef previous) override { return f_(std::move(previous)); }

  // Closures are made with every effect and memo: they share the cells' lists.
  static void* operator new(size_t size) { return detail::box_alloc(size); }
  static void operator delete(void* p, size_t size) noexcept { detail::box_free(p, size); }

 private:
  F f_;
};

template <class F>
ComputeRef make_compute(F f) {
  return ComputeRef(new ComputeFn<F>(std::move(f)));
}

// A one-shot callback run when its owner is cleaned.
class Cleanup {
 public:
  virtual ~Cleanup() = default;
  virtual Done run() = 0;
};
using CleanupBox = std::unique_ptr<Cleanup>;

template <class F>
class CleanupFn final : public Cleanup {
 public:
  explicit CleanupFn(F f) : f_(std::move(f)) {}
  static void* operator new(size_t size) { return detail::box_alloc(size); }
  static void operator delete(void* p, size_t size) noexcept { detail::box_free(p, size); }
  Done run() override {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      f_();
      return {};
    } else {
      return f_();
    }
  }

 private:
  F f_;
};

template <class F>
CleanupBox make_cleanup(F f) {
  return std::make_unique<CleanupFn<F>>(std::move(f));
}

// ---------------------------------------------------------------------------
// Context lists

// A shared, immutable cell of an owner's context list.
struct ContextCell : qel_util::RcCounted {
  qel_util::Rc<ContextCell> next;
  TypeId key;
  ValueRef value;
  ~ContextCell() {
    // The successor first, then the value.
    next.reset();
    value.reset();
  }
};
using ContextRef = qel_util::Rc<ContextCell>;

// ---------------------------------------------------------------------------
// Arena

// A list of trivially copyable entries in 16 bytes: up to a pointer's worth
// of entries live in place (a node's single source or single subscriber
// needs no buffer of its own), more in a heap buffer that grows by doubling
// and is kept when the list is cleared.
template <class T>
class SmallList {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*));

 public:
  static constexpr uint32_t kInline = sizeof(void*) / sizeof(T);

  SmallList() noexcept = default;
  SmallList(const SmallList&) = delete;
  SmallList& operator=(const SmallList&) = delete;
  SmallList(SmallList&& o) noexcept : size_(o.size_), capacity_(o.capacity_) {
    std::memcpy(static_cast<void*>(&storage_), &o.storage_, sizeof(storage_));
    o.size_ = 0;
    o.capacity_ = kInline;
  }
  SmallList& operator=(SmallList&& o) noexcept {
    if (this != &o) {
      SmallList moved(std::move(o));
      swap(moved);
    }
    return *this;
  }
  ~SmallList() { release(); }

  void swap(SmallList& o) noexcept {
    std::swap(storage_, o.storage_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint32_t capacity() const { return capacity_; }
  T* data() { return capacity_ > kInline ? storage_.heap : storage_.in_place; }
  const T* data() const { return capacity_ > kInline ? storage_.heap : storage_.in_place; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

  void push_back(T value) {
    if (size_ == capacity_) grow();
    data()[size_++] = value;
  }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }
  // Empties the list and gives back a buffer larger than `kept` entries.
  void clear_and_bound(uint32_t kept) {
    size_ = 0;
    if (capacity_ > kept && capacity_ > kInline) {
      release();
      capacity_ = kInline;
    }
  }

 private:
  void release() {
    if (capacity_ > kInline) ::operator delete(storage_.heap);
  }
  void grow() {
    const uint32_t wanted = capacity_ < 4 ? 4 : capacity_ * 2;
    T* buffer = static_cast<T*>(::operator new(sizeof(T) * wanted));
    std::memcpy(static_cast<void*>(buffer), data(), sizeof(T) * size_);
    release();
    storage_.heap = buffer;
    capacity_ = wanted;
  }

  union Storage {
    T* heap;
    T in_place[kInline];
  } storage_{};
  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
};

// One edge as one side stores it: the other node and the position of the twin
// entry in that node's list.
struct Edge {
  uint32_t node;
  uint32_t twin;
};
using EdgeList = SmallList<Edge>;

// `read_cursor` of a node that is not running: every source edge counts.
inline constexpr uint32_t kNotRunning = 0xFFFFFFFF;

// `verified_at` of a node that never finished a run; otherwise it holds the
// epoch of its last finished run plus one.
inline constexpr uint64_t kNeverVerified = 0;

// Bits of a node's `links` byte: facts about the cold half of its slot kept
// in the hot half, so that marking, the flush and a run need not load the
// cold one to learn them. Each bit is set whenever its fact becomes true;
// a set bit whose fact has become false again only costs a look at the cold
// field.
inline constexpr uint8_t kLinkOwner = 1;        // `owner` names a node
inline constexpr uint8_t kLinkOwns = 2;         // children, cleanups or listed dependents to clean
inline constexpr uint8_t kLinkSubscribers = 4;  // the subscriber list is not empty

// One arena slot, in two halves of a cache line each (see `NodeArena`).
// Everything that marking, the flush, a tracked read and the run of an
// effect without owner or children touch (and write) is in the hot half,
// so a wide wave moves one line per node, and the hot halves of neighbouring
// slots are neighbours in memory; the owner link, subscribers and equality
// functions that memos and owned nodes read are in the cold half. A slot's
// cleanups are kept beside the arena (`ReactiveRuntime::cleanups`).
struct alignas(64) ReactiveNode {
  NodeKind kind = NodeKind::Free;
  NodeState state = NodeState::Clean;
  uint8_t disposed = 0;
  uint8_t invalid = 0;
  uint8_t stale = 0;
  Equality equality = Equality::SameInstance;
  uint8_t links = 0;
  uint32_t generation = 1;
  // While the node runs: how many of its source edges this run has read
  // again, in order. The edges past it are those of the previous run not read
  // yet; they count as absent (a write to them does not mark the node) and are
  // unlinked when the run ends.
  uint32_t read_cursor = kNotRunning;
  EdgeList sources;
  ComputeRef compute;
  ValueRef value;
  uint64_t verified_at = kNeverVerified;
  // How many runs the node has started since its slot took it: a run tells
  // by it whether another run of the node started meanwhile, and a saved
  // node whether it is still in the same run.
  uint64_t run_stamp = 0;

  bool is_computation() const {
    return kind == NodeKind::Memo || kind == NodeKind::RenderEffect || kind == NodeKind::Effect;
  }
};

// The cold half of an arena slot.
struct alignas(64) ColdSlot {
  uint32_t owner = kNone;
  uint32_t owner_generation = 0;
  EdgeList subscribers;
  EqualityFn equality_fn = nullptr;
  EqualityCheckRef equality_check;
  SmallList<uint32_t> children;
  ContextRef context;
};

// The arena's slots: the hot halves of all slots side by side in one
// buffer, then the cold halves. The cold halves start half a page (modulo
// the page size) after the hot ones, so that the two halves of a slot never
// sit at the same offset within their pages, which the processor's check
// of a load against earlier stores mistakes for the same address (with the
// halves at equal offsets the diamond of 1,000 memos ran about 3% slower).
// Indices are stable; the buffer moves when it grows or shrinks.
class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  ReactiveNode* data() { return hot_; }
  const ReactiveNode* data() const { return hot_; }
  ReactiveNode& operator[](size_t i) { return hot_[i]; }
  const ReactiveNode& operator[](size_t i) const { return hot_[i]; }
  ReactiveNode& back() { return hot_[size_ - 1]; }
  ReactiveNode* begin() { return hot_; }
  ReactiveNode* end() { return hot_ + size_; }
  ColdSlot* cold_data() { return cold_; }
  ColdSlot& cold(size_t i) { return cold_[i]; }
  const ColdSlot& cold(size_t i) const { return cold_[i]; }

  // Appends a fresh slot.
  void emplace_back();
  // Destroys the last slot.
  void pop_back();
  // Moves the slots into a buffer for `capacity` of them (at least size()).
  void reallocate(size_t capacity);

 private:
  void release();

  std::byte* buffer_ = nullptr;
  ReactiveNode* hot_ = nullptr;
  ColdSlot* cold_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

struct FailureEntry {
  uint32_t owner;
  std::string text;
};

// The handles of the ambient environment (kept here so that it exists once
// per runtime; the values and their meaning live in the ambient module).
struct AmbientSlots {
  static constexpr size_t kPropertyCount = 23;
  bool environment_present = false;
  ReactiveHandle environment;
  ReactiveHandle properties[kPropertyCount];
  std::optional<ReactiveHandle> tokens;
  std::optional<ReactiveHandle> displays;
  std::optional<ReactiveHandle> frame_stats;
  std::optional<ReactiveHandle> window_pulse;
};

// A list of node indices that a flush runs in order: the few operations of
// a vector of them, and room made ahead for appends written through a plain
// pointer (`room_for`, then `set_end`), as a marking pass over a node's
// subscribers appends.
class Queue {
 public:
  Queue() noexcept = default;
  Queue(const Queue& o) { append(o.begin(), o.end()); }
  Queue(Queue&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  Queue& operator=(const Queue& o) {
    if (this != &o) {
      Queue copy(o);
      swap(copy);
    }
    return *this;
  }
  Queue& operator=(Queue&& o) noexcept {
    Queue moved(std::move(o));
    swap(moved);
    return *this;
  }
  ~Queue() { ::operator delete(data_); }

  void swap(Queue& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  uint32_t* data() { return data_; }
  const uint32_t* data() const { return data_; }
  uint32_t* begin() { return data_; }
  uint32_t* end() { return data_ + size_; }
  const uint32_t* begin() const { return data_; }
  const uint32_t* end() const { return data_ + size_; }
  uint32_t& operator[](size_t i) { return data_[i]; }
  const uint32_t& operator[](size_t i) const { return data_[i]; }

  void clear() { size_ = 0; }
  void push_back(uint32_t index) {
    if (size_ == capacity_) [[unlikely]]
      grow(size_ + 1);
    data_[size_++] = index;
  }
  void append(const uint32_t* first, const uint32_t* last);
  // Room for `count` more entries: the place of the first, to be written in
  // order and taken in by `set_end` with the place after the last written.
  uint32_t* room_for(size_t count) {
    if (capacity_ - size_ < count) [[unlikely]]
      grow(size_ + count);
    return data_ + size_;
  }
  void set_end(const uint32_t* end) { size_ = static_cast<size_t>(end - data_); }

 private:
  // Moves the entries into a buffer for at least `wanted` of them.
  void grow(size_t wanted);

  uint32_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Hash of an owner key as the boundary table stores it: {flag, index,
// generation}, the flag being the optional handle's tag.
struct OwnerKeyHash {
  size_t operator()(const OptionalHandle& key) const noexcept {
    uint64_t packed = (static_cast<uint64_t>(key.index) << 32) | key.generation;
    packed ^= static_cast<uint64_t>(key.tag) << 61;
    packed *= 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(packed ^ (packed >> 29));
  }
};

// An event a component emitted for the script: the id of its instance and
// the event, whose box gives its name and payload.
struct PendingComponentEvent {
  uint32_t instance = 0;
  std::unique_ptr<ComponentEventBox> event;
};

struct ReactiveRuntime {
  NodeArena nodes;
  // The cleanups of each slot, newest last, by the slot's index: as long as
  // `nodes`, and looked at only when a node's `kLinkOwns` bit is set.
  std::vector<std::vector<CleanupBox>> cleanups;
  std::vector<uint32_t> free_slots;
  std::vector<Queue> spare_queues;
  std::optional<Queue> memo_queue;
  std::optional<Queue> effect_queue;
  std::unordered_map<uint32_t, std::vector<ReactiveHandle>> dependents;
  uint64_t epoch = 0;
  uint64_t run_counter = 0;
  uint32_t observer = kNone;
  uint32_t owner = kNone;
  uint32_t current = kNone;
  uint32_t next_generation = 1;
  // How often the runaway guard stopped a flush; readers that must learn of
  // a runaway (the script side) compare it with the count they last saw.
  uint64_t runaway_trips = 0;

  // Computations and cleanups that failed, for the frame update to handle.
  std::vector<FailureEntry> failures;
  // Component instance id -> the instance's shared state.
  std::unordered_map<uint32_t, ValueRef> instances;
  // Component work queued while a computation ran, with the id of its
  // instance; the component runtime takes the list and runs it.
  std::vector<std::pair<uint32_t, std::move_only_function<void()>>> queued_work;
  // Events components emitted, in order; the component runtime hands them
  // to the script.
  std::vector<PendingComponentEvent> component_events;
  AmbientSlots ambient;
  // The engine's task executor, installed by the core before components run.
  std::shared_ptr<executor::TaskExecutor> executor;
  // Error boundaries that show their children: the owner of each boundary's
  // flow effect -> the boundary's failure signal (see element/flow.h).
  std::unordered_map<OptionalHandle, ReactiveHandle, OwnerKeyHash> boundaries;

  // How many entries of the open effect queue are render effects (or other
  // non-effects), which the flush runs in a first pass; with none it makes
  // one pass.
  uint32_t effect_queue_first_pass = 0;

  // The runtime's own context values, each a signal under no owner keyed
  // by the type of its value, which every computation can read whatever
  // its owner; and its services, shared records keyed by their type.
  std::vector<std::pair<TypeId, ReactiveHandle>> runtime_contexts;
  std::vector<std::pair<TypeId, std::shared_ptr<const void>>> services;

  // Scratch stack of the marking walk (no user code runs during a walk).
  std::vector<Edge> mark_stack;
  // Closures of nodes disposed while they ran: a run calls its node's closure
  // without taking a reference, so a disposal in the middle parks the closure
  // here and the run that called it releases it when the call is over.
  std::vector<ComputeRef> retired_computes;

  ReactiveRuntime();
  ReactiveRuntime(const ReactiveRuntime&) = delete;
  ReactiveRuntime& operator=(const ReactiveRuntime&) = delete;
  ~ReactiveRuntime();

  bool alive(uint32_t index, uint32_t generation) const {
    return index < nodes.size() && nodes[index].generation == generation &&
           nodes[index].kind != NodeKind::Free;
  }
  bool alive(ReactiveHandle h) const { return alive(h.index, h.generation); }
  // Alive and not being disposed.
  bool live(ReactiveHandle h) const { return alive(h) && !nodes[h.index].disposed; }
  // The cold half of slot `index`.
  ColdSlot& cold(uint32_t index) { return nodes.cold(index); }
  const ColdSlot& cold(uint32_t index) const { return nodes.cold(index); }
};

// ---------------------------------------------------------------------------
// The per-thread slot

namespace detail {
// The runtime installed on this thread (constant-initialised, so a read is a
// plain thread-local load with no initialisation check).
inline constinit thread_local ReactiveRuntime* t_runtime = nullptr;
[[noreturn]] void stop_without_runtime();
}  // namespace detail

// The runtime installed on this thread; stops the thread when there is none.
inline ReactiveRuntime& current_runtime() {
  if (detail::t_runtime == nullptr) [[unlikely]]
    detail::stop_without_runtime();
  return *detail::t_runtime;
}
// The runtime installed on this thread, or null.
inline ReactiveRuntime* try_current_runtime() { return detail::t_runtime; }
// Appends an event of the component instance `instance` to the current
// runtime's pending component events.
void queue_component_event(uint32_t instance, std::unique_ptr<ComponentEventBox> event);

// Installs (or with null, removes) the thread's runtime; takes no ownership.
inline void set_current_runtime(ReactiveRuntime* runtime) { detail::t_runtime = runtime; }

// Installs a runtime for a scope and puts the previous one back at its end,
// also when the scope is left early.
class RuntimeScope {
 public:
  explicit RuntimeScope(ReactiveRuntime& runtime) : previous_(try_current_runtime()) {
    set_current_runtime(&runtime);
  }
  ~RuntimeScope() { set_current_runtime(previous_); }
  RuntimeScope(const RuntimeScope&) = delete;
  RuntimeScope& operator=(const RuntimeScope&) = delete;

 private:
  ReactiveRuntime* previous_;
};

// ---------------------------------------------------------------------------
// Nodes and owners

uint32_t alloc_node(NodeKind kind);
ReactiveHandle create_signal(ValueRef value, Equality mode, EqualityFn fn);
uint32_t create_owner();
uint32_t create_computation(NodeKind kind, ComputeRef compute);
ReactiveHandle create_memo_here(ComputeRef compute, EqualityFn fn);
void dispose_node(uint32_t index);
void clean_node(uint32_t index);
// Gives a node's custom equality a stateful check (null removes it).
void set_equality_check(uint32_t index, EqualityCheckRef check);

// Gives back the arena's trailing free slots, when no computation runs and
// no owner is current: removes them (a slot appended later at one of their
// indices starts above the generation it had), orders the free list so
// the lowest free index is reused first, and shrinks the arena and the free
// list when more than 1,024 places are less than half used. Answers whether
// it ran.
bool trim_arena(ReactiveRuntime& rt);
inline constexpr size_t kTrimFloor = 1024;
void dispose_with(OptionalHandle anchor, OptionalHandle key);
std::optional<ReactiveHandle> owner_of(ReactiveHandle handle);

// Creates an effect (kind 2 render effect or 3 effect) under the current
// owner and runs or queues it; answers its handle (dead when it was disposed
// at once under a detached owner).
ReactiveHandle create_effect(NodeKind kind, ComputeRef compute);

// Withdraws a registered cleanup without running it; see `register_cleanup`.
struct CleanupRegistration {
  struct Flag : qel_util::RcCounted {
    bool registered = true;
  };
  qel_util::Rc<Flag> flag;
  const void* identity = nullptr;
  OptionalHandle node;
};
void drop_cleanup_handle(CleanupRegistration& registration);

// Adds a cleanup to the current owner: run at the owner's next clean (newest
// first); run at once when the owner is detached; dropped when there is none.
void on_cleanup(CleanupBox cleanup);
// The same, answering a registration that can withdraw it again.
CleanupRegistration register_cleanup(CleanupBox cleanup);

void provide_context(TypeId key, ValueRef value);
ValueRef use_context(TypeId key);

// ---------------------------------------------------------------------------
// Reads and writes

namespace detail {
// The general paths of the reads below: a memo to bring up to date first, a
// new or changed edge, a dead handle, a missing value or a wrong type.
ValueRef track_and_get_slow(uint32_t index);
std::expected<ValueRef, Failure> read_typed_slow(uint32_t index, uint32_t generation, std::string_view what,
                                                 bool tracked, TypeId type);
void link_read(ReactiveRuntime& rt, uint32_t index);

// Records that the current observer read node `index`. A run that reads its
// sources in the order of its previous run finds each edge at its cursor and
// only moves the cursor on; anything else takes the general path.
inline void record_read(ReactiveRuntime& rt, uint32_t index) {
  const uint32_t o = rt.observer;
  if (o >= rt.nodes.size()) return;
  ReactiveNode& obs = rt.nodes[o];
  const uint32_t c = obs.read_cursor;
  if (c < obs.sources.size() && obs.sources[c].node == index && !obs.disposed && !rt.nodes[index].disposed) {
    obs.read_cursor = c + 1;
    return;
  }
  link_read(rt, index);
}

// A node whose value a read takes as it is: a signal, or a memo that is up
// to date (and not being disposed).
inline bool readable_as_is(const ReactiveNode& n) {
  return !n.disposed &&
         (n.kind == NodeKind::Signal || (n.kind == NodeKind::Memo && n.state == NodeState::Clean && !n.invalid));
}
}  // namespace detail

// A tracked read of a live node's value: a memo that is out of date is
// brought up to date first; the current observer records the edge.
inline ValueRef track_and_get(uint32_t index) {
  ReactiveRuntime& rt = current_runtime();
  ReactiveNode& n = rt.nodes[index];
  if (!detail::readable_as_is(n)) [[unlikely]]
    return detail::track_and_get_slow(index);
  detail::record_read(rt, index);
  return n.value;
}

// A typed read (tracked or not) by handle, answering the cell: the failure
// of a dead handle, of a missing value or of a wrong type otherwise.
inline std::expected<ValueRef, Failure> read_typed(uint32_t index, uint32_t generation, std::string_view what,
                                                   bool tracked, TypeId type) {
  ReactiveRuntime* rt = detail::t_runtime;
  if (rt != nullptr && index < rt->nodes.size()) [[likely]] {
    ReactiveNode& n = rt->nodes[index];
    if (n.generation == generation && detail::readable_as_is(n) && n.value && n.value->type() == type) [[likely]] {
      if (tracked) detail::record_read(*rt, index);
      return n.value;
    }
  }
  return detail::read_typed_slow(index, generation, what, tracked, type);
}

// A new reference to the value a node holds, when it is a T: read as it is
// held (untracked, a memo out of date is not run), never failing. None when
// this thread has no runtime, the handle's index lies outside the arena or
// its generation moved on, the node is disposed or holds no value, or the
// value is of another type (the reference taken for the check is given
// back). One copy per T, each comparing against T's own id.
template <class T>
std::optional<ValueRef> try_read_value_rc(ReactiveHandle h) {
  const ReactiveRuntime* rt = detail::t_runtime;
  if (rt == nullptr || !rt->live(h)) return std::nullopt;
  ValueRef value = rt->nodes[h.index].value;
  if (!value || value->type() != type_id<T>()) return std::nullopt;
  return value;
}

// The failure of a dead handle, a missing value or a wrong type: inside a
// computation it is answered to the closure (silent when that computation was
// disposed during its run); outside any computation it stops the thread.
Failure reactive_failure(std::string text);
Failure dead_handle_failure(std::string_view what);

// Write answer of `check_custom_equality`.
enum class WriteAnswer : uint8_t { Store = 0, StoreAndNotify = 1, Gone = 2, Equal = 3 };
WriteAnswer check_custom_equality(uint32_t index, uint32_t generation, const ValueBox& new_value);
void finish_write(uint32_t index, WriteAnswer answer, uint32_t generation, ValueRef displaced);
void store_and_notify(uint32_t index, ValueRef new_value);
void notify_subscribers(uint32_t index, uint32_t generation);
void mark_subscribers(uint32_t index);
void mark_descendants(uint32_t index);
void queue_memo(uint32_t index);
void queue_effect(uint32_t index);

// Typed read of a copy of the value.
template <class T>
std::expected<T, Failure> get(ReactiveHandle h, std::string_view what = "a signal", bool tracked = true) {
  // The common case copies the value straight out of its cell, taking no
  // reference on it.
  ReactiveRuntime* rt = detail::t_runtime;
  if (rt != nullptr && h.index < rt->nodes.size()) [[likely]] {
    ReactiveNode& n = rt->nodes[h.index];
    if (n.generation == h.generation && detail::readable_as_is(n) && n.value && n.value->holds<T>())
        [[likely]] {
      if (tracked) detail::record_read(*rt, h.index);
      return static_cast<const Boxed<T>*>(n.value.get())->value;
    }
  }
  auto v = read_typed(h.index, h.generation, what, tracked, type_id<T>());
  if (!v) return std::unexpected(std::move(v.error()));
  return *value_as<T>(*v);
}

// Typed write: the equality pre-check, then the value is overwritten inside
// its cell when nobody else holds the cell (no allocation), else a new cell is
// swapped in; subscribers are notified when there are any.
template <class T>
Done write_typed(ReactiveHandle h, T value, std::string_view what = "a signal") {
  if (!current_runtime().alive(h)) return std::unexpected(dead_handle_failure(what));
  // The pre-check compares against a cell on the stack, so an equal write
  // allocates nothing.
  Boxed<T> probe(std::move(value));
  WriteAnswer answer = check_custom_equality(h.index, h.generation, probe);
  if (answer == WriteAnswer::Gone || answer == WriteAnswer::Equal) return {};
  ReactiveNode& node = current_runtime().nodes[h.index];
  ValueRef displaced;
  if (node.value && node.value.use_count() == 1 && value_as<T>(node.value)) {
    *value_as<T>(node.value) = std::move(probe.value);
  } else {
    displaced = std::move(node.value);
    node.value = make_value<T>(std::move(probe.value));
  }
  finish_write(h.index, answer, h.generation, std::move(displaced));
  return {};
}

// The type identity shared by every signal that holds a machine-word index
// or count (list positions, counts, element ids).
constexpr TypeId integer_type_id() { return type_id<uint64_t>(); }

// The one write of such a signal: the equality pre-check, then in place when
// the cell is held only here (no allocation), else a new cell. A disposed or
// stale handle is a broken invariant of the caller's records and stops the
// thread with the runtime's disposed-node text, naming `where`.
void set_signal_value(ReactiveHandle h, uint64_t value,
                      std::source_location where = std::source_location::current());

// Stores a value with notification; a dead handle releases it.
void set_value(ReactiveHandle h, ValueRef value);
// Takes a live node's value out (the node holds none meanwhile).
std::expected<ValueRef, Failure> take_value(ReactiveHandle h);
// A uniquely held cell with the same value, cloning only when shared.
template <class T>
ValueRef make_unique(ValueRef cell) {
  if (cell.use_count() == 1) return cell;
  return make_value<T>(*value_as<T>(cell));
}

// ---------------------------------------------------------------------------
// Batches and the flush

// Batch token: 0 outermost (its end runs the full flush), 1 opened the memo
// queue inside an open effect batch, 2 nothing opened.
using BatchToken = uint8_t;
BatchToken open_batch(bool skip_memo_queue);
BatchToken begin_batch();
void end_batch(BatchToken token);
void flush_batch(BatchToken token);
void drain_memo_queue();
void swap_memo_queue();
void swap_effect_queue();

void update_node(uint32_t index);
void check_sources(uint32_t index, uint32_t excluded);
void run_node(uint32_t index);

// ---------------------------------------------------------------------------
// Scope guards

struct SavedNode {
  uint32_t index = kNone;
  uint32_t generation = 0;
  uint64_t run_stamp = 0;
};

struct ObserverGuard {
  SavedNode observer;
};
ObserverGuard suspend_observer();
void restore_observer(const ObserverGuard& guard);
inline ObserverGuard untracked_begin() { return suspend_observer(); }
inline void untracked_end(const ObserverGuard& guard) { restore_observer(guard); }

struct OwnerGuard {
  SavedNode owner;
  SavedNode observer;
};
OwnerGuard push_owner(uint32_t index);
void pop_owner(const OwnerGuard& guard);

struct NewOwnerGuard {
  OwnerGuard owner_guard;
  OptionalHandle new_owner;
  BatchToken token = 2;
  bool armed = false;
};
NewOwnerGuard enter_new_owner();
void leave_new_owner(NewOwnerGuard& guard);

// The owner guard without batch and observer change.
struct EnterOwnerGuard {
  SavedNode owner;
};
EnterOwnerGuard enter_owner(OptionalHandle owner);
void restore_owner(const EnterOwnerGuard& guard);

// Makes the owner current, clears the observer and opens an effect batch.
struct OwnerBatchGuard {
  OwnerGuard owner_guard;
  BatchToken token = 2;
};
OwnerBatchGuard enter_owner_batch(OptionalHandle owner);
void leave_owner_batch(const OwnerBatchGuard& guard);

// Runs f with the observer suspended (reads record no edges).
template <class F>
decltype(auto) untracked(F&& f) {
  ObserverGuard g = suspend_observer();
  struct Restore {
    ObserverGuard& g;
    ~Restore() { restore_observer(g); }
  } restore{g};
  return std::forward<F>(f)();
}

}  // namespace qel_core::reactive
