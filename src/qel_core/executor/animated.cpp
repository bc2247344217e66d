/*
 * Creates animated nodes and drivers for reactive code by queueing commands on a task executor and
 * keeping the matching records in signals; the animation itself runs elsewhere. A node's create
 * command is queued before its signal is made, so commands sent through that signal are queued
 * after it. Drivers are shared: acquire_driver looks for an equal description in the executor's
 * map, which holds their state weakly and so does not keep them alive. Value records hold the
 * executor weakly too, and calls on a value whose executor is gone send nothing.
 */
#include "qel_core/executor/animated.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "qel_core/ambient/ambient.h"
#include "qel_util/panic.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::executor {

AnimatedHandle::~AnimatedHandle() { release_handle(*this); }

// Can run more than once on a handle: the executor reference is cleared below, so the destructor
// that follows an explicit release queues no second command. If the executor is already gone, just
// the references are dropped.
void release_handle(AnimatedHandle& handle) {
  executor::AnimationRequest request{executor::AnimationRequest::kRelease, handle.id};
  if (std::shared_ptr<executor::TaskExecutor> executor = handle.executor.lock()) {
    executor::TaskRecord record;
    record.kind = executor::TaskRecord::Kind::AnimationCommand;
    record.payload = request;
    executor->enqueue_and_notify(std::move(record));
  }
  handle.executor.reset();
  // In list order; a child whose last reference this is goes the same way.
  for (qel_util::Rc<AnimatedHandle>& child : handle.children) child.reset();
  handle.children.clear();
}


namespace r = reactive;

namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

// Feeds the value in byte by byte, lowest byte first, with an XOR and then a multiply for each, so
// the result does not depend on the machine's byte order.
void mix(uint64_t& h, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= kFnvPrime;
  }
}
// Numerically equal floats hash alike: both zeros share one pattern.
void mix(uint64_t& h, float f) { mix(h, f == 0.0f ? 0u : std::bit_cast<uint32_t>(f)); }

// Says under which owner a driver was acquired. Flag 1 stands for a live owner or the detached
// state, flag 0 for no usable owner. The generation tells apart two owners that used the same slot
// one after the other.
struct OwnerKey {
  uint32_t flag, index, generation;
};

OwnerKey current_owner_key() {
  r::ReactiveRuntime& rt = r::current_runtime();
  if (rt.owner == r::kDetached) return {1, r::kDetached, 0};
  if (rt.owner < rt.nodes.size() && r::slot_kind(rt, rt.owner) != r::NodeKind::Free) {
    return {1, rt.owner, r::slot_generation(rt, rt.owner)};
  }
  return {0, 0, 0};
}

// The shared state's signal, under the current owner.
r::ReactiveHandle state_signal(std::shared_ptr<executor::DriverState> state) {
  return r::create_signal(r::make_value<std::shared_ptr<executor::DriverState>>(std::move(state)), r::Equality::Always,
                          nullptr);
}

// Drops entries whose state has expired and then the lists left empty. The number of survivors
// sets how many inserts may pass before the next sweep, so the cost of a sweep is spread over
// about as many inserts.
void sweep(executor::DriverMap& map) {
  uint64_t live = 0;
  for (auto it = map.lists.begin(); it != map.lists.end();) {
    std::erase_if(it->second, [](const executor::DriverEntry& e) { return e.state.expired(); });
    if (it->second.empty()) {
      it = map.lists.erase(it);
    } else {
      live += it->second.size();
      ++it;
    }
  }
  map.live_at_last_sweep = live;
  map.inserts_since_sweep = 0;
}

// Holds the driver map borrowed for a whole acquisition.
struct Borrow {
  // A second acquisition on the same map while one is running, for example from code that a signal
  // creation runs, stops the program instead of changing lists that are in use.
  explicit Borrow(executor::DriverMap& m) : map(m) {
    if (map.borrowed) qel_util::invariant_stop(executor::kQueueBorrowedMessage);
    map.borrowed = true;
  }
  ~Borrow() { map.borrowed = false; }
  executor::DriverMap& map;
};

}  // namespace

