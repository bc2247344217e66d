// The engine turn: the timed work, the script's timers and tasks, the
// commit of the script's node commands, and the hand-off of the results to
// the UI thread.
#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "qel_core/events/reports/window_reports.h"
#include "qel_core/components/instances/host_elements.h"
#include "qel_core/events/deliver_events.h"
#include "qel_core/frame/watch.h"
#include "qel_core/frame/scroll/pacing.h"
#include "qel_core/services/calls.h"
#include "qel_core/records/time.h"
#include "os/env/process_figures.h"
#include "qel_engine/engine/engine.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/dom/dom.h"
#include "qel_js/context/host_channel.h"
#include "qel_layout/flex_formatting_context.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_engine::engine {

using std::chrono::nanoseconds;
namespace host = qel_js::host;

uint64_t whole_micros(nanoseconds d) {
  return d.count() <= 0 ? 0 : static_cast<uint64_t>(d.count()) / 1000;
}

namespace {

constexpr nanoseconds kShortestInterval = std::chrono::milliseconds(1);
// A commit whose layout released at least this much of wide containers'
// item storage gives the heaps' free pages back after its hand-over (a row
// of about 8,000 items; a narrower one's room is reused by the next lists).
constexpr size_t kWideLayoutRelease = size_t{1} << 20;
// The least time between two give-backs: a wide row resized every frame
// frees its items every frame and makes them again in the next, so giving
// the pages back each time would cost the walk over the heaps and the
// items' page faults on every frame.
constexpr nanoseconds kHeapGiveBackInterval = std::chrono::seconds(1);

// The next deadline of an interval that was due at `due`: one interval
// later, or one interval after `now` when that is not later than now (a
// late turn runs the interval once, not a catch-up series).
Instant next_interval_deadline(Instant due, nanoseconds period, Instant now) {
  const nanoseconds interval = std::max(period, kShortestInterval);
  if (auto next = qel_js::deadline::checked_add(due, interval); next && *next > now) return *next;
  auto from_now = qel_js::deadline::checked_add(now, interval);
  if (!from_now) qel_util::invariant_stop(qel_core::records::kInstantOverflowMessage);
  return *from_now;
}

}  // namespace

void run_script_timers(EngineState& state, Instant now) {
  if (!state.host) return;
  host::JsHost& js = *state.host;
  auto& groups = js.shared->timers;
  // Only the entries queued when the step began are taken: under a manual
  // clock a callback that sets a zero-delay timer would otherwise keep the
  // step from ever ending (its deadline is the timer now again).
  size_t budget = groups.timers.borrow()->queue.size();
  const std::greater<qel_js::timers::QueueEntry> min_heap{};
  while (budget-- > 0) {
    qel_js::handles::HeldValue callback;
    {
      auto timers = groups.timers.borrow_mut();
      if (timers->queue.empty() || timers->queue.front().deadline > now) break;
      const qel_js::timers::QueueEntry top = timers->queue.front();
      std::pop_heap(timers->queue.begin(), timers->queue.end(), min_heap);
      timers->queue.pop_back();
      auto it = timers->table.find(top.id);
      if (it == timers->table.end()) continue;  // cleared
      if (it->second.period) {
        callback = qel_js::handles::HeldValue::dup(it->second.callback.context(), it->second.callback.get());
        timers->queue.push_back({next_interval_deadline(top.deadline, *it->second.period, now), top.id});
        std::push_heap(timers->queue.begin(), timers->queue.end(), min_heap);
      } else {
        // Removed first, so clearing it from its own callback does nothing.
        callback = std::move(it->second.callback);
        timers->table.erase(it);
      }
    }
    host::EntryFrame frame;
    if (!host::begin_entry(js, frame, host::JsPhase::CallIntoJs, 1)) {
      // Stopped: the remaining due timers never run.
      callback.reset();
      return;
    }
    {
      auto live = js.context.borrow();
      if (!live->has_value()) qel_util::invariant_stop(host::kLiveContext);
      qel_js::runtime::LockGuard guard = qel_js::runtime::take_lock_or_stop(*(*live)->lock);
      JSContext* ctx = (*live)->context.get();
      JSValue result = JS_Call(ctx, callback.get(), JS_UNDEFINED, 0, nullptr);
      host::report_pending_exception(js, ctx, result);
      JS_FreeValue(ctx, result);
      callback.reset();
    }
    host::end_entry(js, frame);
  }
}

