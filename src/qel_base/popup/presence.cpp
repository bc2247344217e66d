/*
 * Keeps a popup's content mounted while its entry or exit styling plays, using two signals,
 * present and phase, and a generation counter shared by copies of the presence. presence_effect
 * follows the show value and starts entries and exits; finish_enter and finish_exit are reached
 * later from tasks and end them. Each start bumps the counter and hands the new number to its
 * tasks, which is how a late task finds out that it has been overtaken. phase_class, phase_style
 * and is_ending turn the phase into what the element binds, through tracked reads, so a phase
 * write is enough to restyle it.
 */
#include "qel_base/popup/presence.h"

#include <algorithm>
#include <utility>

#include "qel_base/button/pressable.h"
#include "qel_base/popup/values.h"
#include "qel_base/task/alive_flag.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/executor/task.h"
#include "qel_core/executor/timer.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/state/query_records.h"
#include "qel_util/panic.h"

namespace qel_base::popup {

namespace m = qel_core::messages;
namespace ex = qel_core::executor;
namespace rec = qel_core::records;
namespace st = qel_core::style;
namespace amb = qel_core::ambient;

namespace {

using pressable::stop;
void stop_on(const r::Done& done) {
  if (!done) stop(done.error());
}

// Reads without tracking, so an effect that calls it does not come to depend on the value. The
// dereference after the check relies on stop not returning, since a failed read holds no value to
// move out.
template <class T>
T peek(r::ReactiveHandle handle, std::string_view what = m::kPropWord) {
  std::expected<T, r::Failure> value = r::get<T>(handle, what, false);
  if (!value) stop(value.error());
  return std::move(*value);
}

// Tests only that a text is there: an empty string still counts as a class and so still gives the
// entry or exit a timed phase.
bool has_class(r::ReactiveHandle slot) { return peek<m::PropText>(slot).has_value(); }
bool has_style(r::ReactiveHandle slot) {
  const m::StyleProp style = peek<m::StyleProp>(slot);
  return (style.entries && !style.entries->empty()) || !style.shared_parts.empty() ||
         (style.rules && !style.rules->empty());
}
bool has_entry(const PopupPresence& p) { return has_class(p.starting_class) || has_style(p.starting_style); }
bool has_exit(const PopupPresence& p) { return has_class(p.ending_class) || has_style(p.ending_style); }

// An environment that cannot be read counts as motion allowed; the failure is not passed on.
bool reduced_motion() {
  std::expected<amb::AmbientEnvironment, r::Failure> environment = amb::environment();
  return environment && environment->reduce_motion;
}

void set_present(const PopupPresence& p, bool on) { stop_on(r::write_typed<bool>(p.present, on)); }
void set_phase(const PopupPresence& p, PopupPhase phase) { stop_on(r::write_typed<PopupPhase>(p.phase, phase)); }

// Runs `finish` under `owner` inside an effect batch.
template <class F>
void under(r::OptionalHandle owner, F finish) {
  // Tasks are polled after the effect that spawned them has returned, so the owner captured at
  // spawn is entered again here. The batch holds the two writes of finish_exit together.
  r::OwnerBatchGuard guard = r::enter_owner_batch(owner);
  finish();
  r::leave_owner_batch(guard);
}

// A future that sleeps until `delay` has passed, then calls `done`.
template <class F>
ex::BoxedFuture after(rec::Duration delay, F done) {
  // The deadline is fixed when the future is made, not at its first poll, so time spent queued
  // counts towards the delay.
  auto sleep = std::make_unique<ex::Sleep>(rec::add(rec::monotonic_now(), delay));
  return ex::make_future([sleep = std::move(sleep), done = std::move(done)](const ex::Waker& waker) mutable {
    if (ex::timer_driver(*sleep, waker) == ex::Poll::Pending) return ex::Poll::Pending;
    done();
    return ex::Poll::Ready;
  });
}

// Waits for the core's transition time of the popup element (none asked
// while the element is not mounted), caps it, waits that long, then ends
// the exit.
class ExitTransitionTask final : public ex::Future {
 public:
  ExitTransitionTask(PopupPresence presence, uint64_t generation, r::OptionalHandle owner)
      : presence_(std::move(presence)), generation_(generation), owner_(owner) {}