uint64_t description_hash(const executor::AnimationDescription& d) {
  uint64_t h = kFnvOffset;
  mix(h, uint32_t{d.kind});
  // The count separates parameters from target: {1, 2} with target {3} and {1} with target {2, 3}
  // would otherwise feed in the same floats.
  mix(h, static_cast<uint32_t>(d.parameters.size()));
  for (float f : d.parameters) mix(h, f);
  for (float f : d.target) mix(h, f);
  return h;
}

// Gives null without a current runtime, for a dead handle and for a slot that holds another type,
// so callers need one check.
executor::AnimatedNodeRef peek_node(r::ReactiveHandle node) {
  r::ReactiveRuntime* rt = r::try_current_runtime();
  if (!rt || !rt->alive(node)) return nullptr;
  const executor::AnimatedNodeRef* record = r::value_as<executor::AnimatedNodeRef>(r::slot_value(*rt, node.index));
  return record ? *record : nullptr;
}

// Finds or starts the driver for a description and returns a signal that holds its state. The flag
// in the result is true when this call made a new signal, and false when it reuses one, when a
// node cannot be resolved or when the executor is gone.
Acquired acquire_driver(AnimatedValue target, executor::AnimationDescription description,
                        std::optional<std::vector<float>> second_target,
                        const std::vector<std::optional<r::ReactiveHandle>>& dependencies) {
  const Acquired unresolved{{r::kNone, r::kNone, r::kNone}, false};
  executor::AnimatedNodeRef target_record = peek_node({target.index, target.generation});
  if (!target_record) return unresolved;
  std::vector<executor::AnimatedNodeRef> dependency_records{target_record};
  for (const std::optional<r::ReactiveHandle>& d : dependencies) {
    // An absent dependency is skipped, but one that is given and no longer resolves makes the
    // whole call unresolved before anything is queued.
    if (!d) continue;
    executor::AnimatedNodeRef rec = peek_node(*d);
    if (!rec) return unresolved;
    dependency_records.push_back(std::move(rec));
  }
  std::shared_ptr<executor::TaskExecutor> executor = target_record->executor.lock();
  // Without an executor nothing can drive the value, so the target itself is handed back.
  if (!executor) return {target, false};

  const OwnerKey owner = current_owner_key();
  // Declared after the local executor pointer and so destroyed before it: the map still exists
  // when the borrow is given back.
  Borrow borrow(executor->drivers);
  executor::DriverMap& map = borrow.map;
  const uint64_t hash = description_hash(description);

  if (auto it = map.lists.find(hash); it != map.lists.end()) {
    std::vector<executor::DriverEntry>& list = it->second;
    std::erase_if(list, [](const executor::DriverEntry& e) { return e.state.expired(); });
    // Different descriptions can share a hash, so the full comparison decides.
    auto entry = std::find_if(list.begin(), list.end(),
                              [&](const executor::DriverEntry& e) { return e.description == description; });
    if (entry != list.end()) {
      r::ReactiveRuntime& rt = r::current_runtime();
      // Users whose signal has died or lost its value go first, or the search below could return a
      // dead handle.
      std::erase_if(entry->users, [&rt](const executor::DriverUser& u) {
        return !rt.alive(u.signal_index, u.signal_generation) || !r::slot_value(rt, u.signal_index);
      });
      // The same owner gets the signal it already has. Callers without a usable owner count as one
      // group and share theirs.
      for (const executor::DriverUser& u : entry->users) {
        bool mine = owner.flag == 1 ? (u.owner_flag == 1 && u.owner_index == owner.index &&
                                       u.owner_generation == owner.generation)
                                    : u.owner_flag != 1;
        if (mine) return {{u.signal_index, u.signal_generation, u.driver_id}, false};
      }
      // Expired entries were erased above, so a state that cannot be locked here is a broken
      // invariant.
      std::shared_ptr<executor::DriverState> state = entry->state.lock();
      if (!state) qel_util::invariant_stop(kDeadEntryMessage);
      const uint32_t id = entry->id;
      // Signal creation may run user code: find the entry again afterwards.
      r::ReactiveHandle h = state_signal(std::move(state));
      for (executor::DriverEntry& e : map.lists[hash]) {
        if (e.id == id) e.users.push_back({owner.flag, owner.index, owner.generation, h.index, h.generation, id});
      }
      return {{h.index, h.generation, id}, true};
    }
  }

  // A new driver: odd ids, 1, 3, 5, ...
  const uint32_t id = map.id_counter * 2 + 1;
  ++map.id_counter;
  executor::TaskRecord start;
  start.kind = executor::TaskRecord::Kind::AnimationCommand;
  // The description is copied here because the map entry still needs it; the second target is
  // moved, as nothing below uses it.
  start.payload = executor::DriverStart{id, description.parameters, description.target, std::move(second_target)};
  executor->enqueue_and_notify(std::move(start));

  auto state =
      std::make_shared<executor::DriverState>(executor::DriverState{std::move(dependency_records), executor, id});
  // Taken before the state moves into the signal. From then on the entry has just this weak
  // reference, so the driver expires once the signals and any others holding the state let go.
  std::weak_ptr<executor::DriverState> weak_state = state;
  r::ReactiveHandle h = state_signal(std::move(state));
  executor::DriverEntry entry{std::move(description),
                              std::move(weak_state),
                              id,
                              {{owner.flag, owner.index, owner.generation, h.index, h.generation, id}}};
  ++map.inserts_since_sweep;
  // If 500 entries were live at the last sweep and the minimum period is smaller, the 501st insert
  // sweeps. The list is looked up again by hash afterwards, since the sweep may have erased it.
  if (map.inserts_since_sweep > std::max(kMinSweepPeriod, map.live_at_last_sweep)) sweep(map);
  map.lists[hash].push_back(std::move(entry));
  return {{h.index, h.generation, id}, true};
}

