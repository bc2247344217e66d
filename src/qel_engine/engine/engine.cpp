#include "qel_engine/engine/engine.h"

#include "qel_core/net/downloads.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "os/clock/manual_sleepers.h"
#include "qel_core/events/deliver_events.h"
#include "qel_core/executor/quit_hooks.h"
#include "qel_core/executor/timer.h"
#include "qel_core/fs/run_blocking.h"
#include "qel_core/records/time.h"
#include "qel_core/services/calls.h"
#include "qel_core/text/thread_engine.h"
#include "qel_engine/tasks.h"
#include "qel_engine/updates/install.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/modules/loader.h"
#include "qel_js/standard/scheduler.h"
#include "qel_js/context/timers.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"
#include "qel_util/thread.h"

namespace qel_engine::engine {

using qel_core::messages::AdvanceClock;
using qel_core::messages::CountersQuery;
using qel_core::messages::EngineEventTag;
using qel_core::messages::FrameTick;
using qel_core::messages::RunClosure;
using qel_core::messages::Settle;
using qel_core::messages::SettleReport;
using std::chrono::nanoseconds;

namespace {

constexpr nanoseconds kQuietPeriod = std::chrono::milliseconds(300);
constexpr nanoseconds kShortCollectionGap = std::chrono::seconds(5);
constexpr nanoseconds kTickingCollectionGap = std::chrono::seconds(30);
constexpr nanoseconds kRecentTick = std::chrono::milliseconds(100);
constexpr nanoseconds kMinCollectionGap = std::chrono::seconds(1);
constexpr uint32_t kBusyLimit = 16;



std::optional<Instant> earliest(std::optional<Instant> a, std::optional<Instant> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The longest gap between two collections: longer while frames tick.
nanoseconds collection_gap(const EngineState& state, Instant now) {
  return state.last_tick && now - *state.last_tick < kRecentTick ? kTickingCollectionGap : kShortCollectionGap;
}

void collect_garbage(EngineState& state) {
  if (!vm_alive(state)) return;
  qel_js::host::collect_garbage(*state.host);
}

// The script heap's figures and the core's node counts into the record.
void sample_engine_gauges(EngineState& state, Instant now) {
  if (!vm_alive(state) || !state.perf) return;
  const qel_js::host::MemoryUsage usage = qel_js::host::memory_usage(*state.host);
  const auto [nodes, layout_nodes] = state.core ? state.core->node_counts() : std::pair<uint64_t, uint64_t>{0, 0};
  state.perf->set_engine_gauges({usage.heap_bytes, usage.objects, nodes, layout_nodes});
  state.last_memory_sample = now;
}

}  // namespace

EngineState::~EngineState() = default;

Instant engine_now(const EngineState& state) { return state.clock ? state.clock->now() : real_now(); }

Instant real_now() { return std::chrono::steady_clock::now(); }

bool vm_alive(const EngineState& state) {
  return state.host && state.host->context.borrow()->has_value() && !state.host->shared->has_fatal();
}

void run_pending_jobs(EngineState& state) {
  if (!state.host || !state.host->context.borrow()->has_value()) return;
  qel_js::host::EntryFrame frame;
  if (!qel_js::host::begin_entry(*state.host, frame, qel_js::host::JsPhase::CallIntoJs, 1)) return;
  qel_js::host::end_entry(*state.host, frame);
}


// --- Thread ------------------------------------------------------------------

namespace {

extern "C" void* run_engine_thread(void* raw) {
  std::unique_ptr<EngineStart> owned(static_cast<EngineStart*>(raw));
  qel_util::thread::set_current_name(kThreadName);
  // No exception may leave the thread's C entry.
  try {
    engine_main(std::move(*owned));
  } catch (...) {
    QEL_ERROR(kLogTarget, "the engine thread stopped: an exception escaped its body");
  }
  return nullptr;
}

}  // namespace

EngineThread::EngineThread(EngineThread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), started_(std::exchange(other.started_, false)) {}

EngineThread& EngineThread::operator=(EngineThread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = std::exchange(other.handle_, 0);
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

EngineThread::~EngineThread() { join(); }

void EngineThread::join() {
  if (!started_) return;
  ::pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

bool EngineThread::try_join() {
  if (!started_) return true;
  if (::pthread_tryjoin_np(static_cast<pthread_t>(handle_), nullptr) != 0) return false;
  started_ = false;
  return true;
}

qel_util::Result<EngineThread> start_engine_thread(EngineStart start) {
  auto owned = std::make_unique<EngineStart>(std::move(start));
  pthread_attr_t attributes;
  if (int e = ::pthread_attr_init(&attributes); e != 0) return qel_util::fail("{}", std::strerror(e));
  struct AttrGuard {
    pthread_attr_t* a;
    ~AttrGuard() { ::pthread_attr_destroy(a); }
  } guard{&attributes};
  if (int e = ::pthread_attr_setstacksize(&attributes, kEngineStackSize); e != 0)
    return qel_util::fail("{}", std::strerror(e));
  pthread_t thread{};
  if (int e = ::pthread_create(&thread, &attributes, run_engine_thread, owned.get()); e != 0)
    return qel_util::fail("{}", std::strerror(e));
  owned.release();  // the thread owns it now
  EngineThread handle;
  handle.handle_ = static_cast<unsigned long>(thread);
  handle.started_ = true;
  return handle;
}

// --- Engine main -------------------------------------------------------------

void engine_main(EngineStart start_record) {
  // The thread's clock is the engine's: the core's due-tests follow a
  // manual clock too. The thread's own setting comes back when the engine
  // ends, also when it fails to start.
  ThreadClockScope clock_scope(start_record.setup.clock);
  // Blocking work of the tasks that run here (file operations, the
  // updater's probe) goes to the task runtime's blocking pool, started on
  // the first such job.
  qel_core::fs::BlockingRunnerScope blocking_scope(
      [](std::function<void()> job) { qel_engine::tasks_runtime()->spawn_blocking(std::move(job)); });
  std::unique_ptr<EngineState> state = start(start_record);
  if (!state) return;
  // The UI thread waits for the quit listeners only while some exist; a
  // script may have registered them while its bundle ran.
  bool listening = false;
  if (state->executor && state->executor->quit_hooks) {
    listening = !qel_core::executor::quit_hooks::empty(*state->executor->quit_hooks->quit);
  }
  state->quit_listeners->store(listening, std::memory_order_relaxed);
  updates::start_trial_timer(std::move(start_record.setup.trial));
  run_loop(*state, start_record.receiver);
  drop_engine_state(std::move(state), start_record.receiver);
}

namespace {

// The wait loop's deadline: the garbage collection (once the tree
// changed), the next overlay summary and, on real time, the next wake-up.
std::optional<Instant> wait_deadline(EngineState& state) {
  std::optional<Instant> deadline;
  if (state.host && state.tree_changed) deadline = gc_deadline(state, real_now());
  deadline = earliest(deadline, state.next_overlay);
  if (!state.clock) deadline = earliest(deadline, next_wakeup(state));
  return deadline;
}

// One message, waiting until `deadline` (none: for ever). False when no
// sender is left; a time-out leaves `message` empty.
bool wait_for_message(EventReceiver& receiver, std::optional<Instant> deadline, std::optional<EngineEvent>& message) {
  if (!deadline) {
    message = receiver.recv();
    return message.has_value();
  }
  auto got = receiver.recv_until(*deadline);
  if (got) {
    message.emplace(std::move(*got));
    return true;
  }
  return got.error() != qel_util::RecvTimeoutError::Disconnected;
}

// The message and those queued behind it, until the burst's sixtieth of a
// second has passed. False when a handler asked the engine to stop.
bool dispatch_burst(EngineState& state, EngineEvent first, EventReceiver& receiver, Instant woke) {
  const Instant burst_end = woke + kBurstLength;
  if (!dispatch_event(state, std::move(first), receiver)) return false;
  while (real_now() < burst_end) {
    auto next = receiver.try_recv();
    if (!next) break;
    if (!dispatch_event(state, std::move(*next), receiver)) return false;
  }
  return true;
}

// After every wait: the engine's busy time, and what the commits since the
// wait did (the script's share is the time not spent in frame updates).
void record_statistics(EngineState& state, Instant woke) {
  const EngineState::FrameRecord record = std::exchange(state.frame_record, {});
  if (!state.perf) return;
  const Instant now = real_now();
  const nanoseconds busy = std::max(now - woke, nanoseconds(0));
  state.perf->record_turn(now, busy);
  if (record.ops == 0 && record.items == 0) return;
  const nanoseconds script = busy > record.layout ? busy - record.layout : nanoseconds(0);
  if (state.perf_log && qel_util::log::would_log(qel_util::log::Level::Info, kPerfTarget)) {
    QEL_INFO(kPerfTarget, kRecordLine, whole_micros(script), whole_micros(record.layout), record.ops, record.items);
  }
  state.perf->record_commit(now, script, record.layout, record.ops, record.items);
}

// The script's garbage, once the tree changed and the engine was quiet long
// enough; what the collection changed (released nodes) is committed at once.
void collect_when_due(EngineState& state, EventReceiver& receiver) {
  const Instant now = real_now();
  if (!state.host || !collection_due(state, now, !receiver.is_empty())) return;
  collect_garbage(state);
  if (state.perf || state.perf_log) {
    const Instant collected = real_now();
    const nanoseconds took = collected - now;
    if (state.perf_log && qel_util::log::would_log(qel_util::log::Level::Info, kPerfTarget)) {
      QEL_INFO(kPerfTarget, kGcLine, whole_micros(took));
    }
    if (state.perf) state.perf->record_gc(collected, took);
    sample_engine_gauges(state, collected);
  }
  state.last_collection = now;
  state.tree_changed = false;
  commit_and_hand_over(state);
}

}  // namespace

void commit_and_hand_over(EngineState& state) {
  qel_core::reactive::RuntimeScope scope(*state.reactive);
  ThreadClockScope clock_scope(state.clock);
  std::optional<std::vector<ViewUpdate>> items = commit(state);
  if (!state.quitting) (void)send_view_updates(state, std::move(items));
  flush_ui_closures(state);
}

void run_loop(EngineState& state, EventReceiver& receiver) {
  // The start-up's commits were reported with the first frame.
  state.frame_record = {};
  for (;;) {
    std::optional<EngineEvent> message;
    if (!wait_for_message(receiver, wait_deadline(state), message)) break;
    const Instant woke = real_now();
    if (message && !dispatch_burst(state, std::move(*message), receiver, woke)) break;
    run_turn(state);
    record_statistics(state, woke);
    // The overlay's figures reach the UI in this wake-up, not the next one.
    if (const Instant now = real_now(); state.next_overlay && now >= *state.next_overlay) {
      update_perf_overlay(state, now);
      if (state.perf) commit_and_hand_over(state);
    }
    collect_when_due(state, receiver);
  }
  quit_phase(state, receiver);
}

void quit_phase(EngineState& state, EventReceiver& receiver) {
  namespace quit_hooks = qel_core::executor::quit_hooks;
  // A snapshot: the hooks may change the list.
  std::vector<std::shared_ptr<quit_hooks::QuitHook>> listeners;
  if (state.core_state && state.executor && state.executor->quit_hooks) {
    listeners = quit_hooks::snapshot(*state.executor->quit_hooks->quit);
  }
  if (!listeners.empty()) {
    const Instant deadline = real_now() + kQuitListenerTime;
    state.quitting = true;
    {
      qel_core::reactive::RuntimeScope scope(*state.reactive);
      ThreadClockScope clock_scope(state.clock);
      for (const auto& listener : listeners) {
        if (!listener || !*listener) continue;
        qel_core::executor::BoxedFuture work = (*listener)();
        // The task holds the count until its work ends.
        if (work && state.executor)
          qel_core::executor::spawn(*state.executor, qel_core::executor::kCoreOwnerTag, std::move(work),
                                    state.quit_tasks)
              .detach();
      }
      qel_core::services::run_queued_core_tasks(*state.core_state);
    }
    std::vector<EngineEvent> kept;
    for (;;) {
      run_turn(state);
      if (state.quit_tasks->count == 0 || state.stop_reported) break;
      std::optional<EngineEvent> message;
      const bool connected = wait_for_message(receiver, earliest(wait_deadline(state), deadline), message);
      if (!connected) break;
      if (message) {
        if (message->tag() == EngineEventTag::HostEvent) {
          kept.push_back(std::move(*message));
        } else if (message->tag() != EngineEventTag::Stop) {
          (void)dispatch_event(state, std::move(*message), receiver);
        }
      }
      if (real_now() >= deadline) {
        QEL_WARN(kLogTarget, kQuitListenersLate, kQuitListenerTime.count());
        break;
      }
    }
    // The teardown hands them to the host channel, for the next engine.
    for (EngineEvent& event : kept) {
      if (state.sender) (void)state.sender->send(std::move(event));
    }
  } else if (state.executor) {
    // The native calls of the last turn were spawned at its commit and run
    // in the next turn, which a Stop that came first leaves out: a Storage
    // write just before `process.exit()` or `Application.quit()` would be
    // lost. They run once here, before the teardown (which waits for the
    // storage thread's last write); no commit follows, so what their
    // settled promises do in the script goes nowhere.
    qel_core::reactive::RuntimeScope scope(*state.reactive);
    ThreadClockScope clock_scope(state.clock);
    run_script_tasks(state);
  }
  if (state.exit_hook) std::exchange(state.exit_hook, nullptr)();
}

// --- Frame statistics --------------------------------------------------------

void switch_perf_recorder(EngineState& state, std::shared_ptr<perf::PerfStats> recorder) {
  namespace reactive = qel_core::reactive;
  const bool on = recorder != nullptr;
  {
    reactive::RuntimeScope scope(*state.reactive);
    if (!state.overlay_signal) {
      reactive::EnterOwnerGuard guard = reactive::enter_owner(reactive::OptionalHandle{});
      state.overlay_signal =
          reactive::create_signal(reactive::make_value<bool>(false), reactive::Equality::Custom, reactive::equal_as<bool>);
      reactive::restore_owner(guard);
    }
    auto current = reactive::get<bool>(*state.overlay_signal, "the frame-rate overlay signal", false);
    if (!current) qel_util::invariant_stop("the frame-rate overlay signal is alive");
    if (*current != on) (void)reactive::write_typed<bool>(*state.overlay_signal, on);
  }
  if (vm_alive(state)) qel_js::host::set_fps_enabled(*state.host, on);
  if (on) {
    auto first = qel_js::deadline::checked_add(real_now(), kOverlayInterval);
    if (!first) qel_util::invariant_stop("overflow when adding duration to instant");
    state.next_overlay = *first;
  } else {
    state.next_overlay.reset();
    (void)qel_core::ambient::set_frame_stats(*state.reactive, std::nullopt);
    if (vm_alive(state)) qel_js::host::update_perf_overlay(*state.host, std::nullopt);
  }
  state.perf = std::move(recorder);
}

void update_perf_overlay(EngineState& state, Instant now) {
  state.next_overlay = now + kOverlayInterval;
  if (state.host && state.perf &&
      (!state.last_memory_sample || now - *state.last_memory_sample >= kMemorySampleInterval)) {
    sample_engine_gauges(state, now);
  }
  if (!state.perf) return;
  const perf::FrameStatsSummary summary = perf::summary_of(state.perf->summarize(now));
  const qel_core::ambient::FrameStatsFigures figures{summary.memory, summary.refresh_rate, summary.fps,
                                                     summary.dropped};
  (void)qel_core::ambient::set_frame_stats(*state.reactive, figures);
  if (vm_alive(state)) qel_js::host::update_perf_overlay(*state.host, figures);
}

// --- Dispatch ----------------------------------------------------------------

namespace {

bool settle(EngineState& state, Settle& request, EventReceiver& receiver) {
  bool failed = false;
  for (uint32_t round = 0; round < kSettleRounds && !failed; ++round) {
    // A round takes a bounded number of messages, so messages that keep
    // posting others cannot hold it: the rounds run out instead.
    for (uint32_t taken = 0; taken < kSettleRoundMessages; ++taken) {
      auto next = receiver.try_recv();
      if (!next) break;
      if (!dispatch_event(state, std::move(*next), receiver)) {
        failed = true;
        break;
      }
    }
    if (failed) break;
    if (!advance_clock(state, nanoseconds(0), receiver, state.clock && state.auto_frame)) failed = true;
    if (receiver.is_empty()) break;
  }
  // A thread asleep on the manual clock wakes at its deadline and acts.
  const std::optional<Instant> next =
      earliest(next_wakeup(state), state.clock ? os::clock::first_sleeper_deadline(*state.clock) : std::nullopt);
  const Instant now = engine_now(state);
  // URL requests in flight will post their answers, and asynchronous native
  // calls will settle: the engine is busy.
  const bool loading = state.core_state && state.core_state->request_host &&
                       state.core_state->request_host->requests_pending();
  const bool calls_running = state.host && state.host->shared->running_native_calls > 0;
  const bool idle = !failed && !loading && !calls_running && receiver.is_empty() && (!next || *next > now);
  if (request.report) request.report(SettleReport{.idle = idle, .next_instant = next, .loading = loading});
  // Handed over at the end of the next turn, behind its view updates: what
  // the messages before the request changed is committed by then.
  if (request.after_commit) state.ui_closures.push_back(std::move(request.after_commit));
  return !failed;
}

}  // namespace

bool dispatch_event(EngineState& state, EngineEvent event, EventReceiver& receiver) {
  const Instant now = real_now();
  state.last_event = now;
  switch (event.tag()) {
    case EngineEventTag::FrameTick: {
      state.last_tick = now;
      if (state.clock && state.auto_frame) {
        state.frame_requested = true;
        const Instant clock_now = state.clock->now();
        Instant next = (state.last_frame ? *state.last_frame : clock_now) + kFrameInterval;
        if (clock_now >= next) next = clock_now;
        return advance_clock(state, next - clock_now, receiver, true);
      }
      if (state.pause_state != 2) return true;
      return state.core->handle_event(state.host.get(), state, std::move(event));
    }
    case EngineEventTag::AdvanceClock: {
      auto* request = event.get_if<AdvanceClock>();
      if (request->taken && request->taken->exchange(true)) return true;  // taken back
      const bool frames = (state.clock && state.auto_frame) || state.pause_state != 2;
      const bool go_on = advance_clock(state, request->duration, receiver, frames);
      if (request->callback) std::move(request->callback)();
      return go_on;
    }
    case EngineEventTag::RunClosure: {
      auto* request = event.get_if<RunClosure>();
      if (request->pause && state.clock) {
        if (state.pause_state == 2) state.pause_state = state.auto_frame ? 1 : 0;
        state.auto_frame = false;
      } else {
        const uint8_t saved = std::exchange(state.pause_state, uint8_t{2});
        if (saved != 2) {
          if (state.clock) state.auto_frame = saved == 1;
          if (state.frame_requested && state.sink) state.sink->request_frame();
        }
      }
      if (request->closure) std::move(request->closure)();
      return true;
    }
    case EngineEventTag::Settle:
      return settle(state, *event.get_if<Settle>(), receiver);
    case EngineEventTag::PerfRecorderSwitch:
      switch_perf_recorder(state, std::move(event.get_if<qel_core::messages::PerfRecorderSwitch>()->recorder));
      return true;
    case EngineEventTag::GpuSurfaceReport:
    case EngineEventTag::GpuSurfaceReady:
      // No GPU views exist yet: every report names a node without a GPU
      // record and is ignored.
      return true;
    default:
      return state.core->handle_event(state.host.get(), state, std::move(event));
  }
}

// --- Clocked driver ----------------------------------------------------------

std::optional<Instant> next_wakeup(EngineState& state) {
  std::optional<Instant> next = next_timed_work(state);
  if (vm_alive(state)) next = earliest(next, next_script_deadline(state));
  // The executor's timers (the tasks' sleeps).
  if (state.executor) {
    if (auto timer = state.executor->timers()->next_deadline())
      next = earliest(next, qel_core::records::to_steady(*timer));
  }
  // The downloads' deadlines: an undecided offer, an unconfirmed start or
  // stop time out in the turn the engine wakes for.
  if (state.core_state && !state.core_state->downloads.downloads.empty()) {
    if (auto due = qel_core::net::next_deadline(state.core_state->downloads))
      next = earliest(next, qel_core::records::to_steady(*due));
  }
  // Work left by the commit wakes the engine at once, unless commits keep
  // leaving work behind.
  // A core call that native code posted into the script runs in the next
  // turn's commit.
  const bool immediate = (state.dispatcher && !state.dispatcher->outgoing_events().empty()) ||
                         (state.core_state && qel_core::events::deliveries_pending(*state.core_state)) ||
                         (vm_alive(state) && qel_js::callbacks::has_pending_core_calls(*state.host));
  if (immediate && state.busy <= kBusyLimit) next = earliest(next, engine_now(state));
  return next;
}

bool collection_due(const EngineState& state, Instant now, bool messages_waiting) {
  if (messages_waiting && state.last_collection && now - *state.last_collection < collection_gap(state, now)) {
    return false;
  }
  return state.tree_changed && now >= gc_deadline(state, now);
}

Instant gc_deadline(const EngineState& state, Instant now) {
  const nanoseconds gap = collection_gap(state, now);
  const Instant last_collection = state.last_collection.value_or(Instant{});
  const Instant quiet = state.last_event.value_or(Instant{}) + kQuietPeriod;
  return std::max(std::min(quiet, last_collection + gap), last_collection + kMinCollectionGap);
}

namespace {

bool run_due_events(EngineState& state, EventReceiver& receiver, std::optional<Instant> frame_candidate) {
  while (auto next = receiver.try_recv()) {
    if (!dispatch_event(state, std::move(*next), receiver)) return false;
  }
  const Instant now = state.clock->now();
  if (frame_candidate && *frame_candidate <= now && state.frame_requested &&
      !(state.last_frame && *state.last_frame >= *frame_candidate)) {
    state.last_frame = now;
    (void)state.core->handle_event(state.host.get(), state, EngineEvent(FrameTick{}));
  }
  run_turn(state);
  return true;
}

}  // namespace

bool advance_clock(EngineState& state, nanoseconds duration, EventReceiver& receiver, bool frames) {
  if (!state.clock) {
    run_turn(state);
    return true;
  }
  const auto target_opt = qel_js::deadline::checked_add(state.clock->now(), std::max(duration, nanoseconds(0)));
  if (!target_opt) qel_util::invariant_stop("overflow when adding duration to instant");
  const Instant target = *target_opt;
  for (uint64_t rounds = 0;; ++rounds) {
    const Instant now = state.clock->now();
    std::optional<Instant> frame_candidate;
    if (frames && state.frame_requested) {
      frame_candidate = std::max((state.last_frame ? *state.last_frame : now) + kFrameInterval, now);
    }
    std::optional<Instant> step = frame_candidate;
    if (rounds > 0 && !receiver.is_empty()) step = earliest(step, now);
    step = earliest(step, next_wakeup(state));
    // The driver stops where a thread asleep on the clock wakes, so what it
    // posts is handled at that instant.
    step = earliest(step, os::clock::first_sleeper_deadline(*state.clock));
    bool last = false;
    if (!step || *step > target || rounds >= kClockRoundLimit) {
      if (rounds == kClockRoundLimit) QEL_WARN(kLogTarget, kClockRounds, kClockRoundLimit);
      step = target;
      last = true;
    }
    state.clock->set(std::max(*step, now));
    const bool go_on = run_due_events(state, receiver, frame_candidate);
    if (last || !go_on) return go_on;
  }
}

// --- Teardown ----------------------------------------------------------------

void drop_engine_state(std::unique_ptr<EngineState> state, EventReceiver& receiver) {
  if (!state) return;
  // The core and engine parts first; the engine's own sender goes with them.
  state->sender.reset();
  state->core.reset();
  // The script runtime begins to shut down: from here on its failures are
  // neither logged nor shown.
  if (state->reporter) state->reporter->off_switch->store(true, std::memory_order_release);
  // The script host: this shuts the VM down.
  if (state->host) {
    qel_core::reactive::RuntimeScope scope(*state->reactive);
    if (state->host->context.borrow()->has_value())
      qel_js::host::enter_lock_only(*state->host,
                                    [](JSContext* ctx) { qel_js::modules::loader::uninstall(JS_GetRuntime(ctx)); });
    state->host.reset();
  }
  // The core state next, with the reactive runtime as its last member: the
  // evaluations and renders still waiting leave the executor, the downloads
  // shut down, and then the runtime's nodes are released.
  if (state->core_state) {
    state->dispatcher = nullptr;
    state->core_state->owned_runtime.adopt(std::move(state->reactive));
    state->core_state.reset();
  }
  // The thread's text engine goes with the core that laid text out with it.
  qel_core::text::store_thread_slot(nullptr);
  state->reporter.reset();
  state->perf.reset();
  state->clock.reset();
  state->host_channel.reset();
  // Host events still queued are kept for the next engine; only when the
  // channel is still this engine's, so a late teardown cannot take the events
  // of its successor.
  if (auto link = std::move(state->host_link)) host_channel::detach_engine(*link, state->engine_id, receiver);
  // Whatever else is queued is released unhandled.
  while (receiver.try_recv()) {
  }
  state->sink.reset();
  state.reset();
}

}  // namespace qel_engine::engine