  ex::Poll poll(const ex::Waker& waker) override {
    if (stage_ == Stage::Ask) {
      const rec::NodeId node = element_node(presence_);
      // Without a mounted element there is no transition to ask about; the zero wait ends the exit
      // within this poll.
      if (node == 0) return wait(rec::Duration{}, waker);
      reply_ = ex::make_reply<rec::Duration>();
      auto query = std::make_shared<qel_core::state::QueryRequest>();
      query->query = qel_core::state::TransitionQuery{node, reply_};
      ex::TaskRecord record;
      record.kind = ex::TaskRecord::Kind::MeasureTransition;
      record.id = node;
      record.payload = ex::NodeQueryTask{std::move(query)};
      ex::current_executor()->enqueue_and_notify(std::move(record));
      // There is no return here on purpose of the waker: control goes on to await_reply in the
      // same poll, which receives it. Returning Pending at this point would leave the reply with
      // nothing to wake.
      stage_ = Stage::Answer;
    }
    if (stage_ == Stage::Answer) {
      std::optional<rec::Duration> answer = ex::await_reply(reply_, waker);
      if (!answer) return ex::Poll::Pending;
      return wait(*answer, waker);
    }
    if (ex::timer_driver(*sleep_, waker) == ex::Poll::Pending) return ex::Poll::Pending;
    return finish();
  }

 private:
  enum class Stage : uint8_t { Ask, Answer, Sleep };

  ex::Poll wait(rec::Duration reported, const ex::Waker& waker) {
    const rec::Duration limit = rec::Duration::from_millis(kExitLimitMillis);
    // With the 2000 ms limit, a reported 300 ms waits 300 ms, 5000 ms waits 2000 ms, and zero ends
    // the exit without making a timer.
    const rec::Duration d = std::min(reported, limit);
    if (d == rec::Duration{}) return finish();
    sleep_ = std::make_unique<ex::Sleep>(rec::add(rec::monotonic_now(), d));
    stage_ = Stage::Sleep;
    // The new timer is polled at once so that it receives the waker; the last step of poll handles
    // the later wake-ups.
    if (ex::timer_driver(*sleep_, waker) == ex::Poll::Pending) return ex::Poll::Pending;
    return finish();
  }
  ex::Poll finish() {
    under(owner_, [&] { finish_exit(presence_, generation_); });
    return ex::Poll::Ready;
  }

