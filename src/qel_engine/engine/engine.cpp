#include "qel_engine/engine/engine.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "qel_core/events/deliver_events.h"
#include "qel_core/executor/timer.h"
#include "qel_core/records/time.h"
#include "qel_js/modules/loader.h"
#include "qel_js/standard/scheduler.h"
#include "qel_js/context/timers.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"
#include "qel_util/thread.h"

namespace qel_engine::engine {

using qel_core::engine_event::AdvanceClock;
using qel_core::engine_event::CountersQuery;
using qel_core::engine_event::EngineEventTag;
using qel_core::engine_event::FrameTick;
using qel_core::engine_event::RunClosure;
using qel_core::engine_event::Settle;
using qel_core::engine_event::SettleReport;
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
  // manual clock too.
  if (start_record.setup.clock) (void)qel_core::time::set_thread_clock({true, start_record.setup.clock});
  std::unique_ptr<EngineState> state = start(start_record);
  if (!state) return;
  state->quit_listeners->store(false, std::memory_order_relaxed);
  run_loop(*state, start_record.receiver);
  drop_engine_state(std::move(state), start_record.receiver);
}

void run_loop(EngineState& state, EventReceiver& receiver) {
  for (;;) {
    std::optional<Instant> deadline;
    const Instant now = real_now();
    if (state.host && state.tree_changed) deadline = gc_deadline(state, now);
    deadline = earliest(deadline, state.next_overlay);
    if (!state.clock) deadline = earliest(deadline, next_wakeup(state));

    std::optional<EngineEvent> message;
    if (deadline) {
      auto got = receiver.recv_until(*deadline);
      if (got) {
        message.emplace(std::move(*got));
      } else if (got.error() == qel_util::RecvTimeoutError::Disconnected) {
        return;
      }
    } else {
      message = receiver.recv();
      if (!message) return;
    }
    const Instant woke = real_now();

    if (message) {
      const Instant burst_end = woke + kBurstLength;
      if (!dispatch_event(state, std::move(*message), receiver)) return;
      while (real_now() < burst_end) {
        auto next = receiver.try_recv();
        if (!next) break;
        if (!dispatch_event(state, std::move(*next), receiver)) return;
      }
    }
    run_turn(state);

    const Instant after = real_now();
    if (state.perf) state.perf->record_turn(after, after - woke);
    if (state.next_overlay && after >= *state.next_overlay) update_perf_overlay(state, after);

    // Garbage collection when the engine is quiet.
    if (!receiver.is_empty()) {
      if (state.last_collection && after - *state.last_collection < collection_gap(state, after)) continue;
    }
    if (state.host && state.tree_changed && after >= gc_deadline(state, after)) {
      collect_garbage(state);
      if (state.perf) {
        const Instant collected = real_now();
        state.perf->record_gc(collected, collected - after);
        sample_engine_gauges(state, collected);
      }
      state.last_collection = after;
      state.tree_changed = false;
    }
  }
}

// --- Frame statistics --------------------------------------------------------

void switch_perf_recorder(EngineState& state, std::shared_ptr<perf::PerfStats> recorder) {
  namespace reactive = qel_core::element::reactive;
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
    (void)qel_core::element::ambient::set_frame_stats(*state.reactive, std::nullopt);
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
  const qel_core::element::ambient::FrameStatsFigures figures{summary.memory, summary.refresh_rate, summary.fps,
                                                              summary.dropped};
  (void)qel_core::element::ambient::set_frame_stats(*state.reactive, figures);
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
  const std::optional<Instant> next = next_wakeup(state);
  const Instant now = engine_now(state);
  // URL requests in flight will post their answers: the engine is busy.
  const bool loading = state.core_state && state.core_state->request_host &&
                       state.core_state->request_host->requests_pending();
  const bool idle = !failed && !loading && receiver.is_empty() && (!next || *next > now);
  if (request.report) request.report(SettleReport{.idle = idle, .next_instant = next, .loading = loading});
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
      switch_perf_recorder(state, std::move(event.get_if<qel_core::engine_event::PerfRecorderSwitch>()->recorder));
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
    if (auto timer = state.executor->timers()->next_deadline()) next = earliest(next, qel_core::time::to_steady(*timer));
  }
  // Work left by the commit wakes the engine at once, unless commits keep
  // leaving work behind.
  const bool immediate = (state.dispatcher && !state.dispatcher->outgoing_events().empty()) ||
                         (state.core_state && qel_core::core::deliveries_pending(*state.core_state));
  if (immediate && state.busy <= kBusyLimit) next = earliest(next, engine_now(state));
  return next;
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
    qel_core::element::reactive::RuntimeScope scope(*state->reactive);
    if (state->host->context.borrow()->has_value())
      qel_js::host::enter_lock_only(*state->host,
                                    [](JSContext* ctx) { qel_js::modules::loader::uninstall(JS_GetRuntime(ctx)); });
    state->host.reset();
  }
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
