/*
 * Runs the script work that the display drives, each time as one entry: `begin_entry`, a locked
 * section, `end_entry`. Frame callbacks are moved out of the shared timer state before the first
 * is called, while animation results are settled against the context's own state. A frame callback
 * that throws is reported and the next one still runs. When `begin_entry` refuses, the function
 * returns without `end_entry`, and queued frame callbacks stay queued.
 */
#include "qel_js/host/frames.h"

#include <utility>
#include <vector>

#include "qel_js/context/globals.h"
#include "qel_js/host/host.h"
#include "qel_js/context/state.h"

namespace qel_js::host {

namespace {

// `performance.now()` of the global object, called with `this` undefined;
// 0 when any step fails (the failure is dropped).
double frame_time_stamp(JSContext* ctx) {
  handles::Value global = handles::global_object(ctx);
  handles::Value performance = handles::property(ctx, global.get(), "performance");
  if (performance.is_exception()) {
    handles::take_exception(ctx);
    return 0;
  }
  handles::Value now = handles::property(ctx, performance.get(), "now");
  if (now.is_exception()) {
    handles::take_exception(ctx);
    return 0;
  }
  handles::Value stamp(ctx, JS_Call(ctx, now.get(), JS_UNDEFINED, 0, nullptr));
  double out = 0;
  if (stamp.is_exception() || JS_ToFloat64(ctx, &out, stamp.get()) < 0) {
    handles::take_exception(ctx);
    return 0;
  }
  return out;
}

}  // namespace

void run_frame_callbacks(JsHost& host) {
  EntryFrame frame;
  if (!begin_entry(host, frame, JsPhase::CallIntoJs, 1)) return;
  // Taken whole: what these callbacks register waits for the next frame.
  std::vector<timers::FrameEntry> due;
  {
    // Borrowed only for the swap, so a running callback can register another without meeting this
    // borrow.
    auto frames = host.shared->timers.frames.borrow_mut();
    due.swap(frames->callbacks);
  }
  if (due.empty()) {
    end_entry(host, frame, false);
    return;
  }
  // The entry's locked section.
  enter_lock_only(host, [&](JSContext* ctx) {
    handles::Value stamp(ctx, globals::integer_or_float(ctx, frame_time_stamp(ctx)));
    for (timers::FrameEntry& entry : due) {
      if (entry.callback.runtime() != JS_GetRuntime(ctx)) {
        report_script_error(host, script_error_from_text(kFrameCallbackOfAnotherRuntime));
        continue;
      }
      // A borrowed copy: the call does not take its arguments over, and `stamp` still frees the
      // value once.
      JSValue argv = stamp.get();
      JSValue result = JS_Call(ctx, entry.callback.get(), JS_UNDEFINED, 1, &argv);
      report_pending_exception(host, ctx, result);
      JS_FreeValue(ctx, result);
    }
    // Dropped inside the locked section, since the entries hold script values.
    due.clear();
  });
  end_entry(host, frame);
}

void deliver_animation_completions(JsHost& host, std::span<const qel_core::messages::AnimationResult> results) {
  EntryFrame frame;
  if (!begin_entry(host, frame, JsPhase::CallIntoJs, 1)) return;
  // The entry's locked section.
  enter_lock_only(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return;
    animated::settle(ctx, st->animation, results,
                     [&](JSContext* c) { report_pending_exception(host, c, JS_EXCEPTION); });
  });
  end_entry(host, frame);
}

}  // namespace qel_js::host