// The light values are always the main target; the dark ones go along as the second target when
// the scheme property reads true.
Acquired acquire_scheme_driver(AnimatedValue target, std::vector<float> light, std::optional<std::vector<float>> dark,
                               std::vector<float> timing) {
  std::optional<std::vector<float>> second;
  if (dark) {
    std::vector<float> dark_copy = *dark;
    // Read untracked, so that a later change of the scheme does not rerun the computation that
    // called this.
    auto scheme = r::untracked([] { return ambient::property<bool>(ambient::Property::ColorScheme); });
    if (scheme && *scheme) second = std::move(dark_copy);
  }
  executor::AnimationDescription description{0, std::move(timing), std::move(light)};
  return acquire_driver(target, std::move(description), std::move(second), {});
}

namespace {

void queue_command(executor::TaskExecutor& executor, uint8_t sub_kind, uint32_t id, float value) {
  executor::TaskRecord record;
  record.kind = executor::TaskRecord::Kind::AnimationCommand;
  record.payload = executor::AnimationRequest{sub_kind, id, value};
  executor.enqueue_and_notify(std::move(record));
}

}  // namespace

// Null for a dead handle or another type, and the reference it points to may itself be empty, so
// callers test both. The pointer leads into the runtime's slot and should not be kept across code
// that can change the slots.
const AnimatedValueRef* try_read_animated(r::ReactiveHandle handle) {
  r::ReactiveRuntime& rt = r::current_runtime();
  if (!rt.alive(handle)) return nullptr;
  return r::value_as<AnimatedValueRef>(r::slot_value(rt, handle.index));
}

std::pair<r::ReactiveHandle, float> create_value(float initial) {
  std::shared_ptr<executor::TaskExecutor> executor = executor::current_executor();
  uint32_t id = executor->next_animated_id();
  queue_command(*executor, executor::AnimationRequest::kCreate, id, initial);
  auto record = AnimatedValueRef::make();
  record->executor = executor;
  record->id = id;
  record->initial = initial;
  r::ReactiveHandle signal = r::create_signal(r::make_value<AnimatedValueRef>(std::move(record)), r::Equality::Always, nullptr);
  return {signal, initial};
}