void expire_host_calls(EngineState& state, Instant now) {
  if (!state.host || !state.host->context.borrow()->has_value()) return;
  if (state.host->shared->has_fatal()) {
    if (state.host->depth == 0) host::shut_down_vm(*state.host);
    return;
  }
  host::enter_js(*state.host, [now](JSContext* ctx) { qel_js::host_channel::sweep_expired_calls(ctx, now); });
}

std::optional<Instant> next_script_deadline(EngineState& state) {
  if (!state.host) return std::nullopt;
  std::optional<Instant> timer = qel_js::timers::next_deadline(state.host->shared->timers);
  if (!state.host->context.borrow()->has_value()) return timer;
  std::optional<Instant> call;
  host::enter_lock_only(*state.host,
                        [&](JSContext* ctx) { call = qel_js::host_channel::earliest_call_deadline(ctx); });
  if (!call) return timer;
  if (!timer) return call;
  return std::min(*timer, *call);
}

void run_script_tasks(EngineState& state) {
  if (!state.executor) return;
  std::shared_ptr<qel_core::executor::TaskExecutor> executor = state.executor;
  executor->run_ready();
}

// --- Commit ----------------------------------------------------------------

namespace {

constexpr uint32_t kCommitPasses = 8;

void hand_over(EngineState& state) {
  if (state.host) host::flush_pending_changes(*state.host->shared, state.ops);
}

// Stops the script after a fatal command: the first stop message is kept,
// and with no entry running the VM goes at once.
void stop_script(EngineState& state, std::string message) {
  if (!state.host) return;
  (void)state.host->shared->record_fatal(std::move(message));
  if (state.host->depth == 0 && state.host->context.borrow()->has_value()) host::shut_down_vm(*state.host);
}

}  // namespace

size_t run_op_batch(EngineState& state) {
  if (!state.dispatcher) return 0;
  // Commands for component hosts, slot targets and the application node go
  // through the host filter first.
  std::optional<qel_core::components::HostElementFilter> filter;
  if (state.core_state) filter.emplace(state.core_state->components);
  qel_core::commands::BatchOutcome outcome = qel_core::commands::apply_batch(
      *state.dispatcher, state.ops, state.batch, filter ? &*filter : nullptr);
  if (std::exchange(state.batch.tree_changed, false)) state.tree_changed = true;
  // The native calls the stop kept from running are answered, each once.
  if (state.core_state) {
    for (uint32_t call : outcome.dropped_calls) {
      qel_core::services::answer_script_call(
          *state.core_state, call,
          std::unexpected(qel_core::records::CallError{qel_core::commands::kStoppedBeforeCallKind,
                                                       qel_core::commands::kStoppedBeforeCall}));
    }
  }
  if (outcome.fatal) stop_script(state, std::move(outcome.fatal_message));
  return outcome.taken;
}