  // This is a copy, but its cells pointer is shared with the effect, so finish_exit compares
  // generation_ with the live counter.
  PopupPresence presence_;
  uint64_t generation_;
  r::OptionalHandle owner_;
  Stage stage_ = Stage::Ask;
  ex::ReplyRef<rec::Duration> reply_;
  // Null until wait makes it and moves the stage to Sleep, the one stage in which poll
  // dereferences it.
  std::unique_ptr<ex::Sleep> sleep_;
};

void spawn(ex::BoxedFuture future) { (void)task::spawn_owned(*ex::current_executor(), std::move(future)); }

void start_entry_tasks(const PopupPresence& p, uint64_t g) {
  const r::OptionalHandle owner = r::current_owner_handle();
  ex::TaskCellRef cell = ex::acquire_task_cell();
  spawn(ex::make_future([cell, p, g, owner](const ex::Waker& waker) {
    if (!ex::await_frame(*cell, waker)) return ex::Poll::Pending;
    under(owner, [&] { finish_enter(p, g); });
    return ex::Poll::Ready;
  }));
  // Ends the starting phase even if the frame's answer is late. If the frame came first, the
  // generation still matches but the phase is already open, so this call does nothing.
  spawn(after(rec::Duration::from_millis(kEntryFallbackMillis), [p, g, owner] {
    under(owner, [&] { finish_enter(p, g); });
  }));
}

// The limit inside the transition task counts from the core's answer, while the timer here counts
// from the start of the exit. An answer after 100 ms reporting 1950 ms would end at 2050 ms, so
// the timer ends that exit first, at 2000 ms. It also covers an answer that does not come.
void start_exit_tasks(const PopupPresence& p, uint64_t g) {
  const r::OptionalHandle owner = r::current_owner_handle();
  spawn(std::make_unique<ExitTransitionTask>(p, g, owner));
  spawn(after(rec::Duration::from_millis(kExitLimitMillis), [p, g, owner] {
    under(owner, [&] { finish_exit(p, g); });
  }));
}

}  // namespace

PopupPresence new_presence(std::optional<r::ReactiveHandle> popup_class, std::optional<r::ReactiveHandle> popup_style,
                           r::ReactiveHandle starting_class, r::ReactiveHandle starting_style,
                           r::ReactiveHandle ending_class, r::ReactiveHandle ending_style) {
  PopupPresence p;
  p.present = r::create_typed_signal<bool>(false);
  // Open together with present false is the resting state; finish_exit and the immediate exit both
  // return to it.
  p.phase = r::create_typed_signal<PopupPhase>(PopupPhase::Open);
  p.element = r::make_value<rec::NodeId>(0);
  p.cells = std::make_shared<PresenceCells>();
  p.popup_class = popup_class;
  p.popup_style = popup_style;
  p.starting_class = starting_class;
  p.starting_style = starting_style;
  p.ending_class = ending_class;
  p.ending_style = ending_style;
  return p;
}

// A cell holding something other than a node id reads as 0, the same as an unmounted element.
rec::NodeId element_node(const PopupPresence& presence) {
  const rec::NodeId* id = r::value_as<rec::NodeId>(presence.element);
  return id ? *id : 0;
}

// Returns the number after the increment, so the first start gets 1. Tasks compare for equality,
// so one bump is enough to strand all earlier ones.
uint64_t bump_generation(const PopupPresence& presence) { return ++presence.cells->generation; }

// The two tests cover different cases: the generation rejects a task from an older entry, and the
// phase rejects the slower task of the current pair, since finishing does not bump the counter.
void finish_enter(const PopupPresence& p, uint64_t g) {
  if (p.cells->generation != g || peek<PopupPhase>(p.phase, "a signal") != PopupPhase::Starting) return;
  set_phase(p, PopupPhase::Open);
}

void finish_exit(const PopupPresence& p, uint64_t g) {
  if (p.cells->generation != g || peek<PopupPhase>(p.phase, "a signal") != PopupPhase::Ending) return;
  // Unmounting comes first, so at no point between the two writes is the leaving content present
  // in its open look.
  set_present(p, false);
  set_phase(p, PopupPhase::Open);
}

void presence_effect(r::ReactiveHandle show, const PopupPresence& presence) {
  r::create_typed_effect(r::NodeKind::Effect, [show, p = presence]() -> r::Done {
    std::expected<bool, r::Failure> shown = r::get<bool>(show, "a memo", true);
    if (!shown) return std::unexpected(std::move(shown.error()));
    // Only show is tracked. With tracked reads of phase and present, the effect's own writes to
    // them would make it run again.
    return r::untracked([&]() -> r::Done {
      const PopupPhase phase = peek<PopupPhase>(p.phase, "a signal");
      const bool present = peek<bool>(p.present, "a signal");
      if (*shown) {
        if (present) {
          // Shown again during an exit: the content is still mounted, so it goes straight back to
          // open without a starting phase, and the bump keeps the exit's tasks from unmounting it.
          // In the starting or open phase there is nothing to do.
          if (phase == PopupPhase::Ending) {
            bump_generation(p);
            set_phase(p, PopupPhase::Open);
          }
          return {};
        }
        const uint64_t g = bump_generation(p);
        // A one-shot request: it is cleared by the next entry that mounts content, even if that
        // entry would have had no transition.
        const bool skip = std::exchange(p.cells->skip_entry, false);
        if (skip || reduced_motion() || !has_entry(p)) {
          set_phase(p, PopupPhase::Open);
          set_present(p, true);
          return {};
        }
        // The phase is written before present so that the content mounts with its starting look.
        // In the other order it could first appear open, with nothing to move from.
        set_phase(p, PopupPhase::Starting);
        set_present(p, true);
        start_entry_tasks(p, g);
        return {};
      }
      // Hiding during the starting phase passes this test: the bump below strands the entry tasks
      // and the exit begins from there.
      if (phase == PopupPhase::Ending || !present) return {};
      const uint64_t g = bump_generation(p);
      if (reduced_motion() || !has_exit(p)) {
        set_present(p, false);
        set_phase(p, PopupPhase::Open);
        return {};
      }
      // present stays true while the exit plays. The phase must be Ending before a task finishes,
      // as finish_exit does nothing in another phase.
      set_phase(p, PopupPhase::Ending);
      start_exit_tasks(p, g);
      return {};
    });
  });
}

std::expected<PopupPhase, r::Failure> read_phase(const PopupPresence& presence) {
  return r::get<PopupPhase>(presence.phase, "a signal", true);
}

// With a popup class "menu" and no ending class, the open phase gives "menu" and the ending phase
// "menu pointer-events-none!". The result is empty only when there is no popup class and the phase
// adds nothing. A starting or ending class is read, and so tracked, only in its own phase.
std::expected<std::optional<std::string>, r::Failure> phase_class(const PopupPresence& p) {
  std::expected<PopupPhase, r::Failure> phase = read_phase(p);
  if (!phase) return std::unexpected(std::move(phase.error()));
  std::optional<std::string> base;
  if (p.popup_class) {
    auto text = r::get_ref<m::PropText>(*p.popup_class, m::kPropWord, true);
    if (!text) return std::unexpected(std::move(text.error()));
    if (**text) base = std::string((**text)->view());
  }
  auto joined = [&](std::string extra) -> std::optional<std::string> {
    if (!base) return extra;
    return *base + " " + extra;
  };
  if (*phase == PopupPhase::Open) return base;
  if (*phase == PopupPhase::Starting) {
    auto starting = r::get_ref<m::PropText>(p.starting_class, m::kPropWord, true);
    if (!starting) return std::unexpected(std::move(starting.error()));
    if (!**starting) return base;
    return joined(important_classes((**starting)->view()));
  }
  auto ending = r::get_ref<m::PropText>(p.ending_class, m::kPropWord, true);
  if (!ending) return std::unexpected(std::move(ending.error()));
  std::string extra = "pointer-events-none!";
  if (**ending) extra = important_classes((**ending)->view()) + " " + extra;
  return joined(std::move(extra));
}

// The entries are copied only when both the popup style and the phase's style have some; otherwise
// one of the shared lists is handed out as it is. The result can be null, when there is no popup
// style and the phase adds nothing.
std::expected<std::shared_ptr<const st::StyleEntries>, r::Failure> phase_style(const PopupPresence& p) {
  std::expected<PopupPhase, r::Failure> phase = read_phase(p);
  if (!phase) return std::unexpected(std::move(phase.error()));
  std::shared_ptr<const st::StyleEntries> base;
  if (p.popup_style) {
    auto style = r::get_ref<m::StyleProp>(*p.popup_style, m::kPropWord, true);
    if (!style) return std::unexpected(std::move(style.error()));
    base = (*style)->entries;
  }
  if (*phase == PopupPhase::Open) return base;
  const r::ReactiveHandle over = *phase == PopupPhase::Starting ? p.starting_style : p.ending_style;
  auto style = r::get_ref<m::StyleProp>(over, m::kPropWord, true);
  if (!style) return std::unexpected(std::move(style.error()));
  const std::shared_ptr<const st::StyleEntries>& top = (*style)->entries;
  if (!top || top->empty()) return base;
  if (!base || base->empty()) return top;
  // Later declarations win: the phase's style after the base.
  auto merged = std::make_shared<st::StyleEntries>(*base);
  // Appended to a fresh copy, because the base list is shared with the prop. Base entries a, b and
  // phase entry c give a, b, c.
  merged->insert(merged->end(), top->begin(), top->end());
  return std::shared_ptr<const st::StyleEntries>(std::move(merged));
}

std::expected<bool, r::Failure> is_ending(const PopupPresence& presence) {
  std::expected<PopupPhase, r::Failure> phase = read_phase(presence);
  if (!phase) return std::unexpected(std::move(phase.error()));
  return *phase == PopupPhase::Ending;
}

}  // namespace qel_base::popup