// Does nothing when the value or its executor is gone, so late calls are harmless.
void set_value(r::ReactiveHandle handle, float value) {
  const AnimatedValueRef* record = try_read_animated(handle);
  if (!record || !*record) return;
  if (std::shared_ptr<executor::TaskExecutor> executor = (*record)->executor.lock()) {
    queue_command(*executor, executor::AnimationRequest::kSet, (*record)->id, value);
  }
}

namespace {

// A new node from `request` (its id filled in here), held by a signal
// like a value.
r::ReactiveHandle derived_node(executor::AnimationRequest request) {
  std::shared_ptr<executor::TaskExecutor> executor = executor::current_executor();
  // The id goes into the record before the request is moved into the task.
  request.id = executor->next_animated_id();
  auto record = AnimatedValueRef::make();
  record->executor = executor;
  record->id = request.id;
  executor::TaskRecord task;
  task.kind = executor::TaskRecord::Kind::AnimationCommand;
  task.payload = std::move(request);
  executor->enqueue_and_notify(std::move(task));
  return r::create_signal(r::make_value<AnimatedValueRef>(std::move(record)), r::Equality::Always, nullptr);
}

// The node id of an operand's value, 0 for a number (or a value that is
// gone).
uint32_t operand_node(const NodeOperand& operand) {
  if (!operand.value) return 0;
  const AnimatedValueRef* record = try_read_animated(*operand.value);
  return record && *record ? (*record)->id : 0;
}

}  // namespace

r::ReactiveHandle combine(NodeOperand a, uint8_t op, NodeOperand b) {
  executor::AnimationRequest request;
  request.kind = executor::AnimationRequest::kArithmetic;
  request.op = op;
  request.nodes = {operand_node(a), operand_node(b)};
  request.constants = {a.constant, b.constant};
  return derived_node(std::move(request));
}

r::ReactiveHandle interpolate(r::ReactiveHandle input, std::vector<float> input_range,
                              std::vector<float> output_range) {
  executor::AnimationRequest request;
  request.kind = executor::AnimationRequest::kInterpolate;
  // There is one input, so the second node stays 0.
  request.nodes = {operand_node(NodeOperand{input}), 0};
  request.input_range = std::move(input_range);
  request.output_range = std::move(output_range);
  return derived_node(std::move(request));
}

r::ReactiveHandle clamp(NodeOperand input, float low, float high) {
  // interpolate needs a signal, so a plain number is first wrapped in a node of its own. The input
  // and output ranges are then the same: low 0 and high 10 send {0, 10} for both.
  r::ReactiveHandle source = input.value ? *input.value : combine(input, 1, NodeOperand{std::nullopt, 0.0f});
  return interpolate(source, {low, high}, {low, high});
}

executor::ReplyRef<uint8_t> animate(r::ReactiveHandle handle, executor::AnimationDescription spec) {
  executor::ReplyRef<uint8_t> slot = executor::make_reply<uint8_t>();
  const AnimatedValueRef* record = try_read_animated(handle);
  std::shared_ptr<executor::TaskExecutor> executor;
  if (record && *record) executor = (*record)->executor.lock();
  if (!executor) {
    // The reply is completed at once with 0, so a caller waiting on it is not left hanging when
    // there is nothing to animate.
    executor::complete_reply<uint8_t>(slot, 0);
    return slot;
  }
  executor::TaskRecord request;
  request.kind = executor::TaskRecord::Kind::AnimationCommandWithReply;
  // The reply slot is shared between the queued request and the caller. The animation's own id
  // comes from the same source as the node ids.
  request.payload = executor::AnimationStart{slot, std::move(spec), (*record)->id, executor->next_animated_id()};
  executor->enqueue_and_notify(std::move(request));
  return slot;
}

}  // namespace qel_core::executor