namespace {

// The row budget of one commit: smaller once frames tick, so rows never
// hold a frame up for long.
struct RowBudget {
  nanoseconds time;
  uint64_t commands;
  bool allowed;
};

struct RowProgress {
  uint64_t rows = 0;
  uint64_t commands = 0;
  nanoseconds time{0};
  bool used_up(const RowBudget& budget) const {
    return rows > 0 && (commands >= budget.commands || time >= budget.time);
  }
};

// Hands the settle pass's new records to the list-row entry, then the
// script's changes to the op buffer; answers the commands the rows added.
void serve_rows(EngineState& state, RowProgress& progress) {
  qel_core::commands::SettlePass& pass = state.row_pass;
  for (size_t i = pass.first_record; i < pass.output.size(); ++i) {
    if (state.list_row_entry) state.list_row_entry(state, pass.output[i]);
    progress.rows += pass.output[i].cells.size();
  }
  pass.output.clear();
  const size_t before = state.ops.size();
  hand_over(state);
  progress.commands += state.ops.size() - std::min(before, state.ops.size());
}

// Whether this commit may still take rows: one that may take them, while
// its budget lasts.
bool within_budget(const RowBudget& budget, const RowProgress& progress) {
  return budget.allowed && !progress.used_up(budget);
}

// Whether this commit brings in more list rows: within the budget, and in
// any commit while a list's window, or the wheel lead around it, holds a
// cell still waiting for its row (a change of the items or a scroll made
// in this commit), so that no frame shows a hole where a row will be, nor
// the first frames of a wheel turn that the UI thread moves before the
// next commit.
bool rows_wanted(EngineState& state, const RowBudget& budget, const RowProgress& progress) {
  if (!state.dispatcher || state.dispatcher->pending_lists().empty()) return false;
  return within_budget(budget, progress) || state.dispatcher->visible_cells_pending();
}

// Brings in list rows, one row per step, while they are wanted; past the
// budget only the rows the lists' windows and their wheel leads show.
void run_row_steps(EngineState& state, const RowBudget& budget, RowProgress& progress) {
  while (rows_wanted(state, budget, progress)) {
    state.row_pass.visible_only = !within_budget(budget, progress);
    const Instant step_start = real_now();
    state.dispatcher->settle_pass(state.row_pass);
    serve_rows(state, progress);
    progress.time += std::max(real_now() - step_start, nanoseconds(0));
  }
}

bool core_calls_pending(const EngineState& state) {
  return state.host && qel_js::callbacks::has_pending_core_calls(*state.host);
}

bool ends_busy(const EngineState& state, bool eight_passes) {
  const bool events_left = state.core_state && qel_core::events::deliveries_pending(*state.core_state);
  return (events_left && eight_passes) || core_calls_pending(state);
}

}  // namespace

void merge_content_sizes(std::vector<ViewUpdate>& items) {
  namespace vu = qel_core::records;
  std::unordered_map<uint32_t, std::pair<float, float>> latest;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (auto* size = it->get_if<vu::SetContentSize>()) {
      auto [entry, inserted] = latest.try_emplace(size->node, size->width, size->height);
      if (!inserted) std::tie(size->width, size->height) = entry->second;
    } else if (const auto* scroll = it->get_if<vu::ScrollBy>()) {
      latest.erase(scroll->node);
    }
  }
}

