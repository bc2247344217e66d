// Animated values on the element side: handles that queue their release
// through the executor, and the shared animation drivers.
//
// Equal animation descriptions share one driver: every further owner that
// asks for it costs one signal and one user entry, not another driver task.
// Dead users and entries are removed lazily on lookup and by a sweep whose
// period grows with the number of live entries.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/reactive/owner.h"
#include "qel_core/executor/task.h"
#include "qel_util/panic.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::executor {

inline constexpr std::string_view kDeadEntryMessage =
    "internal error: entered unreachable code: entries are of live nodes";
// Inserts between sweeps, at least.
inline constexpr uint64_t kMinSweepPeriod = 64;

struct AnimatedHandle : qel_util::RcCounted {
  std::vector<qel_util::Rc<AnimatedHandle>> children;
  std::weak_ptr<executor::TaskExecutor> executor;
  uint32_t id = 0;
  ~AnimatedHandle();
};

// The release step of an animated value handle's last reference.
void release_handle(AnimatedHandle& handle);

// An animated value: a node and its driver id.
struct AnimatedValue {
  uint32_t index = reactive::kNone;
  uint32_t generation = 0;
  uint32_t driver_id = 0;
  friend bool operator==(const AnimatedValue&, const AnimatedValue&) = default;
};

struct Acquired {
  AnimatedValue value;
  bool created = false;
};

// The node's animated-node record when it is alive and holds one; untracked.
executor::AnimatedNodeRef peek_node(reactive::ReactiveHandle node);

// Finds or starts the driver for the description; the answered value has an
// index of all ones when the target or a dependency cannot be resolved.
Acquired acquire_driver(AnimatedValue target, executor::AnimationDescription description,
                        std::optional<std::vector<float>> second_target,
                        const std::vector<std::optional<reactive::ReactiveHandle>>& dependencies);

// A driver between a light and (in dark mode) a dark value; the colour
// scheme is read without subscribing.
Acquired acquire_scheme_driver(AnimatedValue target, std::vector<float> light, std::optional<std::vector<float>> dark,
                               std::vector<float> timing);

uint64_t description_hash(const executor::AnimationDescription& description);

// A value animated on the platform side, named there by its odd id. The
// engine side holds it in a signal.
struct AnimatedValueRecord : qel_util::RcCounted {
  std::vector<uint32_t> entries;
  std::weak_ptr<executor::TaskExecutor> executor;
  uint32_t id = 0;
  float initial = 0.0f;
};
using AnimatedValueRef = qel_util::Rc<AnimatedValueRecord>;

// The animated value record a live node holds, untracked; null for a stale
// handle or a node holding another value type.
const AnimatedValueRef* try_read_animated(reactive::ReactiveHandle handle);

// Takes a new id, queues its creation and answers the signal holding its
// record, with the initial value.
std::pair<reactive::ReactiveHandle, float> create_value(float initial);
// Queues a new value; nothing when the signal holds no animated value or
// the executor is gone.
void set_value(reactive::ReactiveHandle handle, float value);
// Nodes computed from other values on the UI thread, held like a value (a
// signal holding its record), so that elements bind them the same way. An
// operand is a value's signal or a number.
struct NodeOperand {
  std::optional<reactive::ReactiveHandle> value;
  float constant = 0.0f;
};
// `a op b`, the operator codes of the animation graph (0 modulo, 1 add,
// 2 subtract, 3 multiply, 4 divide).
reactive::ReactiveHandle combine(NodeOperand a, uint8_t op, NodeOperand b);
// `input` mapped piecewise-linearly from `input_range` onto `output_range`
// (equal lengths, ascending input), clamped at both ends.
reactive::ReactiveHandle interpolate(reactive::ReactiveHandle input, std::vector<float> input_range,
                                     std::vector<float> output_range);
// clamp(input, low, high).
reactive::ReactiveHandle clamp(NodeOperand input, float low, float high);
// Starts an animation and answers the slot that the core answers when it
// ends; answered at once with 0 when there is nothing to animate.
executor::ReplyRef<uint8_t> animate(reactive::ReactiveHandle handle, executor::AnimationDescription spec);

// A position signal and the owner that keeps it up to date.
struct PositionHandle {
  reactive::OptionalHandle owner;
  reactive::ReactiveHandle position;
};
inline constexpr std::string_view kPositionSubject = "a position";

// Reads the position: untracked after refreshing a live owner, when the
// position survives the refresh; tracked otherwise.
template <class T>
T read_position(const PositionHandle& h) {
  reactive::ReactiveRuntime& rt = reactive::current_runtime();
  if (h.owner.present() && rt.live(h.owner.handle()) && reactive::slot_value(rt, h.owner.index)) {
    auto before = reactive::get<T>(h.position, kPositionSubject, false);
    if (!before) qel_util::invariant_stop(before.error().text);
    reactive::refresh_node(h.owner.handle());
    if (reactive::current_runtime().alive(h.position)) {
      auto after = reactive::get<T>(h.position, kPositionSubject, false);
      if (after) return *after;
    }
  }
  auto tracked = reactive::get<T>(h.position, kPositionSubject, true);
  if (!tracked) qel_util::invariant_stop(tracked.error().text);
  return *tracked;
}

}  // namespace qel_core::executor
