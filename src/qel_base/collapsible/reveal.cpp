/*
 * Decides how long a closing region's content stays mounted and asks for the spring that moves the
 * region. The controller returns a `present` flag that starts equal to `open`, and an effect that
 * follows `open` alone updates it. On a change with motion the effect sends the spring to the
 * region's node; opening then sets the flag at once, while closing leaves it to a timer that lasts
 * as long as the spring. The effect and the timer share one state record, whose change count tells
 * a timer whether its close is still the latest change.
 */
#include "qel_base/collapsible/reveal.h"

#include <cmath>
#include <memory>
#include <utility>

#include "qel_base/task/alive_flag.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/executor/task.h"
#include "qel_core/executor/timer.h"
#include "qel_core/frame/transitions/timing.h"
#include "qel_core/messages/prop.h"
#include "qel_core/reactive/owner.h"
#include "qel_util/panic.h"

namespace qel_base::collapsible {

namespace ex = qel_core::executor;
namespace rec = qel_core::records;
namespace amb = qel_core::ambient;

namespace {

constexpr std::string_view kFlagWord = "a flag";

// What the controller keeps between runs of its effect: the open value the
// last run saw and the count of changes, both read and written untracked.
struct RevealState {
  bool last_open = false;
  // Goes up by one at each real change of `open`; a timer remembers the value it started with.
  uint64_t generation = 0;
  r::ReactiveHandle present;
  // The owner current when the controller was made. The timer runs later, outside that scope, and
  // enters it again to write the flag.
  r::OptionalHandle owner;
};
using StateRef = std::shared_ptr<RevealState>;

void set_present(const RevealState& state, bool on) {
  // The flag may have been disposed of by the time a timer fires, and a failed write stops the
  // program, so a dead handle is skipped first.
  if (!r::current_runtime().live(state.present)) return;
  if (r::Done done = r::write_typed<bool>(state.present, on, kFlagWord); !done)
    qel_util::invariant_stop(r::panic_message(done.error()));
}

// The closing motion's timer: once it has waited, and while no later
// change of `open` came, the content unmounts. The task is tied to the
// effect's run, whose next run or disposal removes it.
void start_close_timer(const StateRef& state, uint64_t generation, float ms) {
  const std::shared_ptr<ex::TaskExecutor> executor = r::current_runtime().executor;
  std::optional<rec::Instant> deadline = rec::checked_deadline(rec::monotonic_now(), close_wait(ms));
  if (!executor || !deadline) {
    // No timer can hold this wait: the content goes at once.
    set_present(*state, false);
    return;
  }
  // Held through a pointer so that the sleep keeps its address while the closure is moved into the
  // future.
  auto sleep = std::make_unique<ex::Sleep>(*deadline);
  // A weak reference, so a waiting task does not keep the controller's state alive; if the state
  // has gone, the task just finishes.
  const std::weak_ptr<RevealState> weak = state;
  (void)task::spawn_owned(*executor, ex::make_future([sleep = std::move(sleep), weak, generation](const ex::Waker& waker) {
    if (ex::timer_driver(*sleep, waker) == ex::Poll::Pending) return ex::Poll::Pending;
    const StateRef s = weak.lock();
    if (!s) return ex::Poll::Ready;
    const r::OwnerBatchGuard guard = r::enter_owner_batch(s->owner);
    // If a close was change 1 and a reopening made it change 2, the timer of change 1 finds 2 here
    // and leaves the content mounted.
    if (s->generation == generation) set_present(*s, false);
    r::leave_owner_batch(guard);
    return ex::Poll::Ready;
  }));
}

// One run of the open-change effect after `open` read `now`.
r::Done on_open_change(const StateRef& state, const RevealInputs& in, bool now) {
  // Stores the new value and compares the old one in a single step. An equal value, as in the
  // effect's first run, ends here without counting as a change.
  if (std::exchange(state->last_open, now) == now) return {};
  const uint64_t generation = ++state->generation;
  // Read only at the moment of change, so switching `reveal` by itself starts nothing.
  std::expected<bool, r::Failure> reveal = r::get<bool>(in.reveal, m::kPropWord, false);
  if (!reveal) return std::unexpected(std::move(reveal.error()));
  bool motion = *reveal;
  if (motion) {
    std::expected<bool, r::Failure> still = amb::property<bool>(amb::Property::ReduceMotion);
    if (!still) return std::unexpected(std::move(still.error()));
    motion = !*still;
  }
  if (motion) {
    std::expected<m::SpringConfig, r::Failure> given = r::get<m::SpringConfig>(in.spring, m::kPropWord, false);
    if (!given) return std::unexpected(std::move(given.error()));
    const m::Spring spring = reveal_spring(*given);
    const float ms = settle_ms(spring);
    const m::ViewCommand request = spring_request(spring, ms);
    ex::spawn_local_keyed(in.node, ex::ElementCommand{request.written_code(), r::make_value<m::ViewCommand>(request)});
    // The flag stays true on this path; the timer clears it, or start_close_timer does so directly
    // when no deadline can be had.
    if (!now) {
      start_close_timer(state, generation, ms);
      return {};
    }
  }
  // Reached when opening, with or without motion, and when closing without motion.
  set_present(*state, now);
  return {};
}

}  // namespace

// A given spring is used whole; the defaults are not mixed into it field by field.
m::Spring reveal_spring(const m::SpringConfig& given) {
  if (given) return *given;
  return m::Spring{std::nullopt, std::nullopt, kRevealStiffness, kRevealDamping, kRevealMass};
}

float settle_ms(const m::Spring& spring) {
  return qel_core::frame::transitions::spring_settling_ms(spring.stiffness, spring.damping, spring.mass);
}

rec::Duration close_wait(float ms) {
  // 2^64 as a float: the first value past the u64 range.
  constexpr float kPastU64 = 18446744073709551616.0f;
  uint64_t whole = 0;
  // The range is tested before the cast because converting a float that does not fit the integer
  // type is undefined in C++. NaN fails both comparisons and leaves 0.
  if (ms >= kPastU64) {
    whole = UINT64_MAX;
  } else if (ms > 0) {
    whole = static_cast<uint64_t>(ms);
  }
  // 1500 ms splits into 1 s and 500,000,000 ns. The remainder is at most 999 ms, so its
  // nanoseconds fit in 32 bits.
  return rec::Duration{whole / 1000, static_cast<uint32_t>(whole % 1000) * 1'000'000u};
}

m::ViewCommand spring_request(const m::Spring& spring, float ms) {
  m::TransitionSpec timing;
  timing.curve.code = 0;
  timing.curve.params = {spring.stiffness, spring.damping, spring.mass, spring.velocity.value_or(0.0f)};
  timing.duration = ms;
  m::ViewCommand command;
  command.kind = m::ViewCommandKind::LayoutAnimationFirst;
  command.code = 0;
  // The timing goes in the middle place, the update part; create and remove stay empty.
  command.data = m::LayoutAnimationCommand{std::nullopt, timing, std::nullopt};
  return command;
}

r::ReactiveHandle make_reveal_controller(const RevealInputs& in) {
  std::expected<bool, r::Failure> first = r::get<bool>(in.open, kFlagWord, false);
  // The function returns only a handle and has no way to report a failure, so one here stops the
  // program.
  if (!first) qel_util::invariant_stop(r::panic_message(first.error()));
  auto state = std::make_shared<RevealState>();
  // Starting from the value just read makes the effect's first run a change of nothing, so
  // mounting open shows the content without motion.
  state->last_open = *first;
  state->present = r::create_typed_signal<bool>(*first);
  state->owner = qel_core::reactive::current_owner_handle();
  r::create_typed_effect(r::NodeKind::Effect, [state, in]() -> r::Done {
    std::expected<bool, r::Failure> now = r::get<bool>(in.open, kFlagWord, true);
    if (!now) return std::unexpected(std::move(now.error()));
    // Only the read of `open` above is tracked. The reads of `reveal`, the spring and reduced
    // motion run untracked, so they do not cause the effect to run again.
    return r::untracked([&] { return on_open_change(state, in, *now); });
  });
  return state->present;
}

}  // namespace qel_base::collapsible
