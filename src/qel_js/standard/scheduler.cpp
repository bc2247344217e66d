/*
 * Pumps promise jobs and native tasks, then settles what they left behind: watched promises first,
 * unhandled rejections second. The order matters, because a promise is judged after the jobs that
 * could still settle it have run. Errors from jobs and watched promises are turned into reports
 * under the VM lock and delivered once it is released. A fatal message recorded in one step cuts
 * the later ones short, and the outermost call then shuts the VM down.
 */
#include "qel_js/standard/scheduler.h"

#include <string>
#include <vector>

#include "qel_js/context/state.h"
#include "qel_util/log.h"

namespace qel_js::standard::scheduler {
namespace {

using host::JsHost;
using host::ScriptErrorReport;

// The text of a value thrown by a job: an Error's error text, anything else
// as the script would write it.
ScriptErrorReport job_exception_report(JSContext* ctx, JSValueConst exception) {
  // The second member is true just when null itself was thrown.
  if (JS_IsError(exception)) return {host::error_text(ctx, exception), false};
  return {host::thrown_value_text(ctx, exception), JS_IsNull(exception)};
}

bool oom_set(const JsHost& host) { return host.oom->load(std::memory_order_relaxed); }

// Jobs and tasks until none is left (or the lock is held, or a task asks
// to yield).
void run_jobs(JsHost& host) {
  // Each turn runs one job or, when no job is pending, polls the tasks once. Jobs queued by a
  // polled task therefore run before the next poll.
  for (;;) {
    auto vm_slot = host.vm.borrow();
    if (!*vm_slot) qel_util::invariant_stop(host::kLiveVm);
    runtime::Vm& vm = **vm_slot;
    // A lock held elsewhere ends the pass without waiting; the queued jobs stay where they are.
    if (!vm.lock->try_lock()) return;
    runtime::JobOutcome outcome = runtime::run_pending_job(vm);
    bool ran = outcome.step != runtime::JobStep::NonePending;
    bool yield_now = false;
    if (!ran && vm.tasks) {
      const runtime::TaskPoll poll = vm.tasks->poll_once();
      ran = poll == runtime::TaskPoll::Polled;
      yield_now = poll == runtime::TaskPoll::YieldNow;
    }
    vm.lock->unlock();
    // The exception is turned into text in a short locked scope, so that the report below is made
    // with the lock free.
    if (outcome.step == runtime::JobStep::Threw) {
      ScriptErrorReport report;
      {
        runtime::LockGuard guard = runtime::take_lock_or_stop(*vm.lock);
        handles::Value exception = handles::take_exception(outcome.context);
        report = job_exception_report(outcome.context, exception.get());
      }
      host::report_script_error(host, report);
      // A job that throws does not end the pass unless its report leaves a fatal message.
      if (host.shared->has_fatal()) return;
      continue;
    }
    if (yield_now || !ran) return;
  }
}

// The watched promises: pending ones stay, rejected ones are reported.
void check_watched(JsHost& host) {
  // Taking the whole list leaves an empty one behind, so pending promises can be pushed back
  // without touching the list being walked.
  std::vector<host::WatchedPromise> entries = host.watched.take();
  for (host::WatchedPromise& entry : entries) {
    std::optional<ScriptErrorReport> report;
    {
      auto live = host.context.borrow();
      if (!live->has_value()) qel_util::invariant_stop(host::kLiveContext);
      runtime::LockGuard guard = runtime::take_lock_or_stop(*(*live)->lock);
      JSContext* ctx = (*live)->context.get();
      // A value of another runtime must not be used with this context, so its state is never asked
      // for and a fixed error text is reported.
      if (entry.promise.runtime() != JS_GetRuntime(ctx)) {
        report = host::script_error_from_text(host::kUnrelatedRuntime);
      } else {
        switch (JS_PromiseState(ctx, entry.promise.get())) {
          case JS_PROMISE_PENDING:
            host.watched.borrow_mut()->push_back(std::move(entry));
            break;
          case JS_PROMISE_REJECTED: {
            handles::Value reason(ctx, JS_PromiseResult(ctx, entry.promise.get()));
            report = host::script_error_from_exception(ctx, reason.get());
            break;
          }
          // A fulfilled promise is dropped from the watch without a report.
          default:
            break;
        }
      }
      entry.promise.reset();
    }
    if (!report) continue;
    // A promise with its own handler gets the decorated report there, and the host's general
    // report is skipped.
    if (entry.on_reject) {
      entry.on_reject(host::decorate_script_error(host, *report));
    } else {
      host::report_script_error(host, *report);
    }
  }
}

// The unhandled rejections, dropped unreported while the heap is exhausted
// or a fatal message is recorded.
void report_rejections(JsHost& host) {
  std::vector<host::RejectionRecord> records = host.shared->pending_rejections.take();
  if (records.empty() || oom_set(host) || host.shared->has_fatal()) return;
  auto live = host.context.borrow();
  if (!live->has_value()) qel_util::invariant_stop(host::kLiveContext);
  runtime::LockGuard guard = runtime::take_lock_or_stop(*(*live)->lock);
  JSContext* ctx = (*live)->context.get();
  for (host::RejectionRecord& record : records) {
    std::string text;
    // A reason from another runtime is not described; it is still reported, with empty text.
    if (record.reason.runtime() == JS_GetRuntime(ctx)) text = host::describe_value(ctx, record.reason.get());
    while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) text.pop_back();
    if (host.on_rejection) {
      host.on_rejection(ScriptErrorReport{text, false});
    } else {
      QEL_ERROR(host::kLogTarget, "unhandled rejection: {}", text);
    }
    // Released by hand while the lock is held: `records` was declared before the guard, so its own
    // destruction comes after the unlock.
    record.promise.reset();
    record.reason.reset();
  }
}

}  // namespace

void drain_pending_jobs(JsHost& host) {
  // With a fatal message recorded no more script runs. A nested call leaves the shutdown to the
  // outermost one.
  if (host.shared->has_fatal()) {
    if (host.depth == 0) host::shut_down_vm(host);
    return;
  }
  ++host.depth;
  // Inside a running entry the pump spends that entry's budget; it starts and clears one just when
  // there is none.
  const bool was_entered = host.entered;
  if (!was_entered) host::start_budget(host, host::JsPhase::CallIntoJs, 1);
  run_jobs(host);
  if (!host.shared->has_fatal()) {
    check_watched(host);
    report_rejections(host);
  }
  if (!was_entered) host::clear_budget(host);
  // Reported before the depth drops, so that a fatal message this report records is seen by the
  // shutdown check below.
  if (oom_set(host) && !host.shared->has_fatal())
    host::report_script_error(host, ScriptErrorReport{host::kOutOfMemory, false});
  --host.depth;
  if (host.depth == 0 && host.shared->has_fatal()) host::shut_down_vm(host);
}

void set_context_flag(JsHost& host, uint8_t flag) {
  host::enter_lock_only(host, [&](JSContext* ctx) {
    if (state::JsContextState* st = state::context_state(ctx)) st->culling = flag;
  });
}

void set_environment_record(JsHost& host, uintptr_t value, std::shared_ptr<const void> record) {
  host::enter_lock_only(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return;
    std::shared_ptr<const void> previous;
    {
      auto env = st->environment.borrow_mut();
      env->value = value;
      previous = std::exchange(env->record, std::move(record));
    }
    // The previous record's reference goes after the borrow.
  });
}

}  // namespace qel_js::standard::scheduler