std::optional<std::vector<ViewUpdate>> commit(EngineState& state) {
  std::optional<Instant> start;
  if (state.perf_log) start = real_now();
  std::optional<std::vector<ViewUpdate>> output;
  // Frames tick once the first tick came; rows come in only before that or
  // in the first commit after a tick.
  const bool ticking = state.core_state && state.core_state->ticks_started;
  const bool tick = state.core_state && state.core_state->ticked_since_batch;
  const RowBudget budget{ticking ? nanoseconds(2'000'000) : nanoseconds(12'000'000),
                         ticking ? uint64_t{150} : uint64_t{2000}, !ticking || tick};
  if (state.core_state) state.core_state->ticked_since_batch = false;
  RowProgress rows;
  nanoseconds script_time{0};
  uint64_t total_commands = 0;
  uint32_t producing_passes = 0;
  uint32_t pass = 0;
  for (; pass < kCommitPasses; ++pass) {
    const std::optional<Instant> pass_start = start ? std::optional<Instant>(real_now()) : std::nullopt;
    std::vector<qel_core::commands::SettledCells> requests;
    requests.swap(state.list_row_requests);
    if (state.host) {
      hand_over(state);
      const bool nothing_queued = state.ops.empty();
      for (const auto& request : requests) {
        if (state.list_row_entry) state.list_row_entry(state, request);
      }
      hand_over(state);
      if (nothing_queued) run_row_steps(state, budget, rows);
    }
    requests.clear();
    if (state.list_row_requests.empty()) state.list_row_requests.swap(requests);
    // The calls that native code posted into the script run, then the
    // core's element events (onLayout, errors of views) go to the script;
    // what they queue is applied in this pass.
    if (state.host) qel_js::callbacks::run_core_calls(*state.host);
    deliver_core_events(state);
    hand_over(state);
    if (pass_start) script_time += std::max(real_now() - *pass_start, nanoseconds(0));

    // The frame's work budget: the tick's for the first pass after a tick,
    // none of it for a further op batch while paced work waits, a wider one
    // before frames tick.
    if (state.core_state) {
      namespace scroll = qel_core::frame::scroll;
      const scroll::BudgetStart start = !ticking ? scroll::BudgetStart::Untimed
                                        : tick && pass == 0 ? scroll::BudgetStart::FrameTick
                                                            : scroll::BudgetStart::SameTick;
      scroll::reset_work_budget(*state.core_state, start);
      state.core_state->frame_resets_held = true;
    }
    total_commands += run_op_batch(state);
    apply_environment_again(state);
    // The op batch ends with the watch step: the frame's view updates join
    // the turn's batch.
    if (state.core_state) {
      // The frame update's share of the engine's busy time, for the frame
      // statistics.
      const std::optional<Instant> watch_start = state.perf ? std::optional<Instant>(real_now()) : std::nullopt;
      std::optional<std::vector<ViewUpdate>> updates = qel_core::frame::watch_step(*state.core_state, &state.node_events);
      if (watch_start) state.frame_record.layout += std::max(real_now() - *watch_start, nanoseconds(0));
      if (updates) {
        ++state.produced_frames;
        state.produced_items += updates->size();
        ++producing_passes;
        if (!output) {
          output = std::move(updates);
        } else {
          output->insert(output->end(), std::make_move_iterator(updates->begin()),
                         std::make_move_iterator(updates->end()));
        }
        // The core notes whether the list it handed over holds a content
        // size: a page's start is not read through once more to find out.
        if (state.core_state->tree().handed_content_size()) merge_content_sizes(*output);
      }
    }

    const bool unhandled_url = open_urls(state);
    const bool host_messages = deliver_host_messages(state);
    const bool host_activity = send_host_calls(state) || host_messages;

    const bool rows_left = state.host && rows_wanted(state, budget, rows);
    const bool events_left = state.core_state && qel_core::events::deliveries_pending(*state.core_state);
    const bool again = !state.list_row_requests.empty() || unhandled_url || host_activity || rows_left || events_left ||
                       !state.url_requests.empty() || !state.host_calls.empty() || core_calls_pending(state);
    if (!again) break;
  }
  const bool eight_passes = pass == kCommitPasses;
  if (ends_busy(state, eight_passes)) {
    if (state.busy != UINT32_MAX) ++state.busy;
  } else {
    state.busy = 0;
  }
  if (output && producing_passes >= 2) coalesce_view_updates(*output, producing_passes, state.update_positions);
  {
    // Saturating: the engine main takes the record after every wait.
    EngineState::FrameRecord& record = state.frame_record;
    const uint64_t ops = record.ops + total_commands;
    const uint64_t items = record.items + (output ? output->size() : 0);
    record.ops = static_cast<uint32_t>(std::min<uint64_t>(ops, UINT32_MAX));
    record.items = static_cast<uint32_t>(std::min<uint64_t>(items, UINT32_MAX));
  }
  // Orphans of this commit's releases that nothing took back go now.
  if (state.dispatcher) {
    state.dispatcher->end_turn();
    // The script's node table forgets what the core freed, so the script
    // neither uses those nodes nor releases them again.
    std::vector<qel_core::records::NodeId> freed = state.dispatcher->take_freed_ids();
    if (!freed.empty() && state.host && state.host->context.borrow()->has_value()) {
      qel_js::host::enter_lock_only(*state.host, [&](JSContext* ctx) { qel_js::dom::forget_freed_nodes(ctx, freed); });
    }
  }
  if (start && (output || total_commands > 0) && qel_util::log::would_log(qel_util::log::Level::Info, kPerfTarget)) {
    const size_t items = output ? output->size() : 0;
    const uint64_t nodes = state.dispatcher ? state.dispatcher->live_nodes() : 0;
    QEL_INFO(kPerfTarget, kCommitLine, total_commands, whole_micros(real_now() - *start), whole_micros(script_time),
             items, nodes);
  }
  return output;
}

// --- Hand-off ----------------------------------------------------------------

bool send_view_updates(EngineState& state, std::optional<std::vector<ViewUpdate>> items) {
  const bool sent = items.has_value();
  if (items && state.sink) state.sink->submit_view_ops(std::move(*items));
  // After the updates: the node events name views those make.
  if (!state.node_events.empty()) {
    std::vector<qel_core::tree::NodeEvent> events = std::exchange(state.node_events, {});
    if (state.sink) state.sink->submit_node_events(std::move(events));
  }
  // A wide container's item storage is freed at its layout pass's end,
  // before the frame's lists are made; they take some of its room, and the
  // rest stays free with its pages resident for as long as the blocks made
  // after it live. Once the list is handed over the engine makes nothing
  // more for this commit: those pages go back now, off the UI thread's
  // path. The largest release within the interval waits for the next
  // give-back; releases are not summed, since a narrow row laid out every
  // frame finds its room again in the next frame.
  state.released_wide_bytes = std::max(state.released_wide_bytes, qel_layout::take_released_wide_bytes());
  if (state.released_wide_bytes >= kWideLayoutRelease) {
    const Instant now = engine_now(state);
    if (!state.last_heap_give_back || now - *state.last_heap_give_back >= kHeapGiveBackInterval) {
      state.released_wide_bytes = 0;
      state.last_heap_give_back = now;
      (void)os::env::compact_heap();
    }
  }
  return sent;
}

void flush_ui_closures(EngineState& state) {
  std::vector<UiClosure> closures;
  closures.swap(state.ui_closures);
  // A hand-off that throws releases the rest unrun with the list.
  for (UiClosure& closure : closures) {
    if (state.sink) state.sink->run_on_ui(std::move(closure));
  }
}

// --- Turn --------------------------------------------------------------------

void run_turn(EngineState& state) {
  // Script callbacks and commands use the engine's reactive runtime, and
  // every due-test the engine clock.
  qel_core::reactive::RuntimeScope scope(*state.reactive);
  ThreadClockScope clock_scope(state.clock);
  ++state.turns;

  if (state.host) {
    const std::optional<Instant> due = next_script_deadline(state);
    if (due && *due <= engine_now(state)) state.last_activity = real_now();
  }
  std::optional<Instant> turn_start;
  if (state.perf_log) turn_start = real_now();

  deliver_pending_touch(state);
  if (mouse_flush_due(state)) flush_mouse_moves(state);
  flush_scroll_events(state);

  // Taken whole; without a script host they are released unapplied at the
  // end of the turn.
  std::vector<qel_core::messages::HotUpdate> hot_updates;
  if (state.core_state) hot_updates.swap(state.core_state->hot_updates);
  if (state.host) {
    apply_hot_updates(state, std::move(hot_updates));
    // One reading of the engine clock serves the time-outs and all timers.
    const Instant timer_now = engine_now(state);
    expire_host_calls(state, timer_now);
    run_script_timers(state, timer_now);
    run_pending_jobs(state);
  }
  // A live resize whose burst is over, and interaction holds that are due.
  if (state.core_state)
    (void)qel_core::events::reports::end_expired_holds(*state.core_state, qel_core::records::monotonic_now());
  apply_due_environment(state);
  run_script_tasks(state);
  fonts::load_fonts(state);
  // What the per-turn work queued for handlers and the script.
  deliver_core_events(state);
  nanoseconds tasks_time{0};
  if (turn_start) tasks_time = std::max(real_now() - *turn_start, nanoseconds(0));

  std::optional<std::vector<ViewUpdate>> items = commit(state);
  if (!state.quitting) {
    const bool sent = send_view_updates(state, std::move(items));
    if (sent && turn_start && qel_util::log::would_log(qel_util::log::Level::Info, kPerfTarget)) {
      const nanoseconds whole = std::max(real_now() - *turn_start, tasks_time);
      QEL_INFO(kPerfTarget, kTurnLine, whole_micros(whole), whole_micros(tasks_time));
    }
  }
  flush_ui_closures(state);
  finish_turn(state);
}

}  // namespace qel_engine::engine
